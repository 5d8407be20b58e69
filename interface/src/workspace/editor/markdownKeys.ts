// The Markdown editor's own keys as CodeMirror bindings: emphasis and link
// shortcuts, bracket and quote pairing, pair-aware Backspace and Enter. Each
// binding runs the pure key edit on a few characters around the selection
// only, so its cost does not grow with the document.
import { EditorState, MapMode, StateEffect, StateField, type Extension } from '@codemirror/state';
import { keymap, type EditorView, type KeyBinding } from '@codemirror/view';
import { editForKey, type KeyInput } from '../views/editorKeys';
import { replaceWindow } from './editorHandle';

// Enough context for every key edit: a two-character marker on either side.
const CONTEXT = 2;

const addPartner = StateEffect.define<number>();
const typedOver = StateEffect.define<number>();

/**
 * Where the partners the editor put in on its own stand (the position before
 * each), carried through every change. One that is deleted or replaced, typed
 * over, or left behind on another line than the caret's is no longer a guess.
 */
const partners = StateField.define<readonly number[]>({
  create: () => [],
  update(value, tr) {
    let next = value;
    if (tr.docChanged) {
      const mapped: number[] = [];
      for (const at of value) {
        const moved = tr.changes.mapPos(at, 1, MapMode.TrackAfter);
        if (moved !== null) mapped.push(moved);
      }
      next = mapped;
    }
    for (const effect of tr.effects) {
      if (effect.is(addPartner)) next = [...next, effect.value];
      else if (effect.is(typedOver)) next = next.filter((at) => at !== effect.value);
    }
    if (tr.selection && next.length > 0) {
      const line = tr.state.doc.lineAt(tr.state.selection.main.head);
      next = next.filter((at) => at >= line.from && at < line.to);
    }
    return next;
  },
});

function partnerAt(state: EditorState, at: number): boolean {
  return state.field(partners, false)?.includes(at) ?? false;
}

function runKey(view: EditorView, input: KeyInput): boolean {
  const { from, to } = view.state.selection.main;
  const start = Math.max(0, from - CONTEXT);
  const end = Math.min(view.state.doc.length, to + CONTEXT);
  const edit = editForKey(view.state.sliceDoc(start, end), from - start, to - start, input, from === to && partnerAt(view.state, from));
  if (!edit) return false;
  replaceWindow(view, start, end, edit.text, { anchor: edit.selectionStart, head: edit.selectionEnd });
  if (edit.partnerAt !== undefined) view.dispatch({ effects: addPartner.of(start + edit.partnerAt) });
  else if (edit.typedOver) view.dispatch({ effects: typedOver.of(from) });
  return true;
}

const plain = (key: string): KeyBinding => ({ key, run: (view) => runKey(view, { key, mod: false, shift: false }) });
const withMod = (binding: string, key: string, shift = false): KeyBinding => ({
  key: binding,
  run: (view) => runKey(view, { key, mod: true, shift }),
  preventDefault: true,
});

// Enter drops a waiting partner first and then goes on to the ordinary new line.
const enter: KeyBinding = {
  key: 'Enter',
  run: (view) => {
    while (runKey(view, { key: 'Enter', mod: false, shift: false }));
    return false;
  },
};

export const markdownKeys: Extension = [
  partners,
  keymap.of([
    withMod('Mod-b', 'b'),
    withMod('Mod-i', 'i'),
    withMod('Mod-Shift-x', 'x', true),
    withMod('Mod-k', 'k'),
    ...['(', '[', '{', '"', "'", '`', ')', ']', '}'].map(plain),
    plain('Backspace'),
    enter,
  ]),
];
