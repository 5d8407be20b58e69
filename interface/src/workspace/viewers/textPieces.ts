// A long text in pieces of whole lines, each with its height estimated, for
// views that let the engine lay out only the pieces near the view
// (content-visibility): a file of megabytes shows at once, and every line
// stays in the page for find and scrolling.

/** Characters a piece holds before it ends at the next line end. */
export const PIECE_CHARS = 16 * 1024;
// The text view's column (viewers.css): 15px at a line height of 1.75, about
// 77 characters to a line.
const TEXT_LINE_PX = 26.25;
const TEXT_CHARS_PER_LINE = 77;

export interface PieceLayout {
  /** Height of one line in pixels. */
  linePx: number;
  /** Characters a line wraps at; null: lines never wrap, and a piece never ends inside one. */
  charsPerLine: number | null;
}

export const TEXT_LAYOUT: PieceLayout = { linePx: TEXT_LINE_PX, charsPerLine: TEXT_CHARS_PER_LINE };

export interface TextPiece {
  text: string;
  /** Estimated height in pixels, each line wrapping at the column's width. */
  height: number;
  lines: number;
}

/**
 * Where the piece starting at `from` ends: after the first line end past
 * PIECE_CHARS; inside a line longer than that, at a space near PIECE_CHARS
 * (or at PIECE_CHARS, never inside a character), where its wrapped row then
 * ends early.
 */
function pieceEnd(text: string, from: number, withinLines: boolean): number {
  const lineEnd = text.indexOf('\n', from + PIECE_CHARS);
  if (!withinLines) return lineEnd < 0 ? text.length : lineEnd + 1;
  if (lineEnd >= 0 && lineEnd - from <= 2 * PIECE_CHARS) return lineEnd + 1;
  if (lineEnd < 0 && text.length - from <= 2 * PIECE_CHARS) return text.length;
  const lineStart = text.lastIndexOf('\n', from + PIECE_CHARS - 1) + 1;
  if (lineStart > from) return lineStart;
  const space = text.lastIndexOf(' ', from + PIECE_CHARS);
  let cut = space > from + PIECE_CHARS - 1024 ? space + 1 : from + PIECE_CHARS;
  const unit = text.charCodeAt(cut - 1);
  if (unit >= 0xd800 && unit <= 0xdbff) cut++;
  return cut;
}

/**
 * The text cut into pieces of about PIECE_CHARS, after line ends where it has
 * them; joined, they give the text back. `lines` counts each piece's lines.
 */
export function textPieces(text: string, layout: PieceLayout = TEXT_LAYOUT): TextPiece[] {
  const pieces: TextPiece[] = [];
  const wrap = layout.charsPerLine;
  let from = 0;
  while (from < text.length) {
    const to = pieceEnd(text, from, wrap !== null);
    let rows = 0;
    let lines = 0;
    for (let at = from; at < to; ) {
      const lineEnd = text.indexOf('\n', at);
      const stop = lineEnd < 0 || lineEnd >= to ? to : lineEnd;
      rows += wrap === null ? 1 : Math.max(1, Math.ceil((stop - at) / wrap));
      lines++;
      at = stop + 1;
    }
    pieces.push({ text: text.slice(from, to), height: Math.round(rows * layout.linePx), lines });
    from = to;
  }
  return pieces;
}
