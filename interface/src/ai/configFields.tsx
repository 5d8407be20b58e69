import type { CSSProperties, ReactNode } from 'react';
import { useLanguage } from '../shell/i18n';

export const fieldLabel: CSSProperties = {
  display: 'block',
  fontSize: 12,
  fontWeight: 500,
  marginBottom: 6,
  color: 'var(--text-2)',
};
export const fieldHint: CSSProperties = { fontSize: 11, color: 'var(--text-3)', fontWeight: 400, marginLeft: 6 };

export function Field({ title, extra, children }: { title: ReactNode; extra?: ReactNode; children: ReactNode }) {
  return (
    <label style={{ display: 'block' }}>
      <span style={fieldLabel}>
        {title}
        {extra && <span style={fieldHint}>{extra}</span>}
      </span>
      {children}
    </label>
  );
}

interface NumberFieldProps {
  title: string;
  step: number;
  min: number;
  max: number;
  text: string;
  onText: (text: string) => void;
}

/** The limits only guide the field's own stepping: typed values are kept as typed. */
export function NumberField({ title, step, min, max, text, onText }: NumberFieldProps) {
  return (
    <div style={{ flex: 1 }}>
      <Field title={title}>
        <input
          className="new-file-input"
          type="number"
          step={step}
          min={min}
          max={max}
          value={text}
          onChange={(event) => onText(event.target.value)}
        />
      </Field>
    </div>
  );
}

/** A preset button of the dialog: pressed while its preset is the one in use. */
export function PresetButton({
  active,
  small,
  onClick,
  children,
  ...data
}: {
  active: boolean;
  small?: boolean;
  onClick: () => void;
  children: ReactNode;
  'data-preset'?: string;
  'data-prompt'?: string;
}) {
  return (
    <button
      type="button"
      {...data}
      aria-pressed={active}
      className="git-btn"
      onClick={onClick}
      style={{
        fontSize: small ? 10 : 11,
        padding: small ? '3px 8px' : '4px 10px',
        background: active ? 'var(--accent-subtle)' : undefined,
        color: active ? 'var(--accent)' : undefined,
      }}
    >
      {children}
    </button>
  );
}

/** Why a stored key is not shown in its field; nothing once the user types one, or when it was read. */
export function UnreadableKey({ reason, typed }: { reason: string | undefined; typed: string }) {
  const { t } = useLanguage();
  if (!reason || typed) return null;
  return (
    <p role="alert" data-testid="key-unreadable" style={{ margin: '6px 0 0', fontSize: 11.5, color: 'var(--red, #dc2626)' }}>
      {t('aiConfig.keyUnreadable', { reason })}
    </p>
  );
}
