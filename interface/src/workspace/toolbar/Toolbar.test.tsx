import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({
  searchFiles: vi.fn(async (_dir: string, query: string) => [`docs/${query}.md`, 'docs/guide']),
  listDirectory: vi.fn(async (path: string) => {
    if (path.endsWith('/docs/guide')) return { entries: [], truncated: false, total: 0 };
    throw 'Not a directory';
  }),
}));
vi.mock('../../shell/commands', () => native);

import { FileSearchPopover } from './FileSearchPopover';
import { Toolbar, type ToolbarProps } from './Toolbar';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  native.searchFiles.mockClear();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('file search', () => {
  async function openPopover(onOpenFile = vi.fn(), onOpenDir = vi.fn()) {
    act(() => root.render(<FileSearchPopover currentDir="/w" onOpenFile={onOpenFile} onOpenDir={onOpenDir} />));
    act(() => container.querySelector<HTMLButtonElement>('button')!.click());
    return { input: container.querySelector<HTMLInputElement>('input')!, onOpenFile, onOpenDir };
  }

  it('sends one search 200 ms after the last key', async () => {
    const { input } = await openPopover();
    act(() => type(input, 'rea'));
    await act(async () => vi.advanceTimersByTimeAsync(100));
    act(() => type(input, 'read'));
    await act(async () => vi.advanceTimersByTimeAsync(199));
    expect(native.searchFiles).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(native.searchFiles.mock.calls).toEqual([['/w', 'read']]);
    expect(container.querySelectorAll('[role=option]')).toHaveLength(2);
  });

  it('sends nothing and shows no "No results" for a blank query', async () => {
    const { input } = await openPopover();
    act(() => type(input, '   '));
    await act(async () => vi.advanceTimersByTimeAsync(300));
    expect(native.searchFiles).not.toHaveBeenCalled();
    expect(container.textContent).not.toContain('search.noResults');
  });

  it('a search still pending when a result is chosen does not fill the list again', async () => {
    const { input, onOpenFile } = await openPopover();
    act(() => type(input, 'x'));
    await act(async () => vi.advanceTimersByTimeAsync(200));
    act(() => type(input, 'xy'));
    await act(async () => container.querySelectorAll<HTMLElement>('[role=option]')[0].click());
    expect(onOpenFile).toHaveBeenCalledWith('/w/docs/x.md');
    await act(async () => vi.advanceTimersByTimeAsync(300));
    act(() => container.querySelector<HTMLButtonElement>('button')!.click());
    expect(container.querySelector<HTMLInputElement>('input')!.value).toBe('');
    expect(container.querySelectorAll('[role=option]')).toHaveLength(0);
    expect(native.searchFiles.mock.calls).toEqual([['/w', 'x']]);
  });

  it('moves the workspace for a folder result and opens a file result', async () => {
    const { input, onOpenFile, onOpenDir } = await openPopover();
    act(() => type(input, 'x'));
    await act(async () => vi.advanceTimersByTimeAsync(200));
    const options = () => container.querySelectorAll<HTMLElement>('[role=option]');
    await act(async () => options()[1].click());
    expect(onOpenDir).toHaveBeenCalledWith('/w/docs/guide');
    act(() => container.querySelector<HTMLButtonElement>('button')!.click());
    act(() => type(container.querySelector<HTMLInputElement>('input')!, 'x'));
    await act(async () => vi.advanceTimersByTimeAsync(200));
    await act(async () => options()[0].click());
    expect(onOpenFile).toHaveBeenCalledWith('/w/docs/x.md');
  });
});

