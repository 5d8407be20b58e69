// The terminal strip below the document: tabs of up to four panes, each a shell
// session; providers, colour schemes, session history and fullscreen. The
// pieces live beside it; this file puts them together.
import { useCallback, useEffect, useRef, useState } from 'react';
import { homeDir } from '../shell/platform';
import { writeStored } from '../shell/storage';
import { useLanguage } from '../shell/i18n';
import type { TerminalProvider } from '../shell/types';
import { useOutsidePress, usePopup } from '../ui/useDismiss';
import { useReturnFocus } from '../ui/useReturnFocus';
import { HistoryMenu, LogViewer, useTerminalLogs } from './LogHistory';
import { ProviderMenu, useProviders } from './ProviderMenu';
import { SchemeMenu } from './SchemeMenu';
import { TerminalPane } from './TerminalPane';
import { TerminalTabBar } from './TerminalTabBar';
import { MAX_PANES, MAX_TABS, paneSpansRow } from './panelModel';
import { SCHEME_STORAGE_KEY } from './schemes';
import { usePanelHeight } from './usePanelHeight';
import { useTerminalTabs } from './useTerminalTabs';
import './terminal.css';

export interface TerminalPanelProps {
  cwd: string;
  visible: boolean;
  onOpenSettings?: () => void;
  onOpenLog?: (filename: string) => void;
}

type Menu = 'provider' | 'scheme' | 'history' | null;

export function TerminalPanel({ cwd, visible, onOpenSettings }: TerminalPanelProps) {
  const { t } = useLanguage();
  const [home, setHome] = useState('');
  // New tabs start in the workspace, or in the home folder when none is open.
  const folder = cwd || home;
  const tabs = useTerminalTabs(cwd, folder);
  const { height, startDrag } = usePanelHeight();
  const providers = useProviders();
  const logs = useTerminalLogs();
  const [fullscreen, setFullscreen] = useState(false);
  const [menu, setMenu] = useState<Menu>(null);
  const [notice, setNotice] = useState('');
  const toolbarRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  // The pane the user last typed in: a toggle gives the keys back to it.
  const lastPaneFocus = useRef<HTMLElement | null>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    if (!cwd) homeDir().then(setHome, () => setHome('/'));
  }, [cwd]);
  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  const closeMenus = useCallback(() => setMenu(null), []);
  useOutsidePress(toolbarRef, closeMenus);
  // Escape or a window shortcut closes an open menu; the focus goes back where it was.
  usePopup(closeMenus, menu !== null);
  useReturnFocus(menu !== null);

  const openMenu = (which: Exclude<Menu, null>) => {
    if (menu === which) return setMenu(null);
    setMenu(which);
    if (which === 'provider') providers.reload();
    if (which === 'history') logs.reload();
  };

  const chooseProvider = (provider: TerminalProvider | null) => {
    setMenu(null);
    if (!provider) return providers.select('');
    providers.select(provider.id);
    if (tabs.tabs.length >= MAX_TABS) {
      setNotice(t('terminal.maxTabs'));
      clearTimeout(noticeTimer.current);
      noticeTimer.current = setTimeout(() => setNotice(''), 2500);
      return;
    }
    tabs.append(provider);
  };

  const chooseScheme = (id: string) => {
    tabs.setActiveScheme(id);
    // Storage may be unavailable; the tab keeps its scheme all the same.
    writeStored(SCHEME_STORAGE_KEY, id);
    setMenu(null);
  };

  const activeTab = tabs.activeTab;
  if (!visible || !activeTab) return null;
  const full = activeTab.panes.length >= MAX_PANES;

  // After the toggle the keys belong to the shell again, not to the button that
  // took the focus with the click (Space or Return would toggle once more).
  const toggleFullscreen = () => {
    setFullscreen(!fullscreen);
    const grid = [...(bodyRef.current?.children ?? [])].find((el) => el instanceof HTMLElement && el.dataset.tabId === activeTab.id);
    const last = lastPaneFocus.current;
    (last && grid?.contains(last) ? last : grid?.querySelector<HTMLElement>('.xterm-helper-textarea'))?.focus();
  };

  return (
    <div
      className={fullscreen ? 'terminal-panel terminal-panel-fullscreen' : 'terminal-panel'}
      style={fullscreen ? undefined : { height }}
      data-testid="terminal-panel"
    >
      {!fullscreen && <div className="terminal-drag-handle" onMouseDown={startDrag} />}
      <div className="terminal-toolbar" ref={toolbarRef}>
        <TerminalTabBar tabs={tabs} onAdd={() => tabs.append(providers.selected)} />
        <div className="terminal-tools">
          <ProviderMenu
            providers={providers}
            open={menu === 'provider'}
            onToggle={() => openMenu('provider')}
            onChoose={chooseProvider}
            onManage={
              onOpenSettings &&
              (() => {
                setMenu(null);
                onOpenSettings();
              })
            }
          />
          <button
            type="button"
            className={activeTab.panes.length > 1 ? 'terminal-tool terminal-tool-on' : 'terminal-tool'}
            title={t('terminal.split')}
            disabled={full}
            style={full ? { opacity: 0.3 } : undefined}
            onClick={tabs.splitActive}
          >
            ⊞
          </button>
          <SchemeMenu open={menu === 'scheme'} current={activeTab.schemeId} onToggle={() => openMenu('scheme')} onChoose={chooseScheme} />
          <HistoryMenu
            logs={logs}
            open={menu === 'history'}
            onToggle={() => openMenu('history')}
            onView={(entry) => {
              setMenu(null);
              logs.view(entry);
            }}
          />
          <button type="button" className="terminal-tool" title={t('terminal.fullscreen')} onClick={toggleFullscreen}>
            ⤢
          </button>
        </div>
      </div>
      {notice && <div className="terminal-notice">{notice}</div>}
      <div className="terminal-body" ref={bodyRef} onFocus={(event) => (lastPaneFocus.current = event.target)}>
        {tabs.tabs.map((tab, index) => (
          <div key={tab.id} className="terminal-grid" style={index === tabs.active ? undefined : { display: 'none' }} data-tab-id={tab.id}>
            {tab.panes.map((paneId, paneIndex) => (
              <div key={paneId} className="terminal-grid-cell" style={paneSpansRow(paneIndex, tab.panes.length) ? { gridColumn: '1 / span 2' } : undefined}>
                <TerminalPane
                  sessionId={paneId}
                  cwd={tab.cwd}
                  active={index === tabs.active}
                  envVars={tab.envVars}
                  schemeId={tab.schemeId}
                  onClose={tab.panes.length > 1 ? () => tabs.closePane(tab.id, paneId) : undefined}
                />
              </div>
            ))}
          </div>
        ))}
      </div>
      {logs.viewer && <LogViewer viewer={logs.viewer} onClose={logs.closeViewer} />}
    </div>
  );
}
