// Text-area editing helpers of the Markdown editor. None of them changes the
// text area's value: each returns the new full text for the edit callback and,
// in the next animation frame (after the new value has been applied), gives
// the text area the focus and the selection back.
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

export function readSelection(textarea: HTMLTextAreaElement): Selection {
  const { selectionStart: start, selectionEnd: end, value } = textarea;
  return { start, end, selected: value.slice(start, end) };
}

/** Restores focus and selection once the edited value is back in the text area. */
export function restoreSelection(textarea: HTMLTextAreaElement, start: number, end: number): void {
  requestAnimationFrame(() => {
    if (!textarea.isConnected) return;
    textarea.focus();
    textarea.setSelectionRange(start, end);
  });
}

function apply(textarea: HTMLTextAreaElement, edit: TextEdit): string {
  restoreSelection(textarea, edit.selectionStart, edit.selectionEnd);
  return edit.text;
}

export function replaceRange(
  textarea: HTMLTextAreaElement,
  start: number,
  end: number,
  insertion: string,
  caretOffset?: number,
): string {
  return apply(textarea, replaceRangeEdit(textarea.value, start, end, insertion, caretOffset));
}

export function insertAtSelection(textarea: HTMLTextAreaElement, text: string): string {
  const { start, end } = readSelection(textarea);
  return replaceRange(textarea, start, end, text);
}

export function toggleWrap(textarea: HTMLTextAreaElement, marker: string): string {
  const { start, end } = readSelection(textarea);
  return apply(textarea, toggleWrapEdit(textarea.value, start, end, marker));
}

export function toggleLinePrefix(textarea: HTMLTextAreaElement, prefix: string): string {
  const { start, end } = readSelection(textarea);
  return apply(textarea, toggleLinePrefixEdit(textarea.value, start, end, prefix));
}

export function insertCodeBlock(textarea: HTMLTextAreaElement): string {
  const { start, end } = readSelection(textarea);
  return apply(textarea, codeBlockEdit(textarea.value, start, end));
}

export function insertHorizontalRule(textarea: HTMLTextAreaElement): string {
  const { start, end } = readSelection(textarea);
  return apply(textarea, horizontalRuleEdit(textarea.value, start, end));
}

