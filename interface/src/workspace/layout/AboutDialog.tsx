// The About dialog with the keyboard-shortcut table.
import { useLanguage } from '../../shell/i18n';
import { shortcutRows } from '../../shell/i18n/shortcuts';
import { DialogFrame } from '../../ui';

export const PRODUCT_VERSION = '2.7.1';
export const PRODUCT_WEBSITE = 'https://velsor.app';
export const PRODUCT_FEEDBACK = 'feedback@velsor.app';

export function AboutDialog({ onClose }: { onClose: () => void }) {
  const { t } = useLanguage();
  return (
    <DialogFrame title={t('about.title')} onClose={onClose} minWidth={380} maxWidth={440} testId="about-dialog">
      <p style={{ margin: '4px 0 12px', fontSize: 13.5 }}>
        Velsor v{PRODUCT_VERSION} — {t('about.tagline')}
      </p>
      <p style={{ margin: '0 0 4px', fontSize: 12.5 }}>
        {t('about.website')}: <span style={{ color: 'var(--color-accent)' }}>{PRODUCT_WEBSITE}</span>
      </p>
      <p style={{ margin: '0 0 16px', fontSize: 12.5 }}>
        {t('about.feedback')}: <span style={{ color: 'var(--color-accent)' }}>{PRODUCT_FEEDBACK}</span>
      </p>
      <h3 style={{ fontSize: 12, fontWeight: 600, margin: '0 0 8px', color: 'var(--text-2)' }}>{t('about.shortcuts')}</h3>
      <table style={{ width: '100%', borderCollapse: 'collapse', fontSize: 12.5 }}>
        <tbody>
          {shortcutRows.map((row) => (
            <tr key={row.textKey}>
              <td style={{ padding: '4px 12px 4px 0', fontFamily: "'JetBrains Mono', 'Noto Serif SC', monospace", whiteSpace: 'nowrap' }}>{row.keys}</td>
              <td style={{ padding: '4px 0' }}>{t(row.textKey)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </DialogFrame>
  );
}
