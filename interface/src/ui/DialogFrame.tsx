import { useEffect, useRef, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { useLanguage } from '../shell/i18n';
import { cycleFocus, focusableIn } from './focusTrap';
import { useEscape } from './useDismiss';
import { useReturnFocus } from './useReturnFocus';

export interface DialogFrameProps {
  title: ReactNode;
  /** Backdrop click and the × button both call this. */
  onClose: () => void;
  children: ReactNode;
  /** Panel width limits in px; the panel is never narrower than 340 px. */
  minWidth?: number;
  maxWidth?: number;
  width?: number | string;
  /**
   * Tab and Shift+Tab stay inside the panel, the first control (or
   * `initialFocus`) takes the focus on opening, and no key pressed inside
   * reaches the page's shortcuts behind the dialog.
   */
  trapFocus?: boolean;
  /** The control that takes the focus on opening instead of the first: the safe answer of a question. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Extra keys on the panel. */
  onKeyDown?: (event: React.KeyboardEvent<HTMLDivElement>) => void;
  /** Escape anywhere closes the dialog (not for dialogs whose edits it would drop). */
  closeOnEscape?: boolean;
  /**
   * Drawn in the document's body rather than where it is mounted: an opener
   * that moves with a transform (the sliding assistant panel) would otherwise
   * hold the full-window backdrop inside its own box.
   */
  atRoot?: boolean;
  testId?: string;
  panelStyle?: CSSProperties;
}

/** The frame every dialog of the interface shares: dimmed backdrop, centred panel, title row with ×. */
export function DialogFrame({
  title,
  onClose,
  children,
  minWidth = 340,
  maxWidth,
  width,
  trapFocus = false,
  initialFocus,
  onKeyDown,
  closeOnEscape = false,
  atRoot = false,
  testId,
  panelStyle,
}: DialogFrameProps) {
  const { t } = useLanguage();
  const panel = useRef<HTMLDivElement>(null);
  // A press that begins in the panel and ends on the backdrop (selecting a
  // field's text and letting go outside) is not a click on the backdrop: it
  // must not close the dialog and lose what was typed.
  const pressInPanel = useRef(false);
  useReturnFocus(true);

  useEffect(() => {
    if (!trapFocus || !panel.current) return;
    (initialFocus?.current ?? focusableIn(panel.current)[0])?.focus();
    // Only on opening: a question replaced while shown keeps the focus where the user moved it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trapFocus]);
  useEscape(onClose, closeOnEscape);

  const frame = (
    <div
      data-testid={testId ? `${testId}-backdrop` : 'dialog-backdrop'}
      onMouseDown={(event) => {
        pressInPanel.current = event.target !== event.currentTarget;
      }}
      onClick={() => {
        const fromPanel = pressInPanel.current;
        pressInPanel.current = false;
        if (!fromPanel) onClose();
      }}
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
        role="dialog"
        aria-modal="true"
        data-testid={testId}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={(event) => {
          if (trapFocus && panel.current) cycleFocus(panel.current, event);
          onKeyDown?.(event);
          // A shortcut typed here is meant for the dialog, not for the document behind it.
          if (trapFocus) event.stopPropagation();
        }}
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
          ...panelStyle,
        }}
      >
        <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between', marginBottom: 18 }}>
          <h2 style={{ margin: 0, fontSize: 16, fontWeight: 600 }}>{title}</h2>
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
