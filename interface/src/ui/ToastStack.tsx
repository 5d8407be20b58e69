import type { Toast, ToastSeverity } from './toasts';
import { TOAST_VISIBLE_LIMIT } from './toasts';
import { useLanguage } from '../shell/i18n';

const SEVERITY_COLOUR: Record<ToastSeverity, string> = {
  info: '#2563eb',
  success: '#16a34a',
  error: '#dc2626',
  warning: '#d97706',
};

const KEYFRAMES = '@keyframes velsor-toast-in{from{opacity:0;transform:translateY(12px)}to{opacity:1;transform:translateY(0)}}';

export interface ToastStackProps {
  toasts: Toast[];
  onDismiss: (id: string) => void;
}

/** The oldest three toasts, bottom centre, above everything; the rest wait their turn. */
export function ToastStack({ toasts, onDismiss }: ToastStackProps) {
  const { t } = useLanguage();
  const visible = toasts.slice(0, TOAST_VISIBLE_LIMIT);
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="toast-stack"
      style={{
        position: 'fixed',
        left: '50%',
        bottom: 24,
        transform: 'translateX(-50%)',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        gap: 8,
        zIndex: 10000,
        pointerEvents: 'none',
      }}
    >
      <style>{KEYFRAMES}</style>
      {visible.map((toast) => (
        <div
          key={toast.id}
          data-severity={toast.severity}
          className="velsor-toast"
          style={{
            pointerEvents: 'auto',
            display: 'flex',
            alignItems: 'center',
            gap: 10,
            fontSize: 13,
            fontWeight: 500,
            background: 'var(--text, #1c1917)',
            color: 'var(--bg, #f8f8f7)',
            borderRadius: 10,
            padding: '10px 20px',
            boxShadow: '0 12px 32px rgba(0,0,0,0.22), 0 2px 8px rgba(0,0,0,0.12)',
            borderLeft: `3px solid ${SEVERITY_COLOUR[toast.severity]}`,
            animation: 'velsor-toast-in 0.25s ease-out',
          }}
        >
          {/* git's texts come in lines (a conflict, then the fetch summary). */}
          <span style={{ whiteSpace: 'pre-line' }}>{toast.message}</span>
          {toast.severity === 'error' && (
            <button
              type="button"
              aria-label={t('ai.close')}
              title={t('ai.close')}
              onClick={() => onDismiss(toast.id)}
              style={{
                fontSize: 12,
                lineHeight: 1,
                background: 'transparent',
                border: 0,
                color: 'inherit',
                cursor: 'pointer',
                opacity: 0.7,
                padding: 0,
              }}
            >
              ×
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
