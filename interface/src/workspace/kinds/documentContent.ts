// The in-memory record of the open document's content, one variant per kind.
// A record is always replaced whole, never changed in place.
import { documentKind, highlightLanguage } from './fileKinds';

/** A cell as the sheet shows it: the text its number format gives it (a formula without a value as its formula). */
export type CellValue = string | number | boolean | null;

export interface SheetData {
  name: string;
  /**
   * The sheet's cells from `firstRow` and `firstColumn` on, row by row; a
   * row or cell with nothing in it may be a hole.
   */
  rows: (CellValue[] | undefined)[];
  /** Where the shown cells start (0-based): a sheet whose cells start at C3 has row 2, column 2. */
  firstRow: number;
  firstColumn: number;
  /** How many rows and columns are shown: the sheet's range clamped to the cells present. */
  rowCount?: number;
  columnCount?: number;
  /** The colour a cell's number format gives its value ("[Red]" for negatives), where one does; placed as `rows`. */
  colours?: (string[] | undefined)[];
}

export type DocumentContent =
  | { type: 'markdown'; text: string }
  | { type: 'text'; text: string }
  | { type: 'code'; text: string; language: string }
  | { type: 'html'; text: string }
  | { type: 'image'; src: string }
  | { type: 'pdf'; src: string; data: Uint8Array }
  | { type: 'docx'; html: string }
  | { type: 'xlsx'; sheets: SheetData[] };

export type ContentType = DocumentContent['type'];

/** The text variant for a document of this name (no name: Markdown). */
export function textContentFor(name: string | null | undefined, text: string): DocumentContent {
  switch (documentKind(name)) {
    case 'markdown':
      return { type: 'markdown', text };
    case 'code':
      return { type: 'code', text, language: highlightLanguage(name ?? '') ?? 'plaintext' };
    case 'html':
      return { type: 'html', text };
    default:
      return { type: 'text', text };
  }
}

/** The record's text when its variant carries one. */
export function contentText(content: DocumentContent): string | undefined {
  return 'text' in content ? content.text : undefined;
}

/** Releases the object URL of a dropped picture once its record is replaced. */
export function revokeContentUrl(content: DocumentContent | null | undefined): void {
  if (content?.type === 'image' && content.src.startsWith('blob:')) URL.revokeObjectURL(content.src);
}
