import { act, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/commands', () => ({
  listDirectory: vi.fn(async () => ({ entries: [], truncated: false, total: 0 })),
}));

import { FileTree, type FileTreeProps } from './FileTree';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
const onRename = vi.fn();

function render() {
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
