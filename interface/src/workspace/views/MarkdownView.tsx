// The Markdown reader and editor: rendered article, text area, or both side by
// side with synchronised scrolling. It keeps no document state: every change
// leaves through onEdit and comes back as text.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type UIEvent } from 'react';
import { BlockCache, MarkdownArticle } from '../render';
import { MarkdownToolbar } from '../editor';
import { restoreSelection } from '../editor/editingHelpers';
import { writeFile } from './writeFile';
import { editForKey, pastedImagePath } from './editorKeys';
import { handleDocumentLinkClick } from './documentLinks';
import { useReadingPosition } from './readingPosition';

export type ViewMode = 'preview' | 'edit' | 'split';

export interface MarkdownViewProps {
  text: string;
  themeId: string;
  editing: boolean;
  viewMode: ViewMode;
  onEdit: (text: string) => void;
  currentFilePath: string;
  /** The workspace folder; relative links to files inside it open them. */
  workspaceDir?: string;
  onOpenDocument?: (path: string) => void;
}

const paneStyle: React.CSSProperties = { padding: '40px 40px 60px' };

const textareaStyle: React.CSSProperties = {
  width: '100%',
  minHeight: 'calc(100vh - 160px)',
  resize: 'none',
  border: 'none',
  outline: 'none',
  background: 'transparent',
  color: 'var(--text)',
  fontSize: 15,
  lineHeight: 1.75,
  fontFamily: "'JetBrains Mono', 'Fira Code', monospace",
  caretColor: 'var(--color-accent)',
};

function scrollRatio(element: HTMLElement): number {
  const range = element.scrollHeight - element.clientHeight || 1;
  return element.scrollTop / range;
}

/**
 * Makes the text area as tall as its text, so the pane around it is what
 * scrolls: only then does split view have an editor scroll to follow, and the
 * editor shows no second scroll bar of its own. Growing needs one measurement;
 * a shorter text measures from zero height, and the pane's position is kept
 * across that moment.
 */
export function fitTextareaToText(area: HTMLTextAreaElement, mayHaveShrunk: boolean): void {
  if (mayHaveShrunk) {
    const pane = area.parentElement;
    const top = pane?.scrollTop ?? 0;
    area.style.height = '0px';
    area.style.height = `${area.scrollHeight}px`;
    if (pane && pane.scrollTop !== top) pane.scrollTop = top;
  } else if (area.scrollHeight > area.clientHeight) {
    area.style.height = `${area.scrollHeight}px`;
  }
}

// Rendering a large document takes long enough to swallow keystrokes, so while
// such a document is being typed into, the preview follows once typing pauses.
export const LARGE_DOCUMENT_CHARS = 200_000;
const TYPING_PAUSE_MS = 300;

