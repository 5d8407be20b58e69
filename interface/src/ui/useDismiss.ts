// Closing floating elements (context menus, popovers, drop-downs) when the user
// presses outside them.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { openThing } from '../shell/openThings';
import { useReturnFocus } from './useReturnFocus';

/**
 * Calls `onClose` on a press outside `element`, or outside the element that
 * `anchorOf` picks for it (a drop-down's holder, whose button toggles it itself).
 */
export function useOutsidePress(
  element: RefObject<HTMLElement | null>,
  onClose: () => void,
  anchorOf: (element: HTMLElement) => HTMLElement = (own) => own,
  open = true,
) {
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const anchor = element.current && anchorOf(element.current);
      if (anchor && !anchor.contains(event.target as Node)) onClose();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [element, onClose, anchorOf, open]);
}

/**
 * An outside press (outside `anchorOf` the element, see `useOutsidePress`) or
 * Escape closes the element. The element takes the Escape for itself, before
 * anything else sees it: Escape closes only the innermost open thing (a menu,
 * not the editor under it). Closed, the focus goes back where it was when the
 * element opened.
 */
export function useDismiss(
  element: RefObject<HTMLElement | null>,
  onClose: () => void,
  open = true,
  anchorOf?: (element: HTMLElement) => HTMLElement,
) {
  useOutsidePress(element, onClose, anchorOf, open);
  usePopup(onClose, open);
  useReturnFocus(open, element);
}

/**
 * Records a menu, drop-down or popover as open while `open` holds: Escape
 * closes it when it is the newest open thing (a menu in a dialog, not the
 * dialog), and a window shortcut closes it before acting.
 */
export function usePopup(onClose: () => void, open = true) {
  const handler = useRef(onClose);
  handler.current = onClose;
  useEffect(() => {
    if (!open) return;
    return openThing({ kind: 'popup', close: () => handler.current() });
  }, [open]);
}

const WINDOW_MARGIN = 4;

/**
 * Moves a floating element opened at (x, y) so that it lies wholly inside the
 * window: to the left of the point or above it when there is no room, and
 * scrolling when it is taller than the window.
 */
export function useKeepInWindow(element: RefObject<HTMLElement | null>, x: number, y: number) {
  useLayoutEffect(() => {
    const box = element.current;
    if (!box) return;
    box.style.maxHeight = `${window.innerHeight - 2 * WINDOW_MARGIN}px`;
    box.style.overflowY = 'auto';
    const { width, height } = box.getBoundingClientRect();
    const left = x + width + WINDOW_MARGIN > window.innerWidth ? Math.max(WINDOW_MARGIN, x - width) : x;
    const top = y + height + WINDOW_MARGIN > window.innerHeight ? Math.max(WINDOW_MARGIN, window.innerHeight - height - WINDOW_MARGIN) : y;
    box.style.left = `${left}px`;
    box.style.top = `${top}px`;
  }, [element, x, y]);
}

/** The drop-down's holder: it also holds the button that opens it. */
export const holderOf = (element: HTMLElement) => element.parentElement ?? element;
