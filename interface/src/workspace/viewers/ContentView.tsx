// Fills the main area with the view that fits the open document's content.
// The PDF, Word and spreadsheet viewers are separate chunks fetched on first use.
import { lazy, Suspense, useCallback, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useLanguage } from '../../shell/i18n';
import type { DocumentContent } from '../kinds';
import type { TextOrigin } from '../editor';
import { HtmlView, MarkdownView, formatMarkdown, type ViewMode } from '../views';
import { CodeView } from './CodeView';
import { ImageView } from './ImageView';
import { TextView } from './TextView';
import { ViewerErrorBoundary } from './ViewerErrorBoundary';
import './viewers.css';
import { useDismiss, useKeepInWindow } from '../../ui/useDismiss';
import { useMenuKeys } from '../../ui/useMenuKeys';

const PdfViewer = lazy(() => import('./PdfViewer'));
const DocxViewer = lazy(() => import('./DocxViewer'));
const ExcelViewer = lazy(() => import('./ExcelViewer'));

export type ExportFormat = 'PDF' | 'DOCX' | 'HTML' | 'PPTX';

export const EXPORT_FORMATS: readonly ExportFormat[] = ['PDF', 'DOCX', 'HTML', 'PPTX'];

/** The {fmt} text of an export entry: "Word" for DOCX, "PPT" for PPTX. */
export function exportFormatLabel(format: ExportFormat): string {
  return format === 'DOCX' ? 'Word' : format === 'PPTX' ? 'PPT' : format;
}

export interface ContentViewProps {
  content: DocumentContent;
  themeId: string;
  editing: boolean;
  viewMode: ViewMode;
  /** A new text: the editors' reports, or an edit from outside them ("Format Markdown"). */
  onEdit: (text: string, origin?: TextOrigin) => void;
  onExport?: (format: ExportFormat) => void;
  onToggleEdit?: () => void;
  canExport: boolean;
  canEdit: boolean;
  isReadOnly: boolean;
  /** The text is the document's start; the rest is still arriving. */
  partial?: boolean;
  currentFilePath: string;
  /** The workspace folder; a document's relative links to files inside it open them. */
  workspaceDir?: string;
  onOpenDocument?: (path: string) => void;
}

function Loading() {
  const { t } = useLanguage();
  return <div className="viewer-loading">{t('settings.loading')}</div>;
}

function ChosenView({ content, themeId, editing, viewMode, onEdit, currentFilePath, workspaceDir, onOpenDocument, partial }: ContentViewProps) {
  switch (content.type) {
    case 'markdown':
      return (
        <MarkdownView text={content.text} partial={partial} themeId={themeId} editing={editing} viewMode={viewMode} onEdit={onEdit}
          currentFilePath={currentFilePath} workspaceDir={workspaceDir} onOpenDocument={onOpenDocument} />
      );
    case 'text':
      return <TextView text={content.text} editing={editing} onEdit={onEdit} />;
    case 'code':
      return <CodeView text={content.text} language={content.language} editing={editing} onEdit={onEdit} />;
    case 'html':
      return editing ? <CodeView text={content.text} language="html" editing onEdit={onEdit} /> : <HtmlView html={content.text} documentPath={currentFilePath} />;
    case 'image':
      return <ImageView src={content.src} />;
    case 'pdf':
      return <PdfViewer src={content.src} data={content.data} />;
    case 'docx':
      return <DocxViewer html={content.html} />;
    case 'xlsx':
      return <ExcelViewer sheets={content.sheets} />;
  }
}

interface MenuPosition {
  x: number;
  y: number;
  /** The record the menu was opened on; a menu never outlives it. */
  content: DocumentContent;
}

type MenuEntry = 'separator' | { label: string; action: () => void };

function ContextMenu({ position, entries, onClose }: { position: MenuPosition; entries: MenuEntry[]; onClose: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  useDismiss(menu, onClose);
  useKeepInWindow(menu, position.x, position.y);
  const onKeyDown = useMenuKeys(menu, true);

  return (
    <div ref={menu} className="ctx-menu" role="menu" style={{ position: 'fixed', left: position.x, top: position.y }} onKeyDown={onKeyDown}>
      {entries.map((entry, index) =>
        entry === 'separator' ? (
          <div key={`sep-${index}`} className="ctx-menu-sep" />
        ) : (
          <button
            key={entry.label}
            type="button"
            role="menuitem"
            className="ctx-menu-item"
            onClick={() => {
              onClose();
              entry.action();
            }}
          >
            {entry.label}
          </button>
        ),
      )}
    </div>
  );
}

export function ContentView(props: ContentViewProps) {
  const { t } = useLanguage();
  const { content, editing, canEdit, canExport, onToggleEdit, onExport, onEdit } = props;
  const [menuAt, setMenuAt] = useState<MenuPosition | null>(null);

  const entries: MenuEntry[] = [];
  if (canEdit && onToggleEdit) entries.push({ label: t('content.switchToEdit'), action: onToggleEdit });
  if (content.type === 'markdown') {
    const text = content.text;
    entries.push({ label: t('content.formatMd'), action: () => onEdit(formatMarkdown(text), 'outside') });
  }
  if (canEdit || canExport) entries.push('separator');
  if (canExport && onExport) {
    for (const format of EXPORT_FORMATS) {
      entries.push({ label: t('content.exportAs', { fmt: exportFormatLabel(format) }), action: () => onExport(format) });
    }
  }

  const onContextMenu = (event: ReactMouseEvent) => {
    if (editing) return;
    event.preventDefault();
    if (entries.some((entry) => entry !== 'separator')) setMenuAt({ x: event.clientX, y: event.clientY, content });
  };

  const closeMenu = useCallback(() => setMenuAt(null), []);

  // A view stays in place when another document of its kind replaces the
  // shown one; the new document still starts at its top.
  const root = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    root.current?.querySelectorAll<HTMLElement>('.viewer-scroll').forEach((pane) => {
      pane.scrollTop = 0;
      pane.scrollLeft = 0;
    });
  }, [props.currentFilePath]);

  return (
    <div ref={root} className="content-view" onContextMenu={onContextMenu} data-testid="content-view">
      <ViewerErrorBoundary content={content}>
        <Suspense fallback={<Loading />}>
          <ChosenView {...props} />
        </Suspense>
      </ViewerErrorBoundary>
      {menuAt && menuAt.content === content && !editing && (
        <ContextMenu position={menuAt} entries={entries} onClose={closeMenu} />
      )}
    </div>
  );
}
