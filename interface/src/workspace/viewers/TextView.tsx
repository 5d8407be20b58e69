// Plain text: a wrapped preformatted column to read, the plain editor to edit.
// The text to read is shown in pieces of whole lines, and the engine lays out
// only the pieces near the view (viewers.css), the others at an estimated
// height: a log of ten megabytes shows its first lines at once, and every line
// stays in the page for find and scrolling.
import { useEffect, useMemo, useRef } from 'react';
import { LazyCodeEditor as CodeEditor } from '../editor/lazyEditors';
import { keepPlace } from '../render/keepPlace';
import { textPieces } from './textPieces';

export interface TextViewProps {
  text: string;
  editing: boolean;
  onEdit?: (text: string) => void;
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
