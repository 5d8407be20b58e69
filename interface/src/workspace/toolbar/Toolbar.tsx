// The fixed bar across the top: wordmark, where the user is, and the
// workspace's buttons. All state and handlers come from the application root.
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { menuButtonAttributes } from '../../ui/menuButton';
import { useDismiss } from '../../ui/useDismiss';
import { useMenuKeys } from '../../ui/useMenuKeys';
import { useLanguage } from '../../shell/i18n';
import { splitExtension } from '../kinds';
import { breadcrumb, documentFolder, exportLabel } from './breadcrumb';
import { FileSearchPopover } from './FileSearchPopover';
import { ChevronDownIcon, GearIcon, OpenIcon, PenIcon, SidebarIcon, SparkIcon, SplitIcon, TerminalIcon } from './icons';

export const EXPORT_MENU_FORMATS = ['PDF', 'DOCX', 'HTML', 'PPTX'] as const;
export type ToolbarExportFormat = (typeof EXPORT_MENU_FORMATS)[number];

export interface ToolbarProps {
  themeId?: string;
  currentFile: string;
  currentFilePath: string;
  currentDir: string;
  hasUnsavedChanges: boolean;
  isReadOnly: boolean;
  isViewingHistory: boolean;
  isEditing: boolean;
  viewMode: 'preview' | 'edit' | 'split';
  /** Whether split view fits the document's room; where it does not, the editor's next mode is the reading view. */
  splitFits?: boolean;
  loading: boolean;
  devMode: boolean;
  aiPanelOpen?: boolean;
  onToggleSidebar: () => void;
  onOpenFile: () => void;
  onOpenFilePath: (path: string) => void;
  onNavigateDir: (path: string) => void;
  onToggleEdit: () => void;
  onBackToLatest: () => void;
  onExport: (format: ToolbarExportFormat) => void;
  onToggleAI?: () => void;
  onToggleDevMode: () => void;
  onOpenSettings?: () => void;
}

interface ButtonProps {
  onClick: () => void;
  accent?: boolean;
  active?: boolean;
  disabled?: boolean;
  title: string;
  label: string;
  children: ReactNode;
  testId?: string;
  /** Set for a button that opens a menu: whether the menu is open. */
  menuOpen?: boolean;
}

export function ToolbarButton({ onClick, accent, active, disabled, title, label, children, testId, menuOpen }: ButtonProps) {
  const classes = ['toolbar-btn'];
  if (accent) classes.push('toolbar-btn-accent');
  else if (active) classes.push('toolbar-btn-active');
  return (
    <button
      type="button"
      className={classes.join(' ')}
      {...(menuOpen === undefined ? { title } : menuButtonAttributes(menuOpen, title))}
      aria-label={label}
      aria-disabled={disabled || undefined}
      data-testid={testId}
      onClick={() => {
        if (!disabled) onClick();
      }}
      style={disabled ? { opacity: 0.35, cursor: 'not-allowed' } : undefined}
    >
      {children}
    </button>
  );
}

const MODE_TEXTS = {
  preview: { title: 'toolbar.editMode', label: 'toolbar.edit' },
  edit: { title: 'toolbar.splitView', label: 'toolbar.split' },
  split: { title: 'toolbar.previewMode', label: 'toolbar.read' },
} as const;

