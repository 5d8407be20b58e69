// The terminal strip below the document: tabs of up to four panes, each a shell
// session; providers, colour schemes, session history and fullscreen.
import { useCallback, useEffect, useRef, useState } from 'react';
import { deleteTerminalLog, listTerminalLogs, loadSettings, readTerminalLog } from '../shell/commands';
import { homeDir } from '../shell/platform';
import { readStored, writeStored } from '../shell/storage';
import { useLanguage } from '../shell/i18n';
import type { TerminalLogEntry, TerminalProvider } from '../shell/types';
import { useOutsidePress } from '../workspace/ui/useDismiss';
import { TerminalPane } from './TerminalPane';
import {
  HEIGHT_STORAGE_KEY,
  MAX_PANES,
  MAX_TABS,
  addPane,
  closePane,
  closeTab,
  dragHeight,
  folderLabel,
  makeTab,
  paneSpansRow,
  parseStoredHeight,
  providersFromSettings,
  tabLabel,
  type TerminalTab,
} from './panelModel';
import { SCHEMES, SCHEME_STORAGE_KEY, schemeSwatch, storedScheme } from './schemes';
import './terminal.css';

export interface TerminalPanelProps {
  cwd: string;
  visible: boolean;
  onOpenSettings?: () => void;
  onOpenLog?: (filename: string) => void;
}

type Menu = 'provider' | 'scheme' | 'history' | null;

function readHeight(): number {
  return parseStoredHeight(readStored(HEIGHT_STORAGE_KEY));
}

function startedText(started: string): string {
  if (!started) return '—';
  const date = new Date(started);
  return Number.isNaN(date.getTime()) ? started : date.toLocaleString();
}

