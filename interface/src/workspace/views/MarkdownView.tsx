// The Markdown reader and editor: rendered article, text area, or both side by
// side with synchronised scrolling. It keeps no document state: every change
// leaves through onEdit and comes back as text.
import { useCallback, useEffect, useRef, useState, type UIEvent } from 'react';
import { BlockCache, MarkdownArticle } from '../render';
import { MarkdownToolbar } from '../editor/MarkdownToolbar';
import type { TextEditorHandle } from '../editor/editorHandle';
import { LazyMarkdownEditor as MarkdownEditor } from '../editor/lazyEditors';
import { anchorTarget, handleDocumentLinkClick } from './documentLinks';
import { useReadingPosition } from './readingPosition';

export type ViewMode = 'preview' | 'edit' | 'split';

export interface MarkdownViewProps {
  text: string;
  /** The text is the document's start; the rest is still arriving. */
  partial?: boolean;
  themeId: string;
  editing: boolean;
  viewMode: ViewMode;
  onEdit: (text: string) => void;
  currentFilePath: string;
  /** The workspace folder; relative links to files inside it open them. */
  workspaceDir?: string;
  onOpenDocument?: (path: string) => void;
}

// A pane's size comes from the layout around it, never from its content: so
// said, a key typed into the editor beside a long article does not make the
// engine lay the article out again to size the row.
const paneStyle: React.CSSProperties = { padding: '40px 40px 60px', contain: 'strict' };

function scrollRatio(element: HTMLElement): number {
  const range = element.scrollHeight - element.clientHeight || 1;
  return element.scrollTop / range;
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

export function MarkdownView({ text, partial = false, themeId, editing, viewMode, onEdit, currentFilePath, workspaceDir = '', onOpenDocument }: MarkdownViewProps) {
  const editorHandle = useRef<TextEditorHandle | null>(null);
  const editorPane = useRef<HTMLDivElement>(null);
  const articlePane = useRef<HTMLDivElement>(null);
  const panes = useCallback(() => [editorPane.current, articlePane.current].filter((pane): pane is HTMLDivElement => pane !== null), []);
  const renderedText = useSettledText(text, viewMode === 'split', currentFilePath);
  const reading = useReadingPosition(viewMode, currentFilePath, panes, renderedText);
  const syncScheduled = useRef(false);
  // Blocks rendered once are kept while the view stays, so switching modes renders nothing again.
  const blockCache = useRef(new BlockCache()).current;

  const syncFrom = useCallback((source: 'editor' | 'article') => {
    if (syncScheduled.current) return;
    const from = source === 'editor' ? editorPane.current : articlePane.current;
    const to = source === 'editor' ? articlePane.current : editorPane.current;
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

  /** A link to another document, perhaps to one of its headings: shown from there once it is open. */
  const openLinked = (path: string, anchor: string) => {
    if (anchor) {
      reading.aimAt(path, (shown) => {
        const article = shown.map((pane) => pane.querySelector('article.md-body')).find((found) => found !== null);
        return article ? anchorTarget(article, anchor) : null;
      });
    }
    onOpenDocument?.(path);
  };

  const editor = <MarkdownEditor text={text} onEdit={onEdit} currentFilePath={currentFilePath} handleRef={editorHandle} />;
  const article = (
    <MarkdownArticle
      text={renderedText}
      partial={partial}
      themeId={themeId}
      documentPath={currentFilePath}
      cache={blockCache}
      onComplete={reading.onArticleComplete}
      onClick={(event) => handleDocumentLinkClick(event, { documentPath: currentFilePath, workspaceDir, onOpenDocument: openLinked })}
    />
  );

  const split = viewMode === 'split';
  // The panes stay where they are across a switch: the pane kept (the
  // article from split view to reading, the editor from editing to split
  // view) is neither built nor filled again, which for a long document takes
  // seconds, mostly the engine styling every block anew.
  return (
    <div className="flex min-h-0 flex-1 flex-col" style={{ animation: 'velsor-fade-in 0.15s ease' }}>
      {editing && <MarkdownToolbar editorRef={editorHandle} currentFilePath={currentFilePath} />}
      <div className="flex min-h-0 flex-1 flex-row">
        {(split || editing) && (
          <div
            ref={editorPane}
            className="min-w-0 flex-1 overflow-y-auto"
            style={split ? { ...paneStyle, borderRight: '1px solid var(--border)' } : paneStyle}
            onScroll={(event: UIEvent<HTMLDivElement>) => {
              // Our own placing of both panes needs no following.
              if (reading.onPaneScroll(event.currentTarget) && split) syncFrom('editor');
            }}
          >
            {editor}
          </div>
        )}
        {(split || !editing) && (
          <div
            ref={articlePane}
            className="min-w-0 flex-1 overflow-y-auto"
            style={paneStyle}
            onScroll={(event: UIEvent<HTMLDivElement>) => {
              if (reading.onPaneScroll(event.currentTarget) && split) syncFrom('article');
            }}
          >
            {article}
          </div>
        )}
      </div>
    </div>
  );
}
