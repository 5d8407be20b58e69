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
const onNameNotUtf8 = vi.fn();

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
    onNameNotUtf8,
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
  onNameNotUtf8.mockClear();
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

describe('a name that is not UTF-8', () => {
  // Side by side: a Latin-1 name the listing shows with U+FFFD, and a name that holds U+FFFD for real.
  const shown = 'caf\uFFFD.md';
  const files = [
    { name: 'caf\uFFFD', is_dir: true, not_utf8: true as const },
    { name: shown, is_dir: false, not_utf8: true as const },
    { name: shown, is_dir: false },
  ];
  const row = (index: number) => container.querySelectorAll<HTMLElement>('.file-tree-row')[index];
  /** A click, a double click (after its click, as a browser sends it) or an item of the row's context menu. */
  const actOn = (index: number, how: string) => {
    act(() => row(index).click());
    if (how === 'click') return;
    if (how === 'dblclick') {
      act(() => row(index).dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
      return;
    }
    act(() => row(index).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 })));
    const item = [...container.querySelectorAll<HTMLButtonElement>('[role=menuitem]')].find((button) => button.textContent === how)!;
    act(() => item.click());
  };

  it.each([
    ['opening the folder', 0, 'click'],
    ['switching into the folder', 0, 'dblclick'],
    ['opening the file', 1, 'click'],
    ['renaming the file', 1, 'ctx.rename'],
    ['trashing the file', 1, 'ctx.moveToTrash'],
  ])('%s sends nothing and says why', async (_case, index, how) => {
    const commands = await import('../../shell/commands');
    vi.mocked(commands.listDirectory).mockClear();
    const props = { onSelectFile: vi.fn(), onDelete: vi.fn(), onSwitchDir: vi.fn() };
    render({ files, ...props });
    actOn(index, how);
    expect(onNameNotUtf8).toHaveBeenCalled();
    expect(container.querySelector('.rename-input')).toBeNull();
    expect(commands.listDirectory).not.toHaveBeenCalled();
    expect([props.onSelectFile, props.onDelete, props.onSwitchDir].map((spy) => spy.mock.calls.length)).toEqual([0, 0, 0]);
  });

  it('leaves the entry whose name really holds U+FFFD reachable, and only it shown as open', () => {
    const props = { onSelectFile: vi.fn(), onDelete: vi.fn() };
    render({ files, ...props, currentFilePath: `/w/${shown}` });
    expect([0, 1, 2].map((index) => row(index).getAttribute('aria-current'))).toEqual([null, null, 'page']);
    actOn(2, 'ctx.moveToTrash');
    expect(props.onSelectFile.mock.calls).toEqual([[`/w/${shown}`]]);
    expect(props.onDelete.mock.calls).toEqual([[shown]]);
    expect(onNameNotUtf8).not.toHaveBeenCalled();
  });
});

describe('the tree by keyboard', () => {
  const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
  const focused = () => (document.activeElement as HTMLElement | null)?.dataset.path ?? document.activeElement?.textContent;
  const key = (key: string, init: KeyboardEventInit = {}) =>
    act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })));
  const tabStops = () => [...container.querySelectorAll<HTMLElement>('.file-tree-row')].filter((row) => row.tabIndex === 0).map((row) => row.dataset.path);

  beforeEach(() => {
    listings.set('/w/docs', [
      { name: 'guide.md', is_dir: false },
      { name: 'notes.md', is_dir: false },
    ]);
    render({
      files: [
        { name: 'docs', is_dir: true },
        { name: 'a.md', is_dir: false },
        { name: 'b.md', is_dir: false },
      ],
    });
    act(() => container.querySelector<HTMLElement>('.file-tree-row[data-path="docs"]')!.focus());
  });

  it('moves between rows with the arrows, Home and End, opens and closes folders, and is one Tab stop', async () => {
    expect(tabStops()).toEqual(['docs']);
    const walk: (string | undefined | null)[] = [];
    for (const step of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Home', 'End', 'ArrowUp', 'Home']) {
      key(step);
      walk.push(focused());
    }
    expect(walk).toEqual(['a.md', 'b.md', 'b.md', 'docs', 'b.md', 'a.md', 'docs']);
    key('ArrowRight');
    await settle();
    expect(container.querySelector('[data-path="docs"]')!.getAttribute('aria-expanded')).toBe('true');
    expect(focused()).toBe('docs');
    key('ArrowRight');
    expect(focused()).toBe('docs/guide.md');
    key('ArrowDown');
    expect(focused()).toBe('docs/notes.md');
    expect(tabStops()).toEqual(['docs/notes.md']);
    key('ArrowLeft');
    expect(focused()).toBe('docs');
    key('ArrowLeft');
    expect([...container.querySelectorAll<HTMLElement>('.file-tree-row')].map((row) => row.dataset.path)).toEqual(['docs', 'a.md', 'b.md']);
  });

  it('renames with F2 and gives the focus back to the row', () => {
    key('ArrowDown');
    key('F2');
    const field = container.querySelector<HTMLInputElement>('.rename-input')!;
    expect(document.activeElement).toBe(field);
    type(field, 'c.md');
    press(field, 'Enter');
    expect(onRename.mock.calls).toEqual([['a.md', 'c.md']]);
    key('ArrowDown');
    key('F2');
    press(container.querySelector<HTMLInputElement>('.rename-input')!, 'Escape');
    expect(focused()).toBe('b.md');
  });

  it.each([
    ['Shift+F10', 'F10', { shiftKey: true }],
    ['the Menu key', 'ContextMenu', {}],
  ])("%s opens the row's menu with the focus in it; the arrows move in it and Escape goes back to the row", (_name, menuKey, init) => {
    key('ArrowDown');
    key(menuKey, init);
    const menu = container.querySelector('[data-testid=tree-context-menu]')!;
    expect(menu).not.toBeNull();
    expect(focused()).toBe('ctx.newFile');
    key('ArrowDown');
    key('ArrowDown');
    expect(focused()).toBe('ctx.rename');
    key('ArrowUp');
    key('ArrowUp');
    key('ArrowUp');
    expect(focused()).toBe('ctx.copyPath');
    key('Tab');
    expect(focused()).toBe('ctx.newFile');
    key('Escape');
    expect(container.querySelector('[data-testid=tree-context-menu]')).toBeNull();
    expect(focused()).toBe('a.md');
  });
});
