import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, createRef } from 'react';

vi.mock('../../shell/commands', () => ({ pickImageFile: vi.fn(), copyFileToDir: vi.fn() }));

import { copyFileToDir, pickImageFile } from '../../shell/commands';
import { EditorView } from '@codemirror/view';
import { undo } from '@codemirror/commands';
import { click, flush, keyDown, mount, typeInto, type Mounted } from '../../ui/testRender';
import { MarkdownToolbar } from './MarkdownToolbar';
import { CodeEditor } from './CodeEditor';
import type { TextEditorHandle } from './editorHandle';
import { flushEditorChanges } from './changeReports';

let view: Mounted | undefined;
const reported: string[] = [];
/** What the editor has told the document so far, once asked for all of it. */
const edits = new Proxy(reported, {
  get(target, key, receiver) {
    flushEditorChanges();
    return Reflect.get(target, key, receiver);
  },
});

/** The toolbar over a real editor holding `value` with start..end selected. */
function setUp(value: string, start: number, end: number, path: string | null = '/docs/notes/a.md') {
  const handle = createRef<TextEditorHandle>() as { current: TextEditorHandle | null };
  view = mount(
    <>
      <MarkdownToolbar editorRef={handle} currentFilePath={path} />
      <CodeEditor value={value} onChange={(text) => reported.push(text)} ariaLabel="Markdown" handleRef={handle} />
    </>,
  );
  act(() => editor().dispatch({ selection: { anchor: start, head: end } }));
  return view.container;
}

const editor = () => EditorView.findFromDOM(view!.container.querySelector<HTMLElement>('.cm-editor')!)!;
const button = (title: string) => view!.container.querySelector<HTMLButtonElement>(`button[title="${title}"]`);

beforeEach(() => {
  reported.length = 0;
  vi.mocked(pickImageFile).mockReset();
  vi.mocked(copyFileToDir).mockReset();
});

afterEach(() => {
  view?.unmount();
  view = undefined;
});

describe('MarkdownToolbar', () => {
  it('edits through the editor, each button one step to undo, the edited text selected', () => {
    setUp('word', 0, 4);
    click(button('mdToolbar.bold'));
    const { from, to } = editor().state.selection.main;
    expect(editor().state.sliceDoc(from, to)).toBe('word');
    click(button('mdToolbar.ul'));
    expect(editor().state.doc.toString()).toBe('- **word**');
    click(button('mdToolbar.codeBlock'));
    expect(edits.at(-1)).toBe('- ```\n**word**\n```');
    act(() => void undo(editor()));
    expect(editor().state.doc.toString()).toBe('- **word**');
    act(() => void undo(editor()));
    act(() => void undo(editor()));
    expect(editor().state.doc.toString()).toBe('word');
  });

  it('heading menu applies the chosen level and closes', () => {
    setUp('## Title', 3, 3);
    click(button('mdToolbar.heading'));
    const items = view!.container.querySelectorAll('.md-toolbar-dropdown-item');
    expect(Array.from(items, (item) => item.textContent)).toEqual([
      '# mdToolbar.heading 1',
      '## mdToolbar.heading 2',
      '### mdToolbar.heading 3',
    ]);
    click(items[2]);
    expect(edits).toEqual(['### Title']);
    expect(view!.container.querySelector('.md-toolbar-dropdown')).toBeNull();
  });

  it('table builder inserts the hovered size and closes', () => {
    setUp('', 0, 0);
    click(button('mdToolbar.table'));
    const cell = view!.container.querySelector('[data-cell="3x3"]')!;
    act(() => {
      cell.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    });
    click(cell);
    expect(edits).toHaveLength(1);
    expect(edits[0].trim().split('\n')).toHaveLength(4);
    expect(view!.container.querySelector('.table-builder')).toBeNull();
  });

  it('link dialog prefills the selection, refuses script addresses and stays open, then inserts', () => {
    setUp('see docs now', 4, 8);
    click(button('mdToolbar.link'));
    const [url, text] = Array.from(view!.container.querySelectorAll<HTMLInputElement>('.link-dialog input'));
    expect(text.value).toBe('docs');
    expect(document.activeElement).toBe(url);
    typeInto(url, 'JavaScript:alert(1)');
    keyDown(url, 'Enter');
    expect(edits).toEqual([]);
    expect(view!.container.querySelector('.link-dialog')).not.toBeNull();
    typeInto(url, ' https://a.io ');
    keyDown(text, 'Enter');
    expect(edits).toEqual(['see [docs](https://a.io) now']);
    expect(view!.container.querySelector('.link-dialog')).toBeNull();
  });

  it.each([
    ['mdToolbar.table', '.table-builder'],
    ['mdToolbar.link', '.link-dialog'],
  ])('Escape closes the drop-down of %s and goes no further, wherever the focus is', (title, selector) => {
    setUp('text', 0, 0);
    const seen: boolean[] = [];
    const layout = (event: KeyboardEvent) => seen.push(event.defaultPrevented);
    document.addEventListener('keydown', layout);
    try {
      click(button(title));
      expect(view!.container.querySelector(selector)).not.toBeNull();
      act(() => editor().focus());
      keyDown(editor().contentDOM, 'Escape');
      expect(view!.container.querySelector(selector)).toBeNull();
      // the layout's Escape (leave editing) sees the key as taken, or not at all
      expect(seen.every(Boolean)).toBe(true);
    } finally {
      document.removeEventListener('keydown', layout);
    }
  });

  it('image without a saved document only alerts', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    setUp('', 0, 0, '');
    click(button('mdToolbar.image'));
    await flush();
    expect(alert).toHaveBeenCalledWith('mdToolbar.saveFirst');
    expect(pickImageFile).not.toHaveBeenCalled();
    alert.mockRestore();
  });

  it('image is copied next to the document and linked relatively', async () => {
    vi.mocked(pickImageFile).mockResolvedValue('/pics/My Photo.png');
    vi.mocked(copyFileToDir).mockResolvedValue('My Photo-1.png');
    setUp('ab', 1, 1, 'C:\\docs\\notes\\a.md');
    click(button('mdToolbar.image'));
    await flush();
    expect(copyFileToDir).toHaveBeenCalledWith('/pics/My Photo.png', 'C:/docs/notes');
    expect(edits).toEqual(['a![](<My Photo-1.png>)b']);
  });

  it('a cancelled picker or a failed copy changes nothing', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    setUp('ab', 1, 1);
    vi.mocked(pickImageFile).mockResolvedValueOnce(null);
    click(button('mdToolbar.image'));
    await flush();
    vi.mocked(pickImageFile).mockResolvedValueOnce('/p.png');
    vi.mocked(copyFileToDir).mockRejectedValueOnce('Permission denied');
    click(button('mdToolbar.image'));
    await flush();
    expect(edits).toEqual([]);
    expect(logged).toHaveBeenCalledWith('Permission denied');
    logged.mockRestore();
  });
});
