// The colour scheme button and its menu.
import { useLanguage } from '../shell/i18n';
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
  return (
    <div className="terminal-menu-holder">
      <button type="button" className="terminal-tool" title={t('terminal.colorScheme')} onClick={onToggle}>
        ◐
      </button>
      {open && (
        <div className="terminal-menu" role="menu">
          {SCHEMES.map((s) => (
            <div key={s.id} className={s.id === current ? 'terminal-menu-item terminal-menu-item-active' : 'terminal-menu-item'} onClick={() => onChoose(s.id)}>
              <span className="terminal-swatch" style={{ background: schemeSwatch(s.id) }} />
              {s.name}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
