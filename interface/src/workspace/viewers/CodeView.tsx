// Source code: highlighted with line numbers to read, the plain editor to edit.
import { useEffect, useMemo, useRef } from 'react';
import { LazyCodeEditor as CodeEditor } from '../editor/lazyEditors';
import DOMPurify from 'dompurify';
import { canonicalLanguage, escapeHtml, hljs, isKnownLanguage, isLanguageLoaded, useHighlighting } from '../render';
import { keepPlace } from '../render/keepPlace';
import { textPieces } from './textPieces';

// The code panel's lines (viewers.css): 13.5px at a line height of 1.6, never wrapped.
const CODE_LAYOUT = { linePx: 21.6, charsPerLine: null };

/**
 * Code past the highlighting limit, uncoloured, in pieces of whole lines
 * that the engine lays out only near the view, each with its line numbers.
 */
function LongCode({ text, language }: { text: string; language: string }) {
  const pieces = useMemo(() => textPieces(text, CODE_LAYOUT), [text]);
  const digits = String(lineCount(text)).length;
  const shown = useRef<HTMLPreElement>(null);
  useEffect(() => {
    const place = keepPlace();
    for (const piece of Array.from(shown.current?.children ?? [])) place.watch(piece);
    return () => place.disconnect();
  }, [pieces]);
  let first = 1;
  return (
    <pre ref={shown} className="code-view-block code-view-pieces" data-find-area="document">
      {pieces.map((piece, at) => {
        const numbers = Array.from({ length: piece.lines }, (_, index) => first + index).join('\n');
        first += piece.lines;
        return (
          <div key={at} className="code-view-piece" style={{ '--piece-height': `${piece.height}px`, '--gutter-digits': digits } as React.CSSProperties}>
            <span className="code-view-gutter" aria-hidden="true">
              {numbers}
            </span>
            <code className={`hljs language-${language}`}>{piece.text}</code>
          </div>
        );
      })}
    </pre>
  );
}

export interface CodeViewProps {
  text: string;
  language: string;
  editing: boolean;
  onEdit?: (text: string) => void;
}

/**
 * Above this many characters the code is shown uncoloured: highlighting and
 * sanitising a file of several megabytes would hold the window for many
 * seconds (automatic detection even longer), and the file must open at once.
 */
export const CODE_HIGHLIGHT_LIMIT = 256 * 1024;

/**
 * Highlighted, sanitised HTML of the code; automatic detection when the
 * language is unknown. A language not loaded yet gives the escaped text.
 */
export function highlightCode(text: string, language: string): string {
  // Escaped text holds no markup, so there is nothing left for the sanitiser.
  if (text.length > CODE_HIGHLIGHT_LIMIT) return escapeHtml(text);
  if (isKnownLanguage(language) && !isLanguageLoaded(language)) return escapeHtml(text);
  try {
    const html = isKnownLanguage(language)
      ? hljs.highlight(text, { language: canonicalLanguage(language)!, ignoreIllegals: false }).value
      : hljs.highlightAuto(text).value;
    return DOMPurify.sanitize(html);
  } catch {
    return DOMPurify.sanitize(escapeHtml(text));
  }
}

export function lineCount(text: string): number {
  return text.split('\n').length;
}

export function CodeView({ text, language, editing, onEdit }: CodeViewProps) {
  const highlightable = useHighlighting(language, !editing && text.length <= CODE_HIGHLIGHT_LIMIT);
  const long = text.length > CODE_HIGHLIGHT_LIMIT;
  const highlighted = useMemo(
    () => (editing || long ? '' : highlightable ? highlightCode(text, language) : escapeHtml(text)),
    [editing, long, text, language, highlightable],
  );
  const numbers = useMemo(() => {
    if (editing || long) return '';
    return Array.from({ length: lineCount(text) }, (_, index) => index + 1).join('\n');
  }, [editing, long, text]);

  if (editing) {
    return (
      <div className="viewer-scroll code-view-edit">
        <CodeEditor className="code-view-editor" value={text} onChange={(value) => onEdit?.(value)} ariaLabel={language} autoFocus />
      </div>
    );
  }

  if (long) {
    return (
      <div className="viewer-scroll code-view">
        <span className="code-view-badge">{language}</span>
        <LongCode text={text} language={language} />
      </div>
    );
  }

  return (
    <div className="viewer-scroll code-view">
      <span className="code-view-badge">{language}</span>
      <pre className="code-view-block" data-find-area="document">
        <span className="code-view-gutter" aria-hidden="true">{numbers}</span>
        <code className={`hljs language-${language}`} dangerouslySetInnerHTML={{ __html: highlighted }} />
      </pre>
    </div>
  );
}
