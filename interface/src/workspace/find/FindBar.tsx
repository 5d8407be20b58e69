// Find in the shown document: highlights every match and steps through them.
// A document being edited is searched in the editor's own text, and its
// matches follow the edits.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { EditorView } from '@codemirror/view';
import { useLanguage } from '../../shell/i18n';
import { editorOfColumn, searchEditor, showMatch, watchEditorFind } from '../editor/editorFind';
import { focusDocument } from './documentFocus';
import { CONTENT_COLUMN_SELECTOR, findSearchArea, highlightMatches, setCurrentMark, type FindHighlights } from './findHighlights';

export interface FindBarProps {
  visible: boolean;
  onClose: () => void;
}

/**
 * Gives the focus back to the document's text when the bar closes: to what
 * had it before (when it is still there), else the editor, else the pane of
 * the shown text, so the next key is not lost on the page.
 */
function focusText(column: Element | null, before: Element | null): void {
  const focused = document.activeElement;
  // Another element took the focus on purpose.
  if (focused && focused !== document.body && focused.isConnected) return;
  focusDocument(before, column);
}

const icon = { width: 12, height: 12, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', strokeWidth: 2, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

export function FindBar({ visible, onClose }: FindBarProps) {
  const { t } = useLanguage();
  const [query, setQuery] = useState('');
  const [index, setIndex] = useState(0);
  const [count, setCount] = useState(0);
  const highlights = useRef<FindHighlights | null>(null);
  const editor = useRef<{ view: EditorView; stop: () => void } | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  /** The bar's content column and what had the focus when the bar opened. */
  const opened = useRef<{ column: Element | null; before: Element | null } | null>(null);

  const clear = useCallback(() => {
    highlights.current?.restore();
    highlights.current = null;
    if (editor.current) {
      const { view, stop } = editor.current;
      stop();
      if (view.dom.isConnected) searchEditor(view, '');
      editor.current = null;
    }
  }, []);

  const search = useCallback(
    (text: string) => {
      clear();
      const view = text.trim() ? editorOfColumn(bar.current?.closest(CONTENT_COLUMN_SELECTOR) ?? null) : null;
      if (view) {
        const stop = watchEditorFind(view, (state) => {
          setCount(state.matches.length);
          setIndex(Math.max(state.current, 0));
        });
        editor.current = { view, stop };
        const found = searchEditor(view, text);
        setCount(found.matches.length);
        setIndex(0);
        return;
      }
      const area = text.trim() ? findSearchArea(bar.current) : null;
      if (!area) {
        setCount(0);
        setIndex(0);
        return;
      }
      const found = highlightMatches(area, text);
      highlights.current = found;
      setCount(found.matches.length);
      setIndex(0);
      if (found.matches.length > 0) setCurrentMark(found.matches, 0);
    },
    [clear],
  );

  useEffect(() => {
    if (visible) {
      opened.current = { column: bar.current?.closest(CONTENT_COLUMN_SELECTOR) ?? null, before: document.activeElement };
      field.current?.focus();
      field.current?.select();
      return;
    }
    if (opened.current) focusText(opened.current.column, opened.current.before);
    opened.current = null;
    clear();
    setQuery('');
    setIndex(0);
    setCount(0);
  }, [visible, clear]);

  useEffect(() => clear, [clear]);

  const step = (delta: number) => {
    if (editor.current) {
      if (count > 0) showMatch(editor.current.view, (index + delta + count) % count);
      return;
    }
    const matches = highlights.current?.matches ?? [];
    if (count === 0 || matches.length === 0) return;
    const next = (index + delta + count) % count;
    setIndex(next);
    setCurrentMark(matches, next);
  };

  if (!visible) return null;
  return (
    <div ref={bar} className="find-bar" data-testid="find-bar">
      <input
        ref={field}
        className="find-bar-input"
        style={{ width: 180 }}
        placeholder={t('search.inDocPlaceholder')}
        aria-label={t('search.inDoc')}
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          search(event.target.value);
        }}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            onClose();
          } else if (event.key === 'Enter') {
            event.preventDefault();
            step(event.shiftKey ? -1 : 1);
          }
        }}
      />
      <span className="find-bar-count" style={{ width: 40 }} data-testid="find-count">
        {count > 0 ? `${index + 1}/${count}` : query.trim() !== '' ? t('search.noMatch') : ''}
      </span>
      <button type="button" className="find-bar-btn" title="Previous (Shift+Enter)" aria-label="Previous match" onClick={() => step(-1)}>
        <svg {...icon} aria-hidden>
          <path d="M18 15l-6-6-6 6" />
        </svg>
      </button>
      <button type="button" className="find-bar-btn" title="Next (Enter)" aria-label="Next match" onClick={() => step(1)}>
        <svg {...icon} aria-hidden>
          <path d="M6 9l6 6 6-6" />
        </svg>
      </button>
      <button type="button" className="find-bar-btn" title="Close (Esc)" aria-label="Close find" onClick={onClose}>
        <svg {...icon} aria-hidden>
          <path d="M6 6l12 12M18 6L6 18" />
        </svg>
      </button>
    </div>
  );
}
