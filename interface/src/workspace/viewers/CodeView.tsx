// Source code: highlighted with line numbers to read, the plain editor to edit.
import { useMemo } from 'react';
import { LazyCodeEditor as CodeEditor } from '../editor/lazyEditors';
import DOMPurify from 'dompurify';
import { canonicalLanguage, escapeHtml, hljs, isKnownLanguage, isLanguageLoaded, useHighlighting } from '../render';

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
  const highlighted = useMemo(
    () => (editing ? '' : highlightable ? highlightCode(text, language) : escapeHtml(text)),
    [editing, text, language, highlightable],
  );
  const numbers = useMemo(() => {
    if (editing) return '';
    return Array.from({ length: lineCount(text) }, (_, index) => index + 1).join('\n');
  }, [editing, text]);

  if (editing) {
    return (
      <div className="viewer-scroll code-view-edit">
        <CodeEditor className="code-view-editor" value={text} onChange={(value) => onEdit?.(value)} ariaLabel={language} autoFocus />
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
