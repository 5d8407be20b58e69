// The visible half of the application root: the window's layout, which
// panels and dialogs are shown, the native menu's actions, the keyboard
// shortcuts, file drops and the narrow-room rule.
import { Suspense, lazy, useCallback, useEffect, useRef, useState, type ComponentType, type LazyExoticComponent } from 'react';
import { onMenuAction } from '../../shell/commands';
import { OWN_KEYS_ATTRIBUTE, keyForPageShortcuts } from '../../shell/keyRouting';
import { shortcutMayAct } from '../../shell/openThings';
import { useLanguage } from '../../shell/i18n';
import { DevConsole } from '../../shell/devConsole';
import { usePaintedSinceMount } from '../../shell/nextPaint';
import { EditorDiskRevision, EditorDocumentKey, EditorTextRevision } from '../editor/documentContexts';
import { flushEditorChanges } from '../editor/changeReports';
import { runHistoryCommand } from '../editor/activeEditor';
import { Toolbar } from '../toolbar';
import { focusDocument, focusDocumentIfLost } from '../find/documentFocus';
import { WelcomeScreen } from '../welcome';
import { ExternalChangeDialog, NewEntryDialog, ToastStack, UpdateQuestion, setLostFocusHome, type ShowToast, type Toast } from '../../ui';
import { useModal } from '../../ui/useModal';
import { isThemeId, type ThemeId } from '../theme';
import { useExportStarter } from '../export/useExportStarter';
import { isExportFormat, type ExportFormat } from '../export/formats';
import { contentText } from '../kinds';
import type { DocumentSession } from '../session/useDocumentSession';
import { EncodingNotice } from '../session/EncodingNotice';
import { ConflictNotice } from '../session/ConflictNotice';
import { useMcpSettings } from '../../mcp/useMcpSettings';
import { ShellConfirmDialog } from '../../ai/panel/ShellConfirmDialog';
import { isMenuAction, matchShortcut, viewModeForRoom, type MenuAction, type ShortcutAction } from './shortcuts';
import './workspace.css';

// The terminal (xterm.js and its styles) loads when developer mode first shows
// it, not with the first screen.
const TerminalPanel = lazy(() => import('../../terminal/TerminalPanel').then((m) => ({ default: m.TerminalPanel })));

// What the welcome screen does not show loads once it has been painted, or
// when opened before that: the first screen's script is parsed and run before
// anything is painted. `preloadAfterFirstScreen` fetches all of it.
const laterLoads: Array<() => Promise<unknown>> = [];
function loadedLater<T extends ComponentType<any>>(load: () => Promise<T>): LazyExoticComponent<T> {
  laterLoads.push(load);
  return lazy(() => load().then((component) => ({ default: component })));
}
// The document views bring markdown-it, DOMPurify and highlight.js; they come first.
const ContentView = loadedLater(() => import('../viewers/ContentView').then((m) => m.ContentView));
// The file tree, the dialogs and the panels were a seventh of the first screen's script.
const FileTree = loadedLater(() => import('../tree/FileTree').then((m) => m.FileTree));
const SettingsDialog = loadedLater(() => import('../settings/SettingsDialog').then((m) => m.SettingsDialog));
const McpSettingsTab = loadedLater(() => import('../../mcp/McpSettingsTab').then((m) => m.McpSettingsTab));
const ProvidersTab = loadedLater(() => import('../../terminal/ProvidersTab').then((m) => m.ProvidersTab));
const GitPanel = loadedLater(() => import('../../git/GitPanel').then((m) => m.GitPanel));
const VersionTimeline = loadedLater(() => import('../timeline/VersionTimeline').then((m) => m.VersionTimeline));
const AboutDialog = loadedLater(() => import('./AboutDialog').then((m) => m.AboutDialog));

/**
 * What an export shows while it renders: its progress and Cancel, over the
 * whole window. It holds keys and clicks as a dialog does (the document it
 * renders must not change under it); Escape cancels.
 */
function ExportVeil({ progress, onCancel, cancelText }: { progress: string; onCancel: () => void; cancelText: string }) {
  const panel = useRef<HTMLDivElement>(null);
  const { panelProps } = useModal(panel, onCancel);
  return (
    <div ref={panel} {...panelProps} aria-label={progress} className="workspace-loading workspace-export-veil" data-testid="loading-overlay">
      <span className="velsor-spinner" style={{ width: 24, height: 24 }} />
      <span style={{ fontSize: 13, color: 'var(--text-2)' }}>{progress}</span>
      <button type="button" className="toolbar-btn" onClick={onCancel}>
        {cancelText}
      </button>
    </div>
  );
}

