// Giving the keyboard focus to the shown document: the editor while one is
// shown, else the scrolling pane of the shown text (arrow and paging keys
// scroll it), so the next key is never lost on the page's body.
import { CONTENT_COLUMN_SELECTOR, findSearchArea } from './findHighlights';

/** The scrolling pane around the shown text; arrow keys and paging keys scroll it once it has the focus. */
function scrollingPane(area: HTMLElement): HTMLElement {
  for (let element: HTMLElement | null = area; element; element = element.parentElement) {
    const { overflowY } = getComputedStyle(element);
    if (overflowY === 'auto' || overflowY === 'scroll') return element;
  }
  return area;
}

/**
 * Focuses `before` when it is still in the document's column, else the
 * editor, else the pane of the shown text; false when there is no document.
 */
export function focusDocument(before: Element | null = null, column: Element | null = document.querySelector(CONTENT_COLUMN_SELECTOR)): boolean {
  if (before instanceof HTMLElement && before !== document.body && before.isConnected && (!column || column.contains(before))) {
    before.focus({ preventScroll: true });
    return true;
  }
  // CodeMirror takes the focus through its editable content.
  const editor = column?.querySelector<HTMLElement>('.cm-editor .cm-content');
  if (editor) {
    editor.focus({ preventScroll: true });
    return true;
  }
  const area = column?.querySelector<HTMLElement>('[data-find-area]') ?? findSearchArea(column);
  if (!area) return false;
  const pane = scrollingPane(area);
  // Focusable from script only: the pane is no stop of the Tab key.
  if (!pane.hasAttribute('tabindex')) pane.tabIndex = -1;
  pane.focus({ preventScroll: true });
  return true;
}

/** Focuses the document when the focus has fallen to the page's body (or left the page's elements). */
export function focusDocumentIfLost(): boolean {
  const now = document.activeElement;
  if (now && now !== document.body && now.isConnected) return false;
  return focusDocument();
}
