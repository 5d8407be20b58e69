// What is open over the page now, in the order it opened: modal dialogs and
// veils (which hold every key and the window's menu while shown) and menus,
// drop-downs and popovers (which a shortcut closes before it acts). Every
// route a key takes asks this one record: the page's shortcuts, the window's
// menu actions, Escape, and the report that tells the window how to route keys.

export type OpenKind = 'modal' | 'popup';

export interface OpenThing {
  readonly kind: OpenKind;
  /** Called on Escape (the newest open thing only) and, for a popup, before a shortcut acts. */
  close(): void;
  /** A modal's panel: the focus is kept inside it. */
  readonly panel?: () => HTMLElement | null;
  /** The last element inside the panel that had the focus, to go back to. */
  lastFocused?: HTMLElement | null;
}

const open: OpenThing[] = [];
const watchers = new Set<() => void>();

function changed() {
  for (const watcher of [...watchers]) watcher();
}

/** Records `thing` as open until the returned function is called (once). */
export function openThing(thing: OpenThing): () => void {
  if (open.length === 0) window.addEventListener('keydown', onEscapeKey, true);
  open.push(thing);
  changed();
  let shown = true;
  return () => {
    if (!shown) return;
    shown = false;
    const at = open.indexOf(thing);
    if (at >= 0) open.splice(at, 1);
    if (open.length === 0) window.removeEventListener('keydown', onEscapeKey, true);
    changed();
  };
}

/** Calls `watcher` whenever something opens or closes; the returned function stops it. */
export function watchOpenThings(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

/** The newest modal dialog or veil, which holds the keyboard. */
export function topModal(): OpenThing | undefined {
  for (let at = open.length - 1; at >= 0; at--) if (open[at].kind === 'modal') return open[at];
  return undefined;
}

/** While a modal dialog or a veil is shown, the page behind it takes no key and no menu action. */
export function keysHeld(): boolean {
  return topModal() !== undefined;
}

/**
 * Asked by every shortcut before it acts: false while a modal holds the keys
 * (the shortcut is dropped); otherwise the menus and popovers above the last
 * modal (or the page) close first, so none floats over what the shortcut
 * brings, and the shortcut may act.
 */
export function shortcutMayAct(): boolean {
  if (keysHeld()) return false;
  for (const thing of [...open].reverse()) if (thing.kind === 'popup') thing.close();
  return true;
}

// Escape closes only the newest open thing (a menu in a dialog, not the
// dialog; a dialog, not the editor under it), taken before anything else sees the key.
function onEscapeKey(event: KeyboardEvent) {
  const newest = open[open.length - 1];
  if (event.key !== 'Escape' || !newest) return;
  event.preventDefault();
  event.stopPropagation();
  newest.close();
}
