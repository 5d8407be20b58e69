import { act, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const listings = vi.hoisted(() => new Map<string, { name: string; is_dir: boolean }[]>());
vi.mock('../../shell/commands', () => ({
  listDirectory: vi.fn(async (path: string) => {
    const entries = listings.get(path) ?? [];
    return { entries, truncated: false, total: entries.length };
  }),
}));

import { FileTree, type FileTreeProps } from './FileTree';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
const onRename = vi.fn();

function render(change: Partial<FileTreeProps> = {}) {
  const props: FileTreeProps = {
    open: true,
    currentFile: '',
    currentFilePath: '',
    files: [
      { name: 'draft.md', is_dir: false },
      { name: '.env', is_dir: false },
    ],
    currentDir: '/w',
    isGitRepo: false,
    gitBranch: '',
    gitChangedCount: 0,
    onSelectFile: vi.fn(),
    onNewFile: vi.fn(),
    onNewFolder: vi.fn(),
    onRename,
    onDelete: vi.fn(),
    onCopyPath: vi.fn(),
    onSwitchDir: vi.fn(),
    ...change,
  };
  // The application runs in strict mode, which runs state updaters twice.
  act(() =>
    root.render(
      <StrictMode>
        <FileTree {...props} />
      </StrictMode>,
    ),
  );
}

function startRename(path: string): HTMLInputElement {
  const row = container.querySelector(`.file-tree-row[data-path="${path}"]`)!;
  act(() => row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 })));
  const item = [...container.querySelectorAll<HTMLButtonElement>('[role=menuitem]')].find((button) => button.textContent === 'ctx.rename')!;
  act(() => item.click());
  return container.querySelector<HTMLInputElement>('.rename-input')!;
}

function type(input: HTMLInputElement, value: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  act(() => input.dispatchEvent(new Event('input', { bubbles: true })));
}

const press = (input: HTMLInputElement, key: string) => act(() => input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true })));

beforeEach(() => {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  onRename.mockClear();
  render();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe('inline rename', () => {
  it('selects the stem, or the whole name of a dot file', () => {
    const field = startRename('draft.md');
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 5]);
    press(field, 'Escape');
    const dotFile = startRename('.env');
    expect([dotFile.selectionStart, dotFile.selectionEnd]).toEqual([0, 4]);
  });

  it.each([
    ['a new name, confirmed by Enter', ' final.md ', 'Enter', [['draft.md', 'final.md']]],
    ['a new name, confirmed by leaving the field', 'final.md', 'blur', [['draft.md', 'final.md']]],
    ['the unchanged name', 'draft.md', 'Enter', []],
    ['a blank name', '   ', 'Enter', []],
    ['a new name, cancelled by Escape', 'final.md', 'Escape', []],
  ])('%s asks for the rename exactly as often as needed', (_case, text, end, calls) => {
    const field = startRename('draft.md');
    type(field, text);
    if (end === 'blur') act(() => field.blur());
    else press(field, end);
    expect(container.querySelector('.rename-input')).toBeNull();
    expect(onRename.mock.calls).toEqual(calls);
  });
});

describe('the tree stays true and open', () => {
  const rows = () => [...container.querySelectorAll<HTMLElement>('.file-tree-row')].map((row) => row.dataset.path);
  const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

  it('keeps expanded folders across a new top level, and shows what changed inside one', async () => {
    const top = [
      { name: 'docs', is_dir: true },
      { name: 'a.md', is_dir: false },
    ];
    listings.set('/w/docs', [{ name: 'guide.md', is_dir: false }]);
    render({ files: top });
    act(() => container.querySelector<HTMLElement>('.file-tree-row[data-path="docs"]')!.click());
    await settle();
    expect(rows()).toEqual(['docs', 'docs/guide.md', 'a.md']);

    listings.set('/w/docs', [
      { name: 'guide.md', is_dir: false },
      { name: 'new.md', is_dir: false },
    ]);
    render({ files: top, folderChange: { folder: 'docs', seq: 1 } });
    await settle();
    expect(rows()).toEqual(['docs', 'docs/guide.md', 'docs/new.md', 'a.md']);

    render({ files: [...top, { name: 'b.md', is_dir: false }], folderChange: { folder: 'docs', seq: 1 } });
    await settle();
    expect(rows()).toEqual(['docs', 'docs/guide.md', 'docs/new.md', 'a.md', 'b.md']);

    render({ files: top, currentDir: '/v' });
    await settle();
    expect(rows()).toEqual(['docs', 'a.md']);
  });
});
