// Editing functions of the Markdown toolbar. Each reads the editor's text and
// selection through its handle, computes the edit, and hands it back as one
// replacement that the editor then selects: one undo step per function.
import type { TextEditorHandle } from './editorHandle';
import {
  codeBlockEdit,
  horizontalRuleEdit,
  replaceRangeEdit,
  toggleLinePrefixEdit,
  toggleWrapEdit,
  type TextEdit,
} from './textEdits';

export interface Selection {
  start: number;
  end: number;
  selected: string;
}

export function readSelection(editor: TextEditorHandle): Selection {
  const { start, end } = editor.selection();
  return { start, end, selected: editor.value().slice(start, end) };
}

function apply(editor: TextEditorHandle, edit: (value: string, start: number, end: number) => TextEdit): void {
  const { start, end } = editor.selection();
  editor.applyEdit(edit(editor.value(), start, end));
}

export function insertAtSelection(editor: TextEditorHandle, text: string): void {
  const { start, end } = editor.selection();
  const caret = start + text.length;
  editor.replaceRange(start, end, text, caret, caret);
}

export function replaceRange(editor: TextEditorHandle, start: number, end: number, insertion: string, caretOffset?: number): void {
  const caret = replaceRangeEdit('', 0, 0, insertion, caretOffset).selectionStart + start;
  editor.replaceRange(start, end, insertion, caret, caret);
}

export const toggleWrap = (editor: TextEditorHandle, marker: string) => apply(editor, (v, s, e) => toggleWrapEdit(v, s, e, marker));
export const toggleLinePrefix = (editor: TextEditorHandle, prefix: string) =>
  apply(editor, (v, s, e) => toggleLinePrefixEdit(v, s, e, prefix));
export const insertCodeBlock = (editor: TextEditorHandle) => apply(editor, codeBlockEdit);
export const insertHorizontalRule = (editor: TextEditorHandle) => apply(editor, horizontalRuleEdit);