/** Once the next rendering is shown, the document takes the focus if it fell to the page's body. */
function focusDocumentOnceShown() {
  requestAnimationFrame(() => focusDocumentIfLost());
}

/** Fetches the document views and the other parts loaded later. */
export function preloadAfterFirstScreen(): void {
  for (const load of laterLoads) void load();
}

// The assistant (its chat, markdown and settings) is built once the first
// screen is painted, or when opened before that.
const AssistantPanel = lazy(() => import('../../ai/panel/AssistantPanel').then((m) => ({ default: m.AssistantPanel })));

// The find bar searches the editors too, so it brings the editor library; it
// loads when first asked for.
const FindBar = lazy(() => import('../find/FindBar').then((m) => ({ default: m.FindBar })));

// The same spinner as while a document loads, so the two run into one.
function DocumentViewsLoading() {
  return (
    <div className="workspace-loading">
      <span className="velsor-spinner" style={{ width: 24, height: 24 }} />
    </div>
  );
}

export interface WorkspaceLayoutProps {
  session: DocumentSession;
  themeId: ThemeId;
  setThemeId: (id: ThemeId) => void;
  toasts: Toast[];
  showToast: ShowToast;
  dismissToast: (id: string) => void;
  sidebarOpen: boolean;
  setSidebarOpen: (open: boolean | ((open: boolean) => boolean)) => void;
  /** Set by the assistant panel while a chat runs. */
  assistantBusy?: React.MutableRefObject<boolean>;
}

