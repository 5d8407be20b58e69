// Which of the page's parts a key is for: a part that takes its own keys (a
// terminal, the assistant panel), the page's shortcuts, or nothing while a
// modal dialog holds the keyboard. The window is told enough to route its menu
// accelerators the same way.
import { keysHeld, watchOpenThings } from './openThings';

/**
 * Marks a part of the page that takes keys, Ctrl ones included, before the
 * window's menu does. "all": it takes every key it is given (a terminal); only
 * a key it hands on (`handKeyToPage`) reaches the page's shortcuts. "first":
 * it takes the keys it uses (the assistant panel's Ctrl+F), by preventing
 * their default; the others are the page's shortcuts as anywhere else.
 */
export const OWN_KEYS_ATTRIBUTE = 'data-own-keys';

// Keys a part that takes every key leaves to the page on purpose
// (the terminal's key that hides the terminal).
const handedOn = new WeakSet<Event>();

/** A part that takes its own keys leaves this one to the page's shortcuts. */
export function handKeyToPage(event: Event): void {
  handedOn.add(event);
}

function ownKeysPart(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest(`[${OWN_KEYS_ATTRIBUTE}]`) : null;
}

/**
 * Whether the page's shortcuts may act on a key: not while a modal dialog or
 * a veil is shown, not on a key a part that takes every key kept (unless it
 * handed it on), and not on one a part used already.
 */
export function keyForPageShortcuts(event: Event): boolean {
  if (keysHeld()) return false;
  if (handedOn.has(event)) return true;
  const part = ownKeysPart(event.target);
  if (!part) return true;
  return part.getAttribute(OWN_KEYS_ATTRIBUTE) !== 'all' && !event.defaultPrevented;
}

/**
 * Tells the window how to route keys: whether the focus is in a part marked
 * with OWN_KEYS_ATTRIBUTE, sent whenever it moves into or out of one, and
 * whether a modal dialog is shown. With the focus in such a part, the window
 * offers a key with Ctrl to the page before its menu's accelerators, so a
 * shell's Ctrl+W deletes a word instead of closing the window; while a modal
 * dialog is shown, the window's menu does nothing. A browser in serve mode has
 * no such accelerators and no channel, and nothing is sent.
 */
export function installKeyFocusReport() {
  const channel = typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.keyFocus;
  if (!channel) return;
  // Unknown at first: what the window holds may be left from before a reload.
  let reported: { pageFirst: boolean; modal: boolean } | undefined;
  let focused: EventTarget | null = document.activeElement;
  const report = () => {
    const pageFirst = ownKeysPart(focused) !== null;
    const modal = keysHeld();
    if (reported && reported.pageFirst === pageFirst && reported.modal === modal) return;
    reported = { pageFirst, modal };
    channel.postMessage({ token: window.__VELSOR__?.token, pageFirst, modal });
  };
  // The element losing the focus names the one that gets it (none when the
  // focus leaves the page).
  document.addEventListener('focusin', (event) => {
    focused = event.target;
    report();
  });
  document.addEventListener('focusout', (event) => {
    focused = event.relatedTarget;
    report();
  });
  watchOpenThings(report);
  report();
}

function editable(element: Element | null): boolean {
  if (!element) return false;
  if ((element instanceof HTMLElement && element.isContentEditable) || element.closest('[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]')) return true;
  return element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement || (element instanceof HTMLInputElement && !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(element.type));
}

/**
 * WebKit types a key pressed on a control that is not editable (a menu's
 * item, a tree row, the table grid) into the editable text that still holds
 * the page's selection: with the Export menu open over the editor, a typed
 * letter went into the document and was saved. A key that would type or
 * delete there is dropped unless the focus is in that text itself.
 */
export function installStrayTypingGuard() {
  if (typeof window === 'undefined') return;
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
      const target = event.target instanceof Element ? event.target : null;
      // Space presses a button; anywhere else it would type too.
      const space = event.key === ' ' && !(target instanceof HTMLButtonElement);
      const types = (event.key.length === 1 && event.key !== ' ') || space || event.key === 'Backspace' || event.key === 'Delete';
      if (!types || !target || editable(target)) return;
      const anchor = document.getSelection()?.focusNode ?? null;
      const holder = anchor instanceof Element ? anchor : (anchor?.parentElement ?? null);
      if (holder && editable(holder) && !holder.contains(target)) event.preventDefault();
    },
    true,
  );
}
