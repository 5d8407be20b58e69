// The colour scheme button and its menu.
import { useRef } from 'react';
import { useLanguage } from '../shell/i18n';
import { menuButtonAttributes } from '../ui/menuButton';
import { useMenuKeys } from '../ui/useMenuKeys';
import { SCHEMES, schemeSwatch } from './schemes';

export function SchemeMenu({
  open,
  current,
  onToggle,
  onChoose,
}: {
  open: boolean;
  current: string;
  onToggle: () => void;
  onChoose: (id: string) => void;
}) {
  const { t } = useLanguage();
  const menu = useRef<HTMLDivElement>(null);
  const menuKeys = useMenuKeys(menu, true, open);
  return (
    <div className="terminal-menu-holder">
      <button type="button" className="terminal-tool" {...menuButtonAttributes(open, t('terminal.colorScheme'))} aria-label={t('terminal.colorScheme')} onClick={onToggle}>
        ◐
      </button>
      {open && (
        <div ref={menu} className="terminal-menu" role="menu" onKeyDown={menuKeys}>
          {SCHEMES.map((s) => (
            <button
              key={s.id}
              type="button"
              role="menuitemradio"
              aria-checked={s.id === current}
              className={s.id === current ? 'terminal-menu-item terminal-menu-item-active' : 'terminal-menu-item'}
              onClick={() => onChoose(s.id)}
            >
              <span className="terminal-swatch" style={{ background: schemeSwatch(s.id) }} />
              {s.name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
