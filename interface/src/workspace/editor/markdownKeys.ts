// The Markdown editor's own keys as CodeMirror bindings: emphasis and link
// shortcuts, bracket and quote pairing, pair-aware Backspace. Each binding
// runs the pure key edit on a few characters around the selection only, so
// its cost does not grow with the document.
import type { Extension } from '@codemirror/state';
import { keymap, type EditorView, type KeyBinding } from '@codemirror/view';
import { editForKey, type KeyInput } from '../views/editorKeys';
import { replaceWindow } from './editorHandle';

// Enough context for every key edit: a two-character marker on either side.
const CONTEXT = 2;

function runKey(view: EditorView, input: KeyInput): boolean {
  const { from, to } = view.state.selection.main;
  const start = Math.max(0, from - CONTEXT);
  const end = Math.min(view.state.doc.length, to + CONTEXT);
  const edit = editForKey(view.state.sliceDoc(start, end), from - start, to - start, input);
  if (!edit) return false;
  replaceWindow(view, start, end, edit.text, { anchor: edit.selectionStart, head: edit.selectionEnd });
  return true;
}

const plain = (key: string): KeyBinding => ({ key, run: (view) => runKey(view, { key, mod: false, shift: false }) });
const withMod = (binding: string, key: string, shift = false): KeyBinding => ({
  key: binding,
  run: (view) => runKey(view, { key, mod: true, shift }),
  preventDefault: true,
});

export const markdownKeys: Extension = keymap.of([
  withMod('Mod-b', 'b'),
  withMod('Mod-i', 'i'),
  withMod('Mod-Shift-x', 'x', true),
  withMod('Mod-k', 'k'),
  ...['(', '[', '{', '"', "'", '`', ')', ']', '}'].map(plain),
  plain('Backspace'),
]);
