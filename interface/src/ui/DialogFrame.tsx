import { useId, useRef, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { useLanguage } from '../shell/i18n';
import { useModal } from './useModal';

export interface DialogFrameProps {
  title: ReactNode;
  /** The dialog's safe answer: the backdrop, the × button and Escape all call it. */
  onClose: () => void;
  children: ReactNode;
  /** Panel width limits in px; the panel is never narrower than 340 px. */
  minWidth?: number;
  maxWidth?: number;
  width?: number | string;
  /** The control that takes the focus on opening instead of the first: the safe answer of a question. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** A question that opens on its own, not at the user's word: no key typed as it appears answers it (useModal). */
  unasked?: boolean;
  /** Extra keys on the panel. */
  onKeyDown?: (event: React.KeyboardEvent<HTMLElement>) => void;
  /**
   * Drawn in the document's body rather than where it is mounted: an opener
   * that moves with a transform (the sliding assistant panel) would otherwise
   * hold the full-window backdrop inside its own box.
   */
  atRoot?: boolean;
  testId?: string;
  panelStyle?: CSSProperties;
}

/** The frame every dialog of the interface shares: dimmed backdrop, centred panel, title row with ×; modal. */
export function DialogFrame({
  title,
  onClose,
  children,
  minWidth = 340,
  maxWidth,
  width,
  initialFocus,
  unasked,
  onKeyDown,
  atRoot = false,
  testId,
  panelStyle,
}: DialogFrameProps) {
  const { t } = useLanguage();
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const { panelProps, backdropProps } = useModal(panel, onClose, { initialFocus, onKeyDown, unasked });

  const frame = (
    <div
      data-testid={testId ? `${testId}-backdrop` : 'dialog-backdrop'}
      {...backdropProps}
      style={{
        position: 'fixed',
        inset: 0,
        background: 'rgba(0,0,0,0.4)',
        zIndex: 9000,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <div
        ref={panel}
        {...panelProps}
        aria-labelledby={titleId}
        data-testid={testId}
        style={{
          background: 'var(--surface, #fff)',
          color: 'var(--text, #1c1917)',
          borderRadius: 14,
          boxShadow: '0 24px 64px rgba(0,0,0,0.25), 0 4px 16px rgba(0,0,0,0.12)',
          padding: '28px 32px',
          minWidth: Math.max(340, minWidth),
          maxWidth,
          width,
          maxHeight: '90vh',
          overflowY: 'auto',
          boxSizing: 'border-box',
          outline: 'none',
          ...panelStyle,
        }}
      >
        <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', marginBottom: 18 }}>
          <h2 id={titleId} style={{ margin: 0, fontSize: 16, fontWeight: 600 }}>
            {title}
          </h2>
          <button
            type="button"
            aria-label={t('ai.close')}
            title={t('ai.close')}
            onClick={onClose}
            style={{
              width: 24,
              height: 24,
              display: 'inline-flex',
              alignItems: 'center',
              justifyContent: 'center',
              border: 0,
              borderRadius: 6,
              background: 'transparent',
              color: 'var(--text-2, #78716c)',
              cursor: 'pointer',
              fontSize: 18,
              lineHeight: 1,
              padding: 0,
            }}
          >
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
  return atRoot ? createPortal(frame, document.body) : frame;
}