export function Toolbar(props: ToolbarProps) {
  const { t } = useLanguage();
  const [exportOpen, setExportOpen] = useState(false);
  const exportBox = useRef<HTMLDivElement>(null);
  const noWorkspace = !props.currentDir;
  const needWorkspace = t('toolbar.needWorkspace');

  const closeExport = useCallback(() => setExportOpen(false), []);
  useDismiss(exportBox, closeExport, exportOpen);
  const exportKeys = useMenuKeys(exportBox, true, exportOpen);

  const mode = MODE_TEXTS[props.viewMode === 'edit' && props.splitFits === false ? 'split' : props.viewMode];
  // A document that cannot be edited says why rather than ignoring the press.
  const cannotEdit = props.isViewingHistory
    ? t('toolbar.cannotEditHistory')
    : props.isReadOnly && props.currentFile
      ? t('toolbar.cannotEditReadOnly')
      : '';

  return (
    <header className="toolbar" role="banner">
      <div className="toolbar-logo">
        <span className="toolbar-logo-mark" aria-hidden />
        <span className="toolbar-logo-text">
          <span>Vel</span>
          <span style={{ color: 'var(--color-accent)' }}>sor</span>
        </span>
      </div>
      <span className="toolbar-divider" aria-hidden />
      <nav className="toolbar-crumbs" aria-label="Breadcrumb">
        {breadcrumb(documentFolder(props.currentFilePath, props.currentDir)).map((crumb) => (
          <span key={crumb.target} className="toolbar-crumb">
            <button type="button" className="toolbar-breadcrumb" title={crumb.target} onClick={() => props.onNavigateDir(crumb.target)}>
              {crumb.label}
            </button>
            <span style={{ opacity: 0.4 }}>/</span>
          </span>
        ))}
      </nav>
      {props.currentFile && (
        <span className="toolbar-filename" title={props.currentFilePath} data-testid="toolbar-filename">
          <span className="toolbar-filename-stem">{splitExtension(props.currentFile)[0]}</span>
          <span>{splitExtension(props.currentFile)[1]}</span>
          {props.hasUnsavedChanges && <span style={{ color: 'var(--color-accent)' }}> *</span>}
        </span>
      )}
      {props.isReadOnly && props.currentFile && <span className="toolbar-badge">{t('toolbar.readOnly')}</span>}
      {props.isViewingHistory && (
        <button type="button" className="toolbar-back-latest" onClick={props.onBackToLatest}>
          {t('toolbar.backToLatest')}
        </button>
      )}
      <span style={{ flex: 1 }} />
      {props.loading && <span className="velsor-spinner" style={{ width: 16, height: 16 }} aria-hidden data-testid="toolbar-spinner" />}
      <ToolbarButton onClick={props.onToggleSidebar} title={t('toolbar.toggleSidebar')} label={t('toolbar.toggleSidebar')}>
        <SidebarIcon />
      </ToolbarButton>
      <ToolbarButton onClick={props.onOpenFile} title={t('toolbar.open')} label={t('toolbar.open.label')}>
        <OpenIcon />
        <span className="toolbar-btn-label">{t('toolbar.open.label')}</span>
      </ToolbarButton>
      {!noWorkspace && <FileSearchPopover currentDir={props.currentDir} onOpenFile={props.onOpenFilePath} onOpenDir={props.onNavigateDir} />}
      <ToolbarButton
        onClick={props.onToggleEdit}
        active={props.isEditing}
        disabled={noWorkspace || !!cannotEdit}
        title={noWorkspace ? needWorkspace : cannotEdit || t(mode.title)}
        // The name says what a press does, as the tooltip does: it follows the mode.
        label={t(mode.title)}
        testId="toolbar-mode"
      >
        {props.viewMode === 'split' ? <SplitIcon /> : <PenIcon />}
        <span className="toolbar-btn-label">{t(mode.label)}</span>
      </ToolbarButton>
      <div ref={exportBox} style={{ position: 'relative' }}>
        <ToolbarButton
          onClick={() => setExportOpen((value) => !value)}
          accent
          disabled={noWorkspace}
          menuOpen={exportOpen}
          title={noWorkspace ? needWorkspace : t('toolbar.export')}
          label={t('toolbar.export')}
        >
          <span className="toolbar-btn-label">{t('toolbar.export')}</span>
          <ChevronDownIcon open={exportOpen} />
        </ToolbarButton>
        {exportOpen && (
          <div className="toolbar-popover" style={{ minWidth: 200 }} role="menu" onKeyDown={exportKeys}>
            {EXPORT_MENU_FORMATS.map((format) => (
              <button
                key={format}
                type="button"
                role="menuitem"
                className="toolbar-export-item"
                onClick={() => {
                  setExportOpen(false);
                  props.onExport(format);
                }}
              >
                <span className="toolbar-export-badge">{format}</span>
                {t('toolbar.exportAs', { fmt: exportLabel(format) })}
              </button>
            ))}
          </div>
        )}
      </div>
      {props.onToggleAI && (
        <ToolbarButton
          onClick={props.onToggleAI}
          active={props.aiPanelOpen}
          disabled={noWorkspace}
          title={noWorkspace ? needWorkspace : t('toolbar.ai')}
          label={t('toolbar.ai')}
        >
          <SparkIcon />
          <span className="toolbar-btn-label">AI</span>
        </ToolbarButton>
      )}
      <ToolbarButton
        onClick={props.onToggleDevMode}
        active={props.devMode}
        disabled={noWorkspace}
        title={noWorkspace ? needWorkspace : t('toolbar.devMode')}
        label={t('toolbar.devMode')}
      >
        <TerminalIcon />
      </ToolbarButton>
      {props.onOpenSettings && (
        <ToolbarButton onClick={props.onOpenSettings} title={t('toolbar.settings')} label={t('toolbar.settings')}>
          <GearIcon />
        </ToolbarButton>
      )}
    </header>
  );
}