export function TerminalPanel({ cwd, visible, onOpenSettings }: TerminalPanelProps) {
  const { t } = useLanguage();
  const [home, setHome] = useState('');
  // New tabs start in the workspace, or in the home folder when none is open.
  const folder = cwd || home;
  const [tabs, setTabs] = useState<TerminalTab[]>(() => (cwd ? [makeTab(cwd, storedScheme())] : []));
  const [active, setActive] = useState(0);
  const [height, setHeight] = useState(readHeight);
  const [fullscreen, setFullscreen] = useState(false);
  const [providers, setProviders] = useState<TerminalProvider[]>([]);
  const [selectedProvider, setSelectedProvider] = useState('');
  const [menu, setMenu] = useState<Menu>(null);
  const [logs, setLogs] = useState<TerminalLogEntry[]>([]);
  const [viewer, setViewer] = useState<{ title: string; text: string } | null>(null);
  const [copied, setCopied] = useState(false);
  const [notice, setNotice] = useState('');
  const toolbarRef = useRef<HTMLDivElement>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const reloadProviders = useCallback((pickDefault: boolean) => {
    loadSettings().then(
      (settings) => {
        const list = providersFromSettings(settings);
        setProviders(list);
        if (pickDefault) setSelectedProvider(list.find((p) => p.isDefault)?.id ?? '');
      },
      () => undefined,
    );
  }, []);

  useEffect(() => reloadProviders(true), [reloadProviders]);
  useEffect(() => {
    if (!cwd) homeDir().then(setHome, () => setHome('/'));
  }, [cwd]);
  useEffect(() => {
    if (tabs.length === 0 && folder) setTabs([makeTab(folder, storedScheme())]);
  }, [tabs.length, folder]);
  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  const closeMenus = useCallback(() => setMenu(null), []);
  useOutsidePress(toolbarRef, closeMenus);

  const openMenu = (which: Exclude<Menu, null>) => {
    if (menu === which) return setMenu(null);
    setMenu(which);
    if (which === 'provider') reloadProviders(false);
    if (which === 'history') listTerminalLogs().then(setLogs, () => undefined);
  };

  const appendTab = (provider?: TerminalProvider) => {
    if (tabs.length >= MAX_TABS || !folder) return;
    setTabs([...tabs, makeTab(folder, storedScheme(), provider)]);
    setActive(tabs.length);
  };

  const chooseProvider = (provider: TerminalProvider | null) => {
    setMenu(null);
    if (!provider) return setSelectedProvider('');
    setSelectedProvider(provider.id);
    if (tabs.length >= MAX_TABS) {
      setNotice(t('terminal.maxTabs'));
      clearTimeout(noticeTimer.current);
      noticeTimer.current = setTimeout(() => setNotice(''), 2500);
      return;
    }
    appendTab(provider);
  };

  const chooseScheme = (id: string) => {
    setTabs(tabs.map((tab, i) => (i === active ? { ...tab, schemeId: id } : tab)));
    // Storage may be unavailable; the tab keeps its scheme all the same.
    writeStored(SCHEME_STORAGE_KEY, id);
    setMenu(null);
  };

  const startDrag = (event: React.MouseEvent) => {
    event.preventDefault();
    const startY = event.clientY;
    const startHeight = height;
    let latest = startHeight;
    const body = document.body.style;
    const saved = { userSelect: body.userSelect, cursor: body.cursor };
    body.userSelect = 'none';
    body.cursor = 'ns-resize';
    const move = (e: MouseEvent) => {
      latest = dragHeight(startHeight, startY, e.clientY, window.innerHeight);
      setHeight(latest);
    };
    const up = () => {
      body.userSelect = saved.userSelect;
      body.cursor = saved.cursor;
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
      writeStored(HEIGHT_STORAGE_KEY, String(Math.round(latest)));
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  };

  const viewLog = (entry: TerminalLogEntry) => {
    setMenu(null);
    readTerminalLog(entry.filename).then((text) => setViewer({ title: folderLabel(entry.cwd), text }), () => undefined);
  };

  const removeLog = (entry: TerminalLogEntry) => {
    deleteTerminalLog(entry.filename).then(
      () => setLogs((list) => list.filter((l) => l.filename !== entry.filename)),
      () => undefined,
    );
  };

  const copyLog = () => {
    if (!viewer) return;
    navigator.clipboard?.writeText(viewer.text).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), 1500);
      },
      () => undefined,
    );
  };

  if (!visible || tabs.length === 0) return null;

  const activeTab = tabs[Math.min(active, tabs.length - 1)];
  const provider = providers.find((p) => p.id === selectedProvider);

  return (
    <div
      className={fullscreen ? 'terminal-panel terminal-panel-fullscreen' : 'terminal-panel'}
      style={fullscreen ? undefined : { height }}
      data-testid="terminal-panel"
    >
      {!fullscreen && <div className="terminal-drag-handle" onMouseDown={startDrag} />}
      <div className="terminal-toolbar" ref={toolbarRef}>
        <div className="terminal-tabs">
          {tabs.map((tab, index) => (
            <div
              key={tab.id}
              className={index === active ? 'terminal-tab terminal-tab-active' : 'terminal-tab'}
              onClick={() => setActive(index)}
              data-tab-id={tab.id}
            >
              <span className="terminal-tab-label">{tabLabel(tab)}</span>
              {tabs.length > 1 && (
                <span
                  className="terminal-tab-close"
                  onClick={(event) => {
                    event.stopPropagation();
                    const next = closeTab(tabs, index, active);
                    setTabs(next.tabs);
                    setActive(next.active);
                  }}
                >
                  ×
                </span>
              )}
            </div>
          ))}
          {tabs.length < MAX_TABS && (
            <button type="button" className="terminal-tool" title={t('terminal.newTab')} onClick={() => appendTab(provider)}>
              +
            </button>
          )}
        </div>
        <div className="terminal-tools">
          <div className="terminal-menu-holder">
            <button type="button" className="terminal-tool terminal-provider-button" title={t('terminal.provider')} onClick={() => openMenu('provider')}>
              {provider ? provider.name : t('terminal.noProvider')} ▾
            </button>
            {menu === 'provider' && (
              <div className="terminal-menu" role="menu">
                <div className={!provider ? 'terminal-menu-item terminal-menu-item-active' : 'terminal-menu-item'} onClick={() => chooseProvider(null)}>
                  {t('providers.none')}
                </div>
                {providers.map((p) => (
                  <div key={p.id} className={p.id === selectedProvider ? 'terminal-menu-item terminal-menu-item-active' : 'terminal-menu-item'} onClick={() => chooseProvider(p)}>
                    {p.name}
                  </div>
                ))}
                {onOpenSettings && (
                  <>
                    <div className="terminal-menu-separator" />
                    <div
                      className="terminal-menu-item"
                      onClick={() => {
                        setMenu(null);
                        onOpenSettings();
                      }}
                    >
                      {t('providers.manage')}
                    </div>
                  </>
                )}
              </div>
            )}
          </div>
          <button
            type="button"
            className={activeTab.panes.length > 1 ? 'terminal-tool terminal-tool-on' : 'terminal-tool'}
            title={t('terminal.split')}
            disabled={activeTab.panes.length >= MAX_PANES}
            style={activeTab.panes.length >= MAX_PANES ? { opacity: 0.3 } : undefined}
            onClick={() => setTabs(tabs.map((tab) => (tab === activeTab ? addPane(tab) : tab)))}
          >
            ⊞
          </button>
          <div className="terminal-menu-holder">
            <button type="button" className="terminal-tool" title={t('terminal.colorScheme')} onClick={() => openMenu('scheme')}>
              ◐
            </button>
            {menu === 'scheme' && (
              <div className="terminal-menu" role="menu">
                {SCHEMES.map((s) => (
                  <div key={s.id} className={s.id === activeTab.schemeId ? 'terminal-menu-item terminal-menu-item-active' : 'terminal-menu-item'} onClick={() => chooseScheme(s.id)}>
                    <span className="terminal-swatch" style={{ background: schemeSwatch(s.id) }} />
                    {s.name}
                  </div>
                ))}
              </div>
            )}
          </div>
          <div className="terminal-menu-holder">
            <button type="button" className="terminal-tool" title={t('terminal.history')} onClick={() => openMenu('history')}>
              ⟲
            </button>
            {menu === 'history' && (
              <div className="terminal-menu terminal-history" role="menu">
                {logs.length === 0 && <div className="terminal-menu-empty">{t('terminal.noLogs')}</div>}
                {logs.slice(0, 20).map((entry) => (
                  <div key={entry.filename} className="terminal-history-entry" data-filename={entry.filename}>
                    <div className="terminal-history-text">
                      <div>
                        {folderLabel(entry.cwd)}
                        {entry.recovered && <span className="terminal-badge">{t('terminal.recovered')}</span>}
                      </div>
                      <div className="terminal-history-meta">
                        {startedText(entry.started)}
                        {entry.provider ? ` · ${entry.provider}` : ''}
                      </div>
                    </div>
                    <button type="button" className="terminal-tool" title={t('terminal.viewLog')} onClick={() => viewLog(entry)}>
                      ☰
                    </button>
                    <button type="button" className="terminal-tool" title={t('terminal.deleteLog')} onClick={() => removeLog(entry)}>
                      ✕
                    </button>
                  </div>
                ))}
              </div>
            )}
          </div>
          <button type="button" className="terminal-tool" title={t('terminal.fullscreen')} onClick={() => setFullscreen(!fullscreen)}>
            ⤢
          </button>
        </div>
      </div>
      {notice && <div className="terminal-notice">{notice}</div>}
      <div className="terminal-body">
        {tabs.map((tab, index) => (
          <div key={tab.id} className="terminal-grid" style={index === active ? undefined : { display: 'none' }} data-tab-id={tab.id}>
            {tab.panes.map((paneId, paneIndex) => (
              <div key={paneId} className="terminal-grid-cell" style={paneSpansRow(paneIndex, tab.panes.length) ? { gridColumn: '1 / span 2' } : undefined}>
                <TerminalPane
                  sessionId={paneId}
                  cwd={tab.cwd}
                  active={index === active}
                  envVars={tab.envVars}
                  schemeId={tab.schemeId}
                  onClose={
                    tab.panes.length > 1
                      ? () => setTabs((list) => list.map((x) => (x.id === tab.id ? closePane(x, paneId) : x)))
                      : undefined
                  }
                />
              </div>
            ))}
          </div>
        ))}
      </div>
      {viewer && (
        <div className="terminal-log-backdrop" onMouseDown={(e) => e.target === e.currentTarget && setViewer(null)}>
          <div className="terminal-log-viewer" role="dialog">
            <div className="terminal-log-header">
              <span>{viewer.title}</span>
              <button type="button" className="terminal-tool" onClick={copyLog}>
                {copied ? t('terminal.copied') : t('terminal.copy')}
              </button>
              <button type="button" className="terminal-tool" onClick={() => setViewer(null)}>
                ×
              </button>
            </div>
            <pre className="terminal-log-text">{viewer.text}</pre>
          </div>
        </div>
      )}
    </div>
  );
}
