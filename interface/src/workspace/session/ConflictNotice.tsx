// The bar above a document whose file another program changed while the user
// had unsaved text, once the user put the question off ("Decide Later"):
// saves stay held, the typed text goes into the history, and the question
// comes back only when the user asks for it here.
import type { Translate } from './sessionStore';

export interface ConflictNoticeProps {
  name: string;
  t: Translate;
  onDecide: () => void;
}

export function ConflictNotice({ name, t, onDecide }: ConflictNoticeProps) {
  return (
    <div
      role="status"
      data-testid="conflict-notice"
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
      <span style={{ flex: 1, minWidth: 0 }}>{t('conflict.undecided', { name })}</span>
      <button
        type="button"
        onClick={onDecide}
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
        {t('conflict.decide')}
      </button>
    </div>
  );
}
