import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { redo, undo } from '@codemirror/commands';
import { mount, type Mounted } from '../../ui/testRender';
import { CodeEditor, EditorDocumentKey, EditorTextRevision } from './CodeEditor';
import { markdownKeys } from './markdownKeys';
import { runHistoryCommand } from './editorHandle';
import { REPORT_PAUSE_MS, flushEditorChanges } from './changeReports';

let view: Mounted | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

const reports: string[] = [];

function editorNode(value: string, documentKey: unknown = 'doc', revision?: number) {
  return (
    <EditorDocumentKey.Provider value={documentKey}>
      <EditorTextRevision.Provider value={revision}>
        <CodeEditor value={value} onChange={(text) => void reports.push(text)} ariaLabel="Markdown" extensions={markdownKeys} />
      </EditorTextRevision.Provider>
    </EditorDocumentKey.Provider>
  );
}

const editor = () => EditorView.findFromDOM(view!.container.querySelector<HTMLElement>('.cm-editor')!)!;
const text = () => editor().state.doc.toString();
const selected = () => {
  const { from, to } = editor().state.selection.main;
  return [from, to];
};

function press(key: string, init: KeyboardEventInit = {}) {
  let handled = false;
  act(() => {
    handled = runScopeHandlers(editor(), new KeyboardEvent('keydown', { key, ...init }), 'editor');
  });
  return handled;
}

/** Types like the browser would when no binding takes the key. */
function type(key: string) {
  if (press(key)) return;
  const { from, to } = editor().state.selection.main;
  act(() => editor().dispatch({ changes: { from, to, insert: key }, selection: { anchor: from + key.length }, userEvent: 'input.type' }));
}

describe('the Markdown keys', () => {
  // [text, selection, keys typed first, key, modifiers, text after, selection after]
  const cases: [string, [number, number], string[], string, KeyboardEventInit, string, [number, number]][] = [
    ['a word b', [2, 6], [], '(', {}, 'a (word) b', [3, 7]],
    ['ab', [2, 2], [], '(', {}, 'ab()', [3, 3]],
    ['f', [1, 1], ['('], ')', {}, 'f()', [3, 3]],
    ['say ', [4, 4], ['"'], '"', {}, 'say ""', [6, 6]],
    ['', [0, 0], ['['], 'Backspace', {}, '', [0, 0]],
    ['', [0, 0], ['[', '1', ',', ' ', '2'], ')', {}, '[1, 2)', [6, 6]],
    ['', [0, 0], ['(', 'x'], 'Enter', {}, '(x\n', [3, 3]],
    ['x **bold** y', [2, 10], [], 'b', { ctrlKey: true }, 'x bold y', [2, 6]],
    ['strike', [0, 6], [], 'X', { ctrlKey: true, shiftKey: true, keyCode: 88 }, '~~strike~~', [2, 8]],
    ['', [0, 0], [], 'k', { ctrlKey: true }, '[text](url)', [11, 11]],
  ];
  it.each(cases)('%j at %j after %j with %s', (start, [from, to], first, key, init, after, selection) => {
    view = mount(editorNode(start, undefined));
    act(() => editor().dispatch({ selection: { anchor: from, head: to } }));
    for (const typed of first) type(typed);
    const before = text();
    expect(press(key, init)).toBe(true);
    expect(text()).toBe(after);
    expect(selected()).toEqual(selection);
    // Enter is two steps: the partner goes, then the editor's own new line.
    if (after !== before && key !== 'Enter') {
      act(() => void undo(editor()));
      expect(text()).toBe(before);
    }
  });

  it('a closer or Backspace next to a bracket the user typed acts on the text as it is', () => {
    view = mount(editorNode('f()', undefined));
    act(() => editor().dispatch({ selection: { anchor: 2 } }));
    type(')');
    expect(text()).toBe('f())');
    act(() => editor().dispatch({ selection: { anchor: 2 } }));
    expect(press('Backspace')).toBe(true);
    expect(text()).toBe('f))');
  });

  it('leaves other keys to the editor: Backspace outside a pair deletes one character', () => {
    view = mount(editorNode('ab', undefined));
    act(() => editor().dispatch({ selection: { anchor: 2 } }));
    expect(press('Backspace')).toBe(true);
    expect(text()).toBe('a');
  });
});

