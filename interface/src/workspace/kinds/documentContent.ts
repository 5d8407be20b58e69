// The in-memory record of the open document's content, one variant per kind.
// A record is always replaced whole, never changed in place.
import { documentKind, highlightLanguage } from './fileKinds';

/** A cell as the sheet holds it; a date is the text its format gives it. */
export type CellValue = string | number | boolean | null;

export interface SheetData {
  name: string;
  /** The sheet's cells from the first row and column of its range on. */
  rows: CellValue[][];
  /** Where its range starts (0-based): a sheet whose cells start at C3 has row 2, column 2. */
  firstRow: number;
  firstColumn: number;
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
