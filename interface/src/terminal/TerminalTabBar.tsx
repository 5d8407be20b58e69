// The row of tabs: select, close (while more than one is open) and "+".
import { useLanguage } from '../shell/i18n';
import { MAX_TABS, tabLabel } from './panelModel';
import type { TerminalTabs } from './useTerminalTabs';

export function TerminalTabBar({ tabs, onAdd }: { tabs: TerminalTabs; onAdd: () => void }) {
  const { t } = useLanguage();
  const list = tabs.tabs;
  return (
    <div className="terminal-tabs">
      {list.map((tab, index) => (
        <div
          key={tab.id}
          className={index === tabs.active ? 'terminal-tab terminal-tab-active' : 'terminal-tab'}
          onClick={() => tabs.select(index)}
          data-tab-id={tab.id}
        >
          <span className="terminal-tab-label">{tabLabel(tab)}</span>
          {list.length > 1 && (
            <span
              className="terminal-tab-close"
              onClick={(event) => {
                event.stopPropagation();
                tabs.close(index);
              }}
            >
              ×
            </span>
          )}
        </div>
      ))}
      {list.length < MAX_TABS && (
        <button type="button" className="terminal-tool" title={t('terminal.newTab')} onClick={onAdd}>
          +
        </button>
      )}
    </div>
  );
}
