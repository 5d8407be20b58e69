// The panel's tab list and the active tab, and what the toolbar and the panes
// do to them.
import { useEffect, useState } from 'react';
import type { TerminalProvider } from '../shell/types';
import { MAX_TABS, addPane, closePane, closeTab, makeTab, type TerminalTab } from './panelModel';
import { storedScheme } from './schemes';

export interface TerminalTabs {
  tabs: TerminalTab[];
  /** The active tab's index, kept within the list. */
  active: number;
  activeTab: TerminalTab | undefined;
  select(index: number): void;
  /** Appends a tab in `folder` (nothing with five open) and makes it active. */
  append(provider?: TerminalProvider): void;
  close(index: number): void;
  splitActive(): void;
  closePane(tabId: string, paneId: string): void;
  setActiveScheme(schemeId: string): void;
}

/** `cwd` is the panel's own folder; `folder` is where new tabs start (the home folder without a workspace). */
export function useTerminalTabs(cwd: string, folder: string): TerminalTabs {
  const [tabs, setTabs] = useState<TerminalTab[]>(() => (cwd ? [makeTab(cwd, storedScheme())] : []));
  const [active, setActive] = useState(0);

  useEffect(() => {
    if (tabs.length === 0 && folder) setTabs([makeTab(folder, storedScheme())]);
  }, [tabs.length, folder]);

  const activeIndex = Math.min(active, tabs.length - 1);
  const activeTab = tabs[activeIndex];

  return {
    tabs,
    active,
    activeTab,
    select: setActive,
    append(provider) {
      if (tabs.length >= MAX_TABS || !folder) return;
      setTabs([...tabs, makeTab(folder, storedScheme(), provider)]);
      setActive(tabs.length);
    },
    close(index) {
      const next = closeTab(tabs, index, active);
      setTabs(next.tabs);
      setActive(next.active);
    },
    splitActive() {
      setTabs(tabs.map((tab) => (tab === activeTab ? addPane(tab) : tab)));
    },
    closePane(tabId, paneId) {
      setTabs((list) => list.map((x) => (x.id === tabId ? closePane(x, paneId) : x)));
    },
    setActiveScheme(schemeId) {
      setTabs(tabs.map((tab, i) => (i === active ? { ...tab, schemeId } : tab)));
    },
  };
}
