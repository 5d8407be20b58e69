// What the toolbar, the editor's own keys and the menu edit through: the text,
// the selection and "replace this range, then select", each replacement one
// step of the editor's undo history.
import { Annotation, EditorSelection, Transaction, type TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { isolateHistory, redo, undo } from '@codemirror/commands';
import type { TextEdit } from './textEdits';
import { commonEnds, editorText } from './lineEndings';
import { activateEditor, runHistoryCommand, setEditorHistory } from './activeEditor';

export interface TextEditorHandle {
  value(): string;
  selection(): { start: number; end: number };
  /** Replaces start..end, then selects selectStart..selectEnd (positions in the new text). */
  replaceRange(start: number, end: number, insertion: string, selectStart: number, selectEnd: number): void;
  /** Makes the text `edit.text` with the least change and selects as the edit says. */
  applyEdit(edit: TextEdit): void;
  focus(): void;
}

/** Marks a change that came from the document, not from the user: it is not reported back. */
export const fromDocument = Annotation.define<boolean>();

function clamp(position: number, length: number): number {
  return Math.max(0, Math.min(position, length));
}

/**
 * Changes the window from..to of the document into `text` as one undo step,
 * touching only what differs, and selects `select` (positions relative to from).
 */
export function replaceWindow(
  view: EditorView,
  from: number,
  to: number,
  text: string,
  select: { anchor: number; head: number } | null,
  options: { userEvent?: string; external?: boolean; undoable?: boolean } = {},
): void {
  const old = view.state.sliceDoc(from, to);
  const { prefix, suffix } = commonEnds(old, text);
  const changed = prefix + suffix < old.length || prefix + suffix < text.length;
  const length = view.state.doc.length - old.length + text.length;
  if (!changed && !select) return;
  const spec: TransactionSpec = {
    changes: changed ? { from: from + prefix, to: to - suffix, insert: text.slice(prefix, text.length - suffix) } : undefined,
    selection: select ? EditorSelection.single(clamp(from + select.anchor, length), clamp(from + select.head, length)) : undefined,
    annotations: [
      isolateHistory.of('full'),
      ...(options.external ? [fromDocument.of(true)] : []),
      // The history maps its steps through a change it does not record.
      ...(options.undoable === false ? [Transaction.addToHistory.of(false)] : []),
    ],
    userEvent: options.userEvent ?? 'input.edit',
    scrollIntoView: !options.external,
  };
  view.dispatch(spec);
}

/**
 * Puts a text given from outside into the editor: an edit ("Format Markdown")
 * as one undo step, the file's own text (`fromDisk`, a reload) as none. Its
 * line endings are compared as the editor holds them: a file's "\r\n" is no change.
 */
export function replaceWhole(view: EditorView, text: string, fromDisk = false): void {
  const selection = view.state.selection.main;
  replaceWindow(view, 0, view.state.doc.length, editorText(text), null, { external: true, undoable: !fromDisk });
  // Keep the caret where it was, as far as the new text reaches.
  const length = view.state.doc.length;
  if (selection.head > length || selection.anchor > length) view.dispatch({ selection: EditorSelection.cursor(length) });
}

export function createEditorHandle(view: EditorView): TextEditorHandle {
  return {
    value: () => view.state.doc.toString(),
    selection: () => {
      const main = view.state.selection.main;
      return { start: main.from, end: main.to };
    },
    replaceRange(start, end, insertion, selectStart, selectEnd) {
      view.dispatch({
        changes: { from: start, to: end, insert: insertion },
        selection: EditorSelection.single(selectStart, selectEnd),
        annotations: isolateHistory.of('full'),
        userEvent: 'input.edit',
        scrollIntoView: true,
      });
      view.focus();
    },
    applyEdit(edit) {
      replaceWindow(view, 0, view.state.doc.length, edit.text, { anchor: edit.selectionStart, head: edit.selectionEnd });
      view.focus();
    },
    focus: () => view.focus(),
  };
}

setEditorHistory<EditorView>((view, command) => (command === 'undo' ? undo : redo)(view));

export { activateEditor, runHistoryCommand };
