// Giving the keyboard focus back to where the user was when something that
// took it (a dialog, a menu, a panel) closes.
import { useEffect, useRef, type RefObject } from 'react';

// Where the focus came from into each container that took it, kept once the
// container is gone: a dialog opened from a menu's item goes back, when it
// closes, to where the menu came from.
const openerOf = new WeakMap<Node, Element>();

/** `target`, or when it has left the page, where the focus came from into what held it. */
function stillInPage(target: Element | null): Element | null {
  for (let hops = 0; target && !target.isConnected && hops < 8; hops++) {
    let holder: Node | null = target;
    while (holder && !openerOf.has(holder)) holder = holder.parentNode;
    target = holder ? openerOf.get(holder)! : null;
  }
  return target;
}

// Where the focus goes when what closed has no opener left to give it back to
// (the button that opened a dialog was replaced meanwhile): the page's main
// content, set by the workspace; the focus never falls to the page's body.
let lostFocusHome: () => void = () => {};

/** Sets where the focus goes when a closing thing's opener has left the page. */
export function setLostFocusHome(home: () => void): void {
  lostFocusHome = home;
}

/**
 * Remembers the focused element when `open` turns true, and focuses it again
 * when `open` turns false or the caller unmounts, if the focus would be lost
 * otherwise: left on the page itself, or on something inside `container`
 * (which a closed panel keeps but makes inert). A focus the user moved
 * elsewhere meanwhile stays where it is. An opener that has left the page
 * meanwhile (the item of a menu that closed) hands on to where the focus came
 * from into the menu.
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
    if (box && opener.current) openerOf.set(box, opener.current);
    return () => {
      const target = stillInPage(opener.current);
      const now = document.activeElement;
      const lost = !now || now === document.body || !now.isConnected || (box?.contains(now) ?? false);
      if (!lost) return;
      if (target instanceof HTMLElement && target.isConnected && target !== document.body) target.focus();
      // No opener to go back to (it left the page with nothing that held it,
      // as a rename field does once its name is taken), or one the rendering
      // may still remove: look once that is done.
      else setTimeout(() => {
        const later = document.activeElement;
        if (!later || later === document.body || !later.isConnected) lostFocusHome();
      }, 0);
    };
  }, [open, container]);
}