function useSettledText(text: string, typing: boolean, documentPath: string): string {
  const [settled, setSettled] = useState({ text, documentPath });
  const follow = !typing || text.length < LARGE_DOCUMENT_CHARS || settled.documentPath !== documentPath;
  useEffect(() => {
    if (follow) {
      setSettled({ text, documentPath });
      return;
    }
    const timer = setTimeout(() => setSettled({ text, documentPath }), TYPING_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [text, documentPath, follow]);
  return follow ? text : settled.text;
}

export function MarkdownView({ text, themeId, editing, viewMode, onEdit, currentFilePath, workspaceDir = '', onOpenDocument }: MarkdownViewProps) {
  const textarea = useRef<HTMLTextAreaElement>(null);
  const leftPane = useRef<HTMLDivElement>(null);
  const rightPane = useRef<HTMLDivElement>(null);
  const singlePane = useRef<HTMLDivElement>(null);
  const panes = useCallback(
    () => [leftPane.current, rightPane.current, singlePane.current].filter((pane): pane is HTMLDivElement => pane !== null),
    [],
  );
  const reading = useReadingPosition(viewMode, currentFilePath, panes);
  const syncScheduled = useRef(false);
  const renderedText = useSettledText(text, viewMode === 'split', currentFilePath);
  // Blocks rendered once are kept while the view stays, so switching modes renders nothing again.
  const blockCache = useRef(new BlockCache()).current;

  useEffect(() => {
    if (editing) textarea.current?.focus();
  }, [editing]);

  const fittedLength = useRef<number | null>(null);
  useLayoutEffect(() => {
    const area = textarea.current;
    if (!area) {
      fittedLength.current = null;
      return;
    }
    const shrunk = fittedLength.current !== null && text.length < fittedLength.current;
    fittedLength.current = text.length;
    if (!shrunk || text.length < LARGE_DOCUMENT_CHARS) {
      fitTextareaToText(area, shrunk);
      return;
    }
    // Measuring a large text from zero height costs a second layout of all of
    // it, so while it is being shortened the measurement waits for a pause;
    // meanwhile the text area is only too tall, with blank space below the text.
    const timer = setTimeout(() => fitTextareaToText(area, true), TYPING_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [text, editing, viewMode]);

  // A narrower or wider pane wraps the lines anew.
  useEffect(() => {
    const area = textarea.current;
    const pane = area?.parentElement;
    if (!area || !pane || typeof ResizeObserver === 'undefined') return;
    let width = pane.clientWidth;
    const observer = new ResizeObserver(() => {
      if (pane.clientWidth === width) return;
      width = pane.clientWidth;
      fitTextareaToText(area, true);
    });
    observer.observe(pane);
    return () => observer.disconnect();
  }, [editing, viewMode]);

  const syncFrom = useCallback((source: 'left' | 'right') => {
    if (syncScheduled.current) return;
    const from = source === 'left' ? leftPane.current : rightPane.current;
    const to = source === 'left' ? rightPane.current : leftPane.current;
    if (!from || !to) return;
    syncScheduled.current = true;
    requestAnimationFrame(() => {
      const range = to.scrollHeight - to.clientHeight || 1;
      to.scrollTop = scrollRatio(from) * range;
      // The echo of the programmatic scroll lands before the flag clears.
      requestAnimationFrame(() => {
        syncScheduled.current = false;
      });
    });
  }, []);

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLTextAreaElement>) => {
      const area = event.currentTarget;
      const edit = editForKey(area.value, area.selectionStart, area.selectionEnd, {
        key: event.key,
        mod: event.ctrlKey || event.metaKey,
        shift: event.shiftKey,
      });
      if (!edit) return;
      event.preventDefault();
      if (edit.text !== area.value) onEdit(edit.text);
      restoreSelection(area, edit.selectionStart, edit.selectionEnd);
    },
    [onEdit],
  );

  const onPaste = useCallback(
    (event: ClipboardEvent<HTMLTextAreaElement>) => {
      const items = Array.from(event.clipboardData?.items ?? []);
      const image = items.find((item) => item.type.startsWith('image/'));
      if (!image) return;
      event.preventDefault();
      if (!currentFilePath) return;
      const file = image.getAsFile();
      if (!file) return;
      const area = event.currentTarget;
      const { path, name } = pastedImagePath(currentFilePath, image.type, Date.now());
      void (async () => {
        try {
          const bytes = new Uint8Array(await file.arrayBuffer());
          await writeFile(path, Array.from(bytes));
          const link = `![](${name})`;
          const start = area.selectionStart;
          const end = area.selectionEnd;
          const value = area.value;
          onEdit(value.slice(0, start) + link + value.slice(end));
          restoreSelection(area, start + link.length, start + link.length);
        } catch (error) {
          console.error('Paste image failed:', error);
        }
      })();
    },
    [currentFilePath, onEdit],
  );

  const editor = (
    <textarea
      ref={textarea}
      value={text}
      spellCheck={false}
      style={textareaStyle}
      onChange={(event) => onEdit(event.target.value)}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
      aria-label="Markdown"
    />
  );
  const article = (
    <MarkdownArticle
      text={renderedText}
      themeId={themeId}
      documentPath={currentFilePath}
      cache={blockCache}
      onComplete={reading.onArticleComplete}
      onClick={(event) => handleDocumentLinkClick(event, { documentPath: currentFilePath, workspaceDir, onOpenDocument })}
    />
  );

  return (
    <div className="flex min-h-0 flex-1 flex-col" style={{ animation: 'velsor-fade-in 0.15s ease' }}>
      {editing && <MarkdownToolbar textareaRef={textarea} onEdit={onEdit} currentFilePath={currentFilePath} />}
      {viewMode === 'split' ? (
        <div className="flex min-h-0 flex-1 flex-row">
          <div
            ref={leftPane}
            className="min-w-0 flex-1 overflow-y-auto"
            style={{ ...paneStyle, borderRight: '1px solid var(--border)' }}
            onScroll={(event: UIEvent<HTMLDivElement>) => {
              reading.onPaneScroll(event.currentTarget);
              syncFrom('left');
            }}
          >
            {editor}
          </div>
          <div
            ref={rightPane}
            className="min-w-0 flex-1 overflow-y-auto"
            style={paneStyle}
            onScroll={(event) => {
              reading.onPaneScroll(event.currentTarget);
              syncFrom('right');
            }}
          >
            {article}
          </div>
        </div>
      ) : (
        <div ref={singlePane} className="min-h-0 flex-1 overflow-y-auto" style={paneStyle} onScroll={(event) => reading.onPaneScroll(event.currentTarget)}>
          {editing ? editor : article}
        </div>
      )}
    </div>
  );
}
