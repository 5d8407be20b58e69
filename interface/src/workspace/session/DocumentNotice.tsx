// The bar above a document that tells of something the user has yet to
// decide about it, with the one button that acts on it.
import type { HTMLAttributes, ReactNode } from 'react';

export interface DocumentNoticeProps extends HTMLAttributes<HTMLDivElement> {
  text: ReactNode;
  action: string;
  onAction: () => void;
  [data: `data-${string}`]: string | undefined;
}

export function DocumentNotice({ text, action, onAction, ...bar }: DocumentNoticeProps) {
  return (
    <div
      {...bar}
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
      <span style={{ flex: 1, minWidth: 0 }}>{text}</span>
      <button
        type="button"
        onClick={onAction}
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
        {action}
      </button>
    </div>
  );
}
