// The bar above a document that is not UTF-8, whose charset was guessed or
// whose bytes did not all decode: it stays until the user chooses to save the
// document as UTF-8.
import type { FileEncoding } from '../../shell/types';
import type { Translate } from './sessionStore';
import { encodingNoticeKey, encodingTitle } from './encodingNotice';

export interface EncodingNoticeProps {
  facts: FileEncoding;
  t: Translate;
  onSaveConverted: () => void;
}

export function EncodingNotice({ facts, t, onSaveConverted }: EncodingNoticeProps) {
  return (
    <div
      role="alert"
      aria-label={t('encoding.notice')}
      data-testid="encoding-notice"
      data-encoding={facts.encoding}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        padding: '8px 16px',
        fontSize: 13,
        color: 'var(--text)',
        background: 'var(--sidebar-bg)',
        borderBottom: '1px solid var(--border)',
        borderLeft: '3px solid #d97706',
      }}
    >
      <span style={{ flex: 1, minWidth: 0 }}>{t(encodingNoticeKey(facts), { encoding: encodingTitle(facts.encoding) })}</span>
      <button
        type="button"
        onClick={onSaveConverted}
        style={{
          flexShrink: 0,
          padding: '4px 12px',
          fontSize: 12,
          fontWeight: 500,
          color: '#fff',
          background: 'var(--color-accent, #2563eb)',
          border: 'none',
          borderRadius: 'var(--radius-sm, 6px)',
          cursor: 'pointer',
        }}
      >
        {t('encoding.saveConverted')}
      </button>
    </div>
  );
}
