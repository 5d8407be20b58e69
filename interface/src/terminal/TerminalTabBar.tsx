// The row of tabs: select, close (while more than one is open) and "+".
import { useRef } from 'react';
import { useLanguage } from '../shell/i18n';
import { MAX_TABS, tabLabel } from './panelModel';
import type { TerminalTabs } from './useTerminalTabs';

export function TerminalTabBar({ tabs, onAdd }: { tabs: TerminalTabs; onAdd: () => void }) {
  const { t } = useLanguage();
  const list = tabs.tabs;
  const bar = useRef<HTMLDivElement>(null);
  // The × pressed goes with its tab: the tab shown now takes the focus rather than the page's body.
  const close = (index: number) => {
    tabs.close(index);
    requestAnimationFrame(() => {
      const now = document.activeElement;
      if (now && now !== document.body && now.isConnected) return;
      bar.current?.querySelector<HTMLElement>('.terminal-tab-active .terminal-tab-select')?.focus();
    });
  };
  return (
    <div className="terminal-tabs" ref={bar}>
      {list.map((tab, index) => {
        const name = tabLabel(tab);
        const active = index === tabs.active;
        return (
          <div key={tab.id} className={active ? 'terminal-tab terminal-tab-active' : 'terminal-tab'} data-tab-id={tab.id}>
            <button type="button" className="terminal-tab-select" aria-pressed={active} title={name} onClick={() => tabs.select(index)}>
              <span className="terminal-tab-label">{name}</span>
            </button>
            {list.length > 1 && (
              <button type="button" className="terminal-tab-close" aria-label={t('terminal.closeTab', { name })} title={t('terminal.closeTab', { name })} onClick={() => close(index)}>
                ×
              </button>
            )}
          </div>
        );
      })}
      {list.length < MAX_TABS && (
        <button type="button" className="terminal-tool" title={t('terminal.newTab')} onClick={onAdd}>
          +
        </button>
      )}
    </div>
  );
}
