// Giving the keyboard focus back to where the user was when something that
// took it (a dialog, a menu, a panel) closes.
import { useEffect, useRef, type RefObject } from 'react';

/**
 * Remembers the focused element when `open` turns true, and focuses it again
 * when `open` turns false or the caller unmounts, if the focus would be lost
 * otherwise: left on the page itself, or on something inside `container`
 * (which a closed panel keeps but makes inert). A focus the user moved
 * elsewhere meanwhile stays where it is.
 */
export function useReturnFocus(open: boolean, container?: RefObject<HTMLElement | null>) {
  const opener = useRef<Element | null>(null);
  const seenOpen = useRef(false);
  // Taken while rendering: by the time effects run, a field inside has
  // already taken the focus (autoFocus, or the dialog's own first control).
  if (open !== seenOpen.current) {
    seenOpen.current = open;
    if (open) opener.current = document.activeElement;
  }
  useEffect(() => {
    if (!open) return;
    const box = container?.current;
    return () => {
      const target = opener.current;
      if (!(target instanceof HTMLElement) || !target.isConnected || target === document.body) return;
      const now = document.activeElement;
      if (!now || now === document.body || !now.isConnected || (box?.contains(now) ?? false)) target.focus();
    };
  }, [open, container]);
}
