// Closing floating elements (context menus, popovers, drop-downs) when the user
// presses outside them.
import { useEffect, type RefObject } from 'react';

/**
 * Calls `onClose` on a press outside `element`, or outside the element that
 * `anchorOf` picks for it (a drop-down's holder, whose button toggles it itself).
 */
export function useOutsidePress(
  element: RefObject<HTMLElement | null>,
  onClose: () => void,
  anchorOf: (element: HTMLElement) => HTMLElement = (own) => own,
) {
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const anchor = element.current && anchorOf(element.current);
      if (anchor && !anchor.contains(event.target as Node)) onClose();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [element, onClose, anchorOf]);
}

/** An outside press or Escape closes the element. */
export function useDismiss(element: RefObject<HTMLElement | null>, onClose: () => void) {
  useOutsidePress(element, onClose);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);
}

/** The drop-down's holder: it also holds the button that opens it. */
export const holderOf = (element: HTMLElement) => element.parentElement ?? element;