export function WorkspaceLayout({ session, themeId, setThemeId, toasts, showToast, dismissToast, sidebarOpen, setSidebarOpen, assistantBusy }: WorkspaceLayoutProps) {
  const { t } = useLanguage();
  const { state, derived } = session;
  const [findBarVisible, setFindBarVisible] = useState(false);
  // Once shown the bar stays mounted, as it was before it loaded lazily.
  const findBarShown = useRef(false);
  if (findBarVisible) findBarShown.current = true;
  const [settingsVisible, setSettingsVisible] = useState(false);
  const mcpSettings = useMcpSettings(settingsVisible, (key, severity, values) => showToast(t(key, values), severity));
  const [aboutVisible, setAboutVisible] = useState(false);
  const [gitPanelVisible, setGitPanelVisible] = useState(false);
  const [aiPanelVisible, setAiPanelVisible] = useState(false);
  const firstScreenPainted = usePaintedSinceMount();
  const [terminalVisible, setTerminalVisible] = useState(true);
  const [newEntryKind, setNewEntryKind] = useState<'file' | 'folder' | null>(null);
  const [dragDepth, setDragDepth] = useState(0);
  const exporter = useExportStarter(showToast, t);

  const startExport = useCallback(
    (format: string) => {
      if (!isExportFormat(format)) return;
      flushEditorChanges();
      const s = session.live.current;
      void exporter.startExport(format as ExportFormat, {
        kind: derived.kind,
        text: contentText(s.content) ?? '',
        themeId,
        pathOrName: s.documentPath || s.documentName || 'document',
      });
    },
    [derived.kind, exporter, session.live, themeId],
  );

  // WebKit under Xvfb paints in software: a spinner turning every frame made
  // it repaint and recomposite the window beneath it for the whole export,
  // several times the cost of drawing the pages themselves.
  useEffect(() => {
    if (!exporter.exporting) return;
    const root = document.documentElement;
    root.setAttribute('data-exporting', '');
    return () => root.removeAttribute('data-exporting');
  }, [exporter.exporting]);

  // A dialog or menu whose opener is gone gives the focus to the document.
  useEffect(() => setLostFocusHome(() => void focusDocument()), []);

  // Whether split view fits the room the document's column has (watched below).
  const [splitFits, setSplitFits] = useState(true);
  const splitFitsNow = useRef(splitFits);
  splitFitsNow.current = splitFits;
  // Leaving the editor for the reading view takes away what had the focus: the document takes it.
  const cycleViewMode = useCallback(() => {
    // Where split view does not fit, the editor's next step is the reading view.
    if (!splitFitsNow.current && session.live.current.viewMode === 'edit') session.setViewMode('preview');
    else session.cycleViewMode();
    focusDocumentOnceShown();
  }, [session]);

  const toggleDevMode = useCallback(() => {
    // Leaving developer mode takes the terminal, and the focus it may hold, away.
    if (document.activeElement?.closest('.terminal-panel')) focusDocumentOnceShown();
    if (session.toggleDevMode()) setTerminalVisible(true);
  }, [session]);

  // Handlers read the latest values through this ref; the listeners below are
  // registered once and always act on the current document.
  const actions = useRef<Record<ShortcutAction | MenuAction, () => void>>(null!);
  actions.current = {
    open: () => void session.openFromDialog(),
    save: () => void session.saveDocument(),
    cycleViewMode: () => cycleViewMode(),
    toggle_edit: () => cycleViewMode(),
    toggleFind: () => setFindBarVisible((visible) => !visible),
    find: () => setFindBarVisible((visible) => !visible),
    quickExportPdf: () => {
      if (session.derived.exportable) startExport('PDF');
      // A Markdown document whose text is still arriving is exportable in a moment.
      else if (session.derived.kind === 'markdown' && session.live.current.partial) showToast(t('toast.exportWhileOpening', { name: session.live.current.documentName }), 'warning');
      else showToast(t('toast.exportNotSupported'), 'warning');
    },
    exitEditing: () => {
      const fromPart = document.activeElement?.closest(`[${OWN_KEYS_ATTRIBUTE}]`);
      session.setViewMode('preview');
      // The editor that had the focus is gone, and Escape from the assistant's
      // chat input returns to the document too: the reading view takes it.
      requestAnimationFrame(() => (fromPart ? focusDocument() : focusDocumentIfLost()));
    },
    toDocument: () => {
      // Out of a part that takes keys first (the assistant's chat input) back to the document.
      if (document.activeElement?.closest(`[${OWN_KEYS_ATTRIBUTE}]`)) focusDocument();
    },
    toggleDevMode,
    dev_mode: toggleDevMode,
    toggleTerminal: () => {
      if (!session.live.current.devMode) return;
      // Hidden, the terminal cannot keep the focus: the document takes it.
      if (terminalVisible && document.activeElement?.closest('.terminal-panel')) focusDocumentOnceShown();
      setTerminalVisible((visible) => !visible);
    },
    // The console keeps its own visibility and answers this key itself.
    toggleDevConsole: () => undefined,
    settings: () => setSettingsVisible(true),
    shortcuts: () => setAboutVisible(true),
    undo: () => void runHistoryCommand('undo'),
    redo: () => void runHistoryCommand('redo'),
  };

  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    void onMenuAction((id) => {
      if (isMenuAction(id)) actions.current[id]();
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // An Escape already taken by something open inside the page (a menu, the find bar) closes only that;
      // one that ends a composition of the input method is the input method's.
      if (event.key === 'Escape' && (event.defaultPrevented || event.isComposing)) return;
      // A terminal's or the assistant's own key, or one behind a dialog: the
      // window's menu still gets it when the page leaves it alone.
      if (!keyForPageShortcuts(event)) return;
      const editing = session.live.current.viewMode !== 'preview';
      const shortcut = matchShortcut(event, editing);
      if (!shortcut) return;
      if (shortcut.preventDefault) event.preventDefault();
      if (!shortcutMayAct()) return;
      actions.current[shortcut.action]();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [session.live]);

  // The room the document's column has, judged whenever it changes (the
  // window, the sidebar or the assistant panel).
  const [column, setColumn] = useState<HTMLElement | null>(null);
  useEffect(() => {
    if (!column) return;
    const watch = new ResizeObserver(() => setSplitFits(viewModeForRoom('split', column.clientWidth) === 'split'));
    watch.observe(column);
    return () => watch.disconnect();
  }, [column]);
  useEffect(() => {
    if (!splitFits && state.viewMode === 'split') session.setViewMode('edit');
  }, [splitFits, state.viewMode, session]);

  useEffect(() => {
    const enter = (event: DragEvent) => {
      event.preventDefault();
      setDragDepth((depth) => depth + 1);
    };
    const leave = () => setDragDepth((depth) => Math.max(0, depth - 1));
    const over = (event: DragEvent) => event.preventDefault();
    const drop = (event: DragEvent) => {
      event.preventDefault();
      setDragDepth(0);
      const file = event.dataTransfer?.files?.[0];
      if (file) void session.openDroppedFile(file);
    };
    document.addEventListener('dragenter', enter);
    document.addEventListener('dragleave', leave);
    document.addEventListener('dragover', over);
    document.addEventListener('drop', drop);
    return () => {
      document.removeEventListener('dragenter', enter);
      document.removeEventListener('dragleave', leave);
      document.removeEventListener('dragover', over);
      document.removeEventListener('drop', drop);
    };
  }, [session]);

  // A dropped file has no path but is an open document all the same: it is shown.
  const showWelcome = !state.workspace && !state.documentPath && !state.documentName;
  const loading = state.loading || exporter.exporting;

  const timeline = (() => {
    if (derived.kind === 'html' && !derived.editing) return null;
    if (derived.snapshotable) {
      return (
        <Suspense fallback={null}>
          <VersionTimeline open snapshots={state.snapshots} activeSnapshotId={state.selectedSnapshot} onSelectSnapshot={(id) => void session.selectSnapshot(id)} />
        </Suspense>
      );
    }
    return <div className="workspace-timeline-unsupported">{t('timeline.notSupported')}</div>;
  })();

  return (
    <>
      <UpdateQuestion />
      <Toolbar
        themeId={themeId}
        onToggleSidebar={() => setSidebarOpen((open) => !open)}
        currentFile={state.documentName}
        currentDir={state.workspace}
        currentFilePath={state.documentPath}
        onExport={startExport}
        onNavigateDir={session.openFolder}
        isViewingHistory={derived.viewingHistory}
        onBackToLatest={() => void session.selectSnapshot(null)}
        isEditing={derived.editing}
        viewMode={state.viewMode}
        splitFits={splitFits}
        onToggleEdit={cycleViewMode}
        hasUnsavedChanges={state.dirty}
        onOpenFile={() => void session.openFromDialog()}
        onOpenFilePath={(path) => void session.openDocument(path)}
        // A document whose rest is still arriving is not read-only, only not yet editable.
        isReadOnly={state.readOnly || (!derived.editable && !state.partial)}
        loading={loading || state.partial}
        devMode={state.devMode}
        onToggleDevMode={toggleDevMode}
        onOpenSettings={() => setSettingsVisible(true)}
        aiPanelOpen={aiPanelVisible}
        onToggleAI={() => setAiPanelVisible((open) => !open)}
      />
      <main className="workspace-main">
        {showWelcome ? (
          <WelcomeScreen recentDirs={state.recentFolders} onOpenDir={session.openFolder} onOpen={() => void session.openFromDialog()} />
        ) : (
          <>
            <aside
              className="workspace-sidebar"
              inert={!sidebarOpen}
              style={{ width: sidebarOpen ? 220 : 0, minWidth: sidebarOpen ? 220 : 0, borderRight: sidebarOpen ? '1px solid var(--border)' : 'none' }}
            >
              <Suspense fallback={null}>
                <FileTree
                  open={sidebarOpen}
                  currentFile={state.documentName}
                  currentFilePath={state.documentPath}
                  files={state.rootEntries}
                  folderChange={state.folderChange}
                  currentDir={state.workspace}
                  isGitRepo={state.gitIsRepo}
                  gitBranch={state.gitBranch}
                  gitChangedCount={state.gitChangedCount}
                  onSelectFile={(path) => void session.openDocument(path)}
                  onNewFile={() => state.workspace && setNewEntryKind('file')}
                  onNewFolder={() => state.workspace && setNewEntryKind('folder')}
                  onRename={(path, name) => void session.renameEntry(path, name)}
                  onDelete={(path) => void session.trashEntry(path)}
                  onCopyPath={(path) => void session.copyEntryPath(path)}
                  onOpenGitPanel={() => setGitPanelVisible(true)}
                  onSwitchDir={(path) => void session.switchWorkspace(path)}
                  onNameNotUtf8={() => showToast(t('toast.unreadableName'), 'warning')}
                />
              </Suspense>
            </aside>
            <section
              ref={setColumn}
              className="workspace-content"
              data-content-column
              data-terminal-visible={state.devMode && terminalVisible ? 'true' : 'false'}
            >
              {loading && !exporter.exporting && (
                <div className="workspace-loading" data-testid="loading-overlay">
                  <span className="velsor-spinner" style={{ width: 24, height: 24 }} />
                </div>
              )}
              {exporter.exporting && <ExportVeil progress={exporter.progress} onCancel={exporter.cancelExport} cancelText={t('export.cancel')} />}
              {findBarShown.current && (
                <Suspense fallback={null}>
                  <FindBar visible={findBarVisible} onClose={() => setFindBarVisible(false)} />
                </Suspense>
              )}
              {state.conflictDeferred && state.conflictName === null && state.dirty && (
                <ConflictNotice name={state.documentName} t={t} onDecide={session.reopenConflict} />
              )}
              {state.encodingNotice && <EncodingNotice facts={state.encodingNotice} t={t} onSaveConverted={() => void session.saveConverted()} />}
              <div className="workspace-content-view" data-find-fallback>
                <EditorDocumentKey.Provider value={state.docToken}>
                  <EditorTextRevision.Provider value={state.textRevision}>
                    <EditorDiskRevision.Provider value={state.diskRevision}>
                      <Suspense fallback={<DocumentViewsLoading />}>
                        <ContentView
                          content={state.content}
                          themeId={themeId}
                          editing={derived.editing}
                          viewMode={state.viewMode}
                          onEdit={session.editDocument}
                          currentFilePath={state.documentPath}
                          workspaceDir={state.workspace}
                          onOpenDocument={(path) => void session.openDocument(path)}
                          onExport={startExport}
                          onToggleEdit={cycleViewMode}
                          canExport={derived.exportable}
                          canEdit={derived.editable}
                          isReadOnly={state.readOnly}
                          partial={state.partial}
                        />
                      </Suspense>
                    </EditorDiskRevision.Provider>
                  </EditorTextRevision.Provider>
                </EditorDocumentKey.Provider>
              </div>
              {timeline}
              {state.devMode && (
                <Suspense fallback={null}>
                  <TerminalPanel cwd={state.workspace} visible={terminalVisible} onOpenSettings={() => setSettingsVisible(true)} />
                </Suspense>
              )}
            </section>
          </>
        )}
      </main>
      {dragDepth > 0 && <div className="workspace-drop-overlay">{t('toast.dragHint')}</div>}
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <ShellConfirmDialog />
      <DevConsole devMode={state.devMode} />
      {newEntryKind && (
        <NewEntryDialog
          type={newEntryKind}
          onConfirm={(name, template) => {
            setNewEntryKind(null);
            void session.createEntry(newEntryKind, name, template);
          }}
          onCancel={() => setNewEntryKind(null)}
        />
      )}
      {state.conflictName !== null && (
        <ExternalChangeDialog
          fileName={state.conflictName}
          onKeepMine={session.keepMine}
          onAcceptExternal={() => void session.loadExternalVersion()}
          onDismiss={() => void session.dismissConflict()}
        />
      )}
      <Suspense fallback={null}>
        {(firstScreenPainted || settingsVisible) && (
          <SettingsDialog
            visible={settingsVisible}
            onClose={() => setSettingsVisible(false)}
            themeId={themeId}
            onSetTheme={(id) => {
              if (isThemeId(id)) setThemeId(id);
            }}
            onToast={showToast}
            currentDir={state.workspace || null}
            renderMcpTab={() => (
              <Suspense fallback={null}>
                <McpSettingsTab settings={mcpSettings} />
              </Suspense>
            )}
            renderProvidersTab={({ settings }) => (
              <Suspense fallback={null}>
                <ProvidersTab settings={settings} onToast={showToast} />
              </Suspense>
            )}
          />
        )}
      </Suspense>
      <Suspense fallback={null}>{aboutVisible && <AboutDialog onClose={() => setAboutVisible(false)} />}</Suspense>
      <Suspense fallback={null}>
        {(firstScreenPainted || gitPanelVisible) && (
          <GitPanel cwd={state.workspace} visible={gitPanelVisible} onToast={showToast} onClose={() => setGitPanelVisible(false)} />
        )}
      </Suspense>
      {(firstScreenPainted || aiPanelVisible) && (
        <Suspense fallback={null}>
          <AssistantPanel
            visible={aiPanelVisible}
            currentDir={state.workspace}
            onClose={() => setAiPanelVisible(false)}
            onToast={showToast}
            busyRef={assistantBusy}
            onOpenFile={session.openAssistantFile}
          />
        </Suspense>
      )}
    </>
  );
}
