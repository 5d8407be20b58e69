// The keyboard in a menu, as in a desktop program's: the arrows, Home and End
// move between its items, and Tab does not walk out of it to what lies behind.
import { useEffect, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from 'react';

function menuItems(menu: HTMLElement): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>('[role^=menuitem]')).filter(
    (item) => !(item as HTMLButtonElement).disabled && item.getAttribute('aria-disabled') !== 'true',
  );
}

/** Which item a key moves to from item `at` (-1: none has the focus) of `count`; null for a key that moves nowhere. */
export function menuStep(key: string, shiftKey: boolean, at: number, count: number): number | null {
  if (count === 0) return null;
  const next = (at + 1 + count) % count;
  const previous = at < 0 ? count - 1 : (at - 1 + count) % count;
  switch (key) {
    case 'ArrowDown':
      return next;
    case 'ArrowUp':
      return previous;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'Tab':
      return shiftKey ? previous : next;
    default:
      return null;
  }
}

/**
 * The menu's key handler, for its onKeyDown. With `focusFirst`, its first item
 * takes the focus when it opens (each time `open` turns true), so the keyboard
 * is in it at once, not in the editor behind it. A button clicked in WebKit
 * does not take the focus, so a menu opened by a click needs this as much as
 * one opened by a key.
 */
export function useMenuKeys(menu: RefObject<HTMLElement | null>, focusFirst = false, open = true) {
  useEffect(() => {
    if (open && focusFirst && menu.current) menuItems(menu.current)[0]?.focus();
    // Only on opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  return (event: ReactKeyboardEvent<HTMLElement>) => {
    const box = menu.current;
    if (!box || event.altKey || event.ctrlKey || event.metaKey) return;
    const items = menuItems(box);
    const to = menuStep(event.key, event.shiftKey, items.indexOf(document.activeElement as HTMLElement), items.length);
    if (to === null) return;
    event.preventDefault();
    items[to].focus();
  };
}