describe('toolbar', () => {
  const props: ToolbarProps = {
    currentFile: '',
    currentFilePath: '',
    currentDir: '',
    hasUnsavedChanges: false,
    isReadOnly: false,
    isViewingHistory: false,
    isEditing: false,
    viewMode: 'preview',
    loading: false,
    devMode: false,
    onToggleSidebar: vi.fn(),
    onOpenFile: vi.fn(),
    onOpenFilePath: vi.fn(),
    onNavigateDir: vi.fn(),
    onToggleEdit: vi.fn(),
    onBackToLatest: vi.fn(),
    onExport: vi.fn(),
    onToggleDevMode: vi.fn(),
  };

  it('without a workspace hides search and disables the workspace buttons', () => {
    act(() => root.render(<Toolbar {...props} />));
    expect(container.querySelector('[aria-label="search.title"]')).toBeNull();
    const disabled = [...container.querySelectorAll('button[aria-disabled=true]')].map((b) => b.getAttribute('title'));
    expect(disabled).toEqual(['toolbar.needWorkspace', 'toolbar.needWorkspace', 'toolbar.needWorkspace']);
    act(() => container.querySelector<HTMLButtonElement>('[data-testid=toolbar-mode]')!.click());
    expect(props.onToggleEdit).not.toHaveBeenCalled();
  });

  it('shows the document, its markers and the export menu in order', () => {
    act(() =>
      root.render(<Toolbar {...props} currentDir="/w" currentFile="a.md" currentFilePath="/w/a.md" hasUnsavedChanges isViewingHistory viewMode="edit" isEditing />),
    );
    expect(container.querySelector('[data-testid=toolbar-filename]')!.textContent).toBe('a.md *');
    act(() => container.querySelector<HTMLButtonElement>('.toolbar-back-latest')!.click());
    expect(props.onBackToLatest).toHaveBeenCalled();
    act(() => container.querySelector<HTMLButtonElement>('[aria-label="toolbar.export"]')!.click());
    const items = [...container.querySelectorAll<HTMLButtonElement>('[role=menuitem]')];
    expect(items.map((item) => item.querySelector('.toolbar-export-badge')!.textContent)).toEqual(['PDF', 'DOCX', 'HTML', 'PPTX']);
    act(() => items[1].click());
    expect(props.onExport).toHaveBeenCalledWith('DOCX');
    expect(container.querySelector('[role=menu]')).toBeNull();
  });

  const modeButton = () => container.querySelector<HTMLButtonElement>('[data-testid=toolbar-mode]')!;

  it.each([
    ['preview', 'toolbar.editMode'],
    ['edit', 'toolbar.splitView'],
    ['split', 'toolbar.previewMode'],
  ] as const)('names the mode button for what it does in %s mode', (viewMode, text) => {
    act(() => root.render(<Toolbar {...props} currentDir="/w" currentFile="a.md" currentFilePath="/w/a.md" viewMode={viewMode} />));
    expect([modeButton().getAttribute('aria-label'), modeButton().getAttribute('title')]).toEqual([text, text]);
  });

  it.each([
    ['a read-only file', { isReadOnly: true }, 'toolbar.cannotEditReadOnly'],
    ['an earlier version', { isViewingHistory: true }, 'toolbar.cannotEditHistory'],
  ])('disables the mode button on %s and tells why', (_what, state, reason) => {
    const onToggleEdit = vi.fn();
    act(() => root.render(<Toolbar {...props} {...state} onToggleEdit={onToggleEdit} currentDir="/w" currentFile="t.xlsx" currentFilePath="/w/t.xlsx" />));
    expect([modeButton().getAttribute('aria-disabled'), modeButton().getAttribute('title')]).toEqual(['true', reason]);
    act(() => modeButton().click());
    expect(onToggleEdit).not.toHaveBeenCalled();
  });

  it('drops the export tooltip while its menu is open and gives the focus back when it closes', () => {
    act(() => root.render(<Toolbar {...props} currentDir="/w" currentFile="a.md" currentFilePath="/w/a.md" />));
    const exportButton = container.querySelector<HTMLButtonElement>('[aria-label="toolbar.export"]')!;
    const state = () => [exportButton.getAttribute('title'), exportButton.getAttribute('aria-expanded')];
    expect(state()).toEqual(['toolbar.export', 'false']);
    exportButton.focus();
    act(() => exportButton.click());
    expect(state()).toEqual([null, 'true']);
    // A keyboard user moves into the menu; choosing an item removes it with the focus in it.
    const item = container.querySelector<HTMLButtonElement>('[role=menuitem]')!;
    item.focus();
    act(() => item.click());
    expect(state()).toEqual(['toolbar.export', 'false']);
    expect(document.activeElement).toBe(exportButton);

    act(() => exportButton.click());
    container.querySelector<HTMLButtonElement>('[role=menuitem]')!.focus();
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(container.querySelector('[role=menu]')).toBeNull();
    expect(document.activeElement).toBe(exportButton);
  });
});
