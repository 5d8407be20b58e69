// The provider button and its menu, and the provider list it shows (from the
// settings, loaded again whenever the menu opens).
import { useCallback, useEffect, useRef, useState } from 'react';
import { loadSettings } from '../shell/commands';
import { useLanguage } from '../shell/i18n';
import type { TerminalProvider } from '../shell/types';
import { menuButtonAttributes } from '../ui/menuButton';
import { useMenuKeys } from '../ui/useMenuKeys';
import { providersFromSettings } from './panelModel';

export interface Providers {
  list: TerminalProvider[];
  selected: TerminalProvider | undefined;
  select(id: string): void;
  reload(): void;
}

/** The stored providers; the first marked as default starts selected. */
export function useProviders(): Providers {
  const [list, setList] = useState<TerminalProvider[]>([]);
  const [selectedId, setSelectedId] = useState('');

  const load = useCallback((pickDefault: boolean) => {
    loadSettings().then(
      (settings) => {
        const providers = providersFromSettings(settings);
        setList(providers);
        if (pickDefault) setSelectedId(providers.find((p) => p.isDefault)?.id ?? '');
      },
      () => undefined,
    );
  }, []);

  useEffect(() => load(true), [load]);

  return {
    list,
    selected: list.find((p) => p.id === selectedId),
    select: setSelectedId,
    reload: () => load(false),
  };
}

export function ProviderMenu({
  providers,
  open,
  onToggle,
  onChoose,
  onManage,
}: {
  providers: Providers;
  open: boolean;
  onToggle: () => void;
  onChoose: (provider: TerminalProvider | null) => void;
  onManage?: () => void;
}) {
  const { t } = useLanguage();
  const { list, selected } = providers;
  const menu = useRef<HTMLDivElement>(null);
  const menuKeys = useMenuKeys(menu, true, open);
  const itemClass = (on: boolean) => (on ? 'terminal-menu-item terminal-menu-item-active' : 'terminal-menu-item');
  return (
    <div className="terminal-menu-holder">
      <button type="button" className="terminal-tool terminal-provider-button" {...menuButtonAttributes(open, t('terminal.provider'))} onClick={onToggle}>
        {selected ? selected.name : t('terminal.noProvider')} ▾
      </button>
      {open && (
        <div ref={menu} className="terminal-menu" role="menu" onKeyDown={menuKeys}>
          <button type="button" role="menuitemradio" aria-checked={!selected} className={itemClass(!selected)} onClick={() => onChoose(null)}>
            {t('providers.none')}
          </button>
          {list.map((p) => (
            <button key={p.id} type="button" role="menuitemradio" aria-checked={p.id === selected?.id} className={itemClass(p.id === selected?.id)} onClick={() => onChoose(p)}>
              {p.name}
            </button>
          ))}
          {onManage && (
            <>
              <div className="terminal-menu-separator" role="separator" />
              <button type="button" role="menuitem" className="terminal-menu-item" onClick={onManage}>
                {t('providers.manage')}
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
