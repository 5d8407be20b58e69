// Where the editor shown in a pane is scrolled to, in lines of its text: the
// reading position is kept across the reading and the edit view as a line of
// the text, never as a share of a height the editor only estimates for lines
// it has not drawn. Kept apart from the editor library, so the first screen
// need not load it to ask.

/** `line` counts from 0; its fraction is the share of that line above the view's top. */
export interface EditorPlacement {
  lineAtTop(pane: HTMLElement): number;
  /** Scrolls the pane so the line is at its top; the editor measures what it needs first. */
  showLine(pane: HTMLElement, line: number): void;
}

const placements = new WeakMap<Element, EditorPlacement>();

export function setEditorPlacement(host: Element, placement: EditorPlacement | null): void {
  if (placement) placements.set(host, placement);
  else placements.delete(host);
}

/** The placement of the editor inside `pane`, if one is shown there. */
export function editorPlacementIn(pane: Element): EditorPlacement | null {
  const host = pane.querySelector('[data-testid=code-editor]');
  return host ? (placements.get(host) ?? null) : null;
}