describe('the editor and the document text', () => {
  it('reports the first change after its frame, the rest once typing pauses, and all of it when asked', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    try {
      reports.length = 0;
      view = mount(editorNode('ab'));
      act(() => editor().dispatch({ selection: { anchor: 2 } }));
      type('c');
      expect(reports).toEqual([]);
      act(() => void vi.advanceTimersToNextFrame());
      act(() => void vi.advanceTimersByTime(1));
      expect(reports).toEqual(['abc']);
      type('d');
      type('e');
      act(() => void vi.advanceTimersByTime(REPORT_PAUSE_MS - 10));
      expect(reports).toEqual(['abc']);
      act(() => void vi.advanceTimersByTime(20));
      expect(reports).toEqual(['abc', 'abcde']);
      type('f');
      flushEditorChanges();
      expect(reports).toEqual(['abc', 'abcde', 'abcdef']);
      // The document answers with the editor's own text: nothing is re-applied or reported.
      view.rerender(editorNode('abcdef'));
      act(() => void vi.advanceTimersByTime(REPORT_PAUSE_MS * 2));
      expect(reports).toEqual(['abc', 'abcde', 'abcdef']);
      expect(text()).toBe('abcdef');
    } finally {
      vi.useRealTimers();
    }
  });

  it('takes a text changed outside as one step to undo, without reporting it back', () => {
    reports.length = 0;
    view = mount(editorNode('# Title', 'doc', 1));
    view.rerender(editorNode('# Title\n', 'doc', 2));
    expect(text()).toBe('# Title\n');
    expect(reports).toEqual([]);
    act(() => void undo(editor()));
    expect(text()).toBe('# Title');
  });

  it('never puts an echo of an earlier report back, whatever its text; only a new revision replaces', () => {
    reports.length = 0;
    view = mount(editorNode('ab', 'doc', 1));
    act(() => editor().dispatch({ selection: { anchor: 2 } }));
    type('c');
    flushEditorChanges();
    type('d');
    // The document shows the report "abc" late, after "d" was typed.
    view.rerender(editorNode('abc', 'doc', 1));
    expect(text()).toBe('abcd');
    expect(selected()).toEqual([4, 4]);
    // Even an older text of the same revision is no news.
    view.rerender(editorNode('ab', 'doc', 1));
    expect(text()).toBe('abcd');
    view.rerender(editorNode('reloaded', 'doc', 2));
    expect(text()).toBe('reloaded');
  });

  it('keeps the history of the open document across read mode, and starts afresh for another', () => {
    view = mount(editorNode('one', 'doc', 1));
    act(() => editor().dispatch({ selection: { anchor: 3 } }));
    type(' two');
    view.unmount();
    // Back in the editor before the document showed its report: the kept text stays.
    view = mount(editorNode('one', 'doc', 1));
    expect(text()).toBe('one two');
    view.unmount();
    // "Format Markdown" in read mode, then back to the editor.
    view = mount(editorNode('one two\n', 'doc', 2));
    expect(text()).toBe('one two\n');
    act(() => void undo(editor()));
    expect(text()).toBe('one two');
    act(() => void undo(editor()));
    expect(text()).toBe('one');
    act(() => void redo(editor()));
    expect(text()).toBe('one two');
    view.unmount();

    view = mount(editorNode('other', 'other document', 3));
    expect(undo(editor())).toBe(false);
    expect(text()).toBe('other');
  });
});

describe('Undo and Redo of the Edit menu', () => {
  it('act on the editor, and on a focused field of the page through its own command', () => {
    view = mount(editorNode('a'));
    act(() => editor().dispatch({ selection: { anchor: 1 } }));
    type('b');
    act(() => void runHistoryCommand('undo'));
    expect(text()).toBe('a');
    act(() => void runHistoryCommand('redo'));
    expect(text()).toBe('ab');

    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    const execCommand = vi.fn(() => true);
    Object.defineProperty(document, 'execCommand', { configurable: true, value: execCommand });
    runHistoryCommand('undo');
    expect(execCommand).toHaveBeenCalledWith('undo');
    expect(text()).toBe('ab');
    field.remove();
  });
});
