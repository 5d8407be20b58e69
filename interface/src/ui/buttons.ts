// Button looks shared by the dialogs.
import type { CSSProperties } from 'react';

export const accentButton: CSSProperties = {
  background: 'var(--color-accent, #2563eb)',
  color: '#fff',
  border: 0,
  borderRadius: 8,
  padding: '8px 18px',
  fontSize: 13,
  fontWeight: 500,
  cursor: 'pointer',
};

export const plainButton: CSSProperties = {
  background: 'var(--sidebar-bg, #f2f1ef)',
  color: 'var(--text, #1c1917)',
  border: '1px solid var(--border, #e7e5e4)',
  borderRadius: 8,
  padding: '8px 18px',
  fontSize: 13,
  fontWeight: 500,
  cursor: 'pointer',
};
