// Plain text: a wrapped preformatted column to read, the plain editor to edit.
// The text to read is shown in pieces of whole lines, and the engine lays out
// only the pieces near the view (viewers.css), the others at an estimated
// height: a log of ten megabytes shows its first lines at once, and every line
// stays in the page for find and scrolling.
import { useEffect, useMemo, useRef } from 'react';
import { LazyCodeEditor as CodeEditor } from '../editor/lazyEditors';
import { keepPlace } from '../render/keepPlace';

export interface TextViewProps {
  text: string;
  editing: boolean;
  onEdit?: (text: string) => void;
}

/** Characters a piece holds before it ends at the next line end. */
export const PIECE_CHARS = 16 * 1024;
// The column's font and width (viewers.css): 15px at a line height of 1.75,
// about 77 characters to a line.
const LINE_PX = 26.25;
const CHARS_PER_LINE = 77;

export interface TextPiece {
  text: string;
  /** Estimated height in pixels, each line wrapping at the column's width. */
  height: number;
}

/**
 * Where the piece starting at `from` ends: after the first line end past
 * PIECE_CHARS; inside a line longer than that, at a space near PIECE_CHARS
 * (or at PIECE_CHARS, never inside a character), where its wrapped row then
 * ends early.
 */
function pieceEnd(text: string, from: number): number {
  const lineEnd = text.indexOf('\n', from + PIECE_CHARS);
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

/** The text cut into pieces of about PIECE_CHARS, after line ends where it has them; joined, they give the text back. */
export function textPieces(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let from = 0;
  while (from < text.length) {
    const to = pieceEnd(text, from);
    let rows = 0;
    for (let at = from; at < to; ) {
      const lineEnd = text.indexOf('\n', at);
      const stop = lineEnd < 0 || lineEnd >= to ? to : lineEnd;
      rows += Math.max(1, Math.ceil((stop - at) / CHARS_PER_LINE));
      at = stop + 1;
    }
    pieces.push({ text: text.slice(from, to), height: Math.round(rows * LINE_PX) });
    from = to;
  }
  return pieces;
}

export function TextView({ text, editing, onEdit }: TextViewProps) {
  const pieces = useMemo(() => (editing ? [] : textPieces(text)), [text, editing]);
  const shown = useRef<HTMLPreElement>(null);
  // Pieces laid out above the view keep the view where it is (see keepPlace).
  useEffect(() => {
    const place = keepPlace();
    for (const piece of Array.from(shown.current?.children ?? [])) place.watch(piece);
    return () => place.disconnect();
  }, [pieces]);
  return (
    <div className="viewer-scroll">
      <div className="text-view-column" data-find-area="document">
        {editing ? (
          <CodeEditor className="text-view-editor" value={text} onChange={(value) => onEdit?.(value)} ariaLabel="Text" autoFocus />
        ) : (
          <pre ref={shown} className="text-view-text">
            {pieces.map((piece, at) => (
              <div key={at} className="text-view-piece" style={{ '--piece-height': `${piece.height}px` } as React.CSSProperties}>
                {piece.text}
              </div>
            ))}
          </pre>
        )}
      </div>
    </div>
  );
}
