// What makes a dialog modal, for every dialog of the interface: while one is
// shown, the page behind it takes no key and no menu action, the dialog holds
// the keyboard focus (Tab cycles inside it), Escape gives its safe answer, and
// the focus goes back where it was when it closes.
//
// A question that opens on its own (a file changed on disk, the assistant
// asking to run a command) may come up under the user's fingers: no key typed
// as it appears may answer it. It never puts the focus on one of its answers.
// Opening while the user writes in a field, it leaves the field the keys of
// plain typing, so no character typed meanwhile is lost, until the user turns
// to it (Tab, a click, Escape for its safe answer); otherwise it focuses
// itself, the question, where only Escape, or Tab and a key, give an answer.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import { openThing, topModal, type OpenThing } from '../shell/openThings';
import { cycleFocus, focusableIn } from './focusTrap';
import { useReturnFocus } from './useReturnFocus';

interface ShownModal extends OpenThing {
  /** A question that opened on its own while the user wrote in this field, and has not been turned to yet. */
  typingIn?: HTMLElement | null;
  /** Where Tab goes first into a question that has no answer focused yet. */
  firstStop?: RefObject<HTMLElement | null>;
}

/** A field that takes typed text: a text input, a text area, an editable element (the editor). */
function writesText(element: Element | null): element is HTMLElement {
  if (!(element instanceof HTMLElement)) return false;
  if (element.isContentEditable || element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLInputElement && ['text', 'search', 'url', 'email', 'password', 'number', 'tel', ''].includes(element.type);
}

/** A key of plain typing: characters, deleting, moving the caret, a new line. Shortcuts are none. */
function typingKey(event: KeyboardEvent): boolean {
  return !event.ctrlKey && !event.altKey && !event.metaKey && event.key !== 'Tab' && event.key !== 'Escape';
}

const topShown = () => topModal() as ShownModal | undefined;

function holds(modal: OpenThing, target: EventTarget | null): boolean {
  const panel = modal.panel?.();
  return !!panel && target instanceof Node && panel.contains(target);
}

function focusInto(modal: OpenThing) {
  const panel = modal.panel?.();
  if (!panel) return;
  const last = modal.lastFocused;
  const again = last && panel.contains(last) && focusableIn(panel).includes(last) ? last : null;
  (again ?? focusableIn(panel)[0] ?? panel).focus();
}

// A key pressed outside the top dialog (the focus left behind, taken by the
// page) is meant for nothing behind it: it is dropped and the focus goes back
// into the dialog. Escape is left to the record of open things, which gives it
// to the newest, the top dialog or something opened inside it.
function onKeyDown(event: KeyboardEvent) {
  const modal = topShown();
  const panel = modal?.panel?.();
  if (!modal || !panel || event.key === 'Escape') return;
  // Typing goes on in the field the question opened over; a shortcut there
  // is dropped, and the field keeps the focus for the typing that follows.
  if (modal.typingIn && event.target === modal.typingIn && event.key !== 'Tab') {
    if (typingKey(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    return;
  }
  if (event.key === 'Tab') {
    const first = modal.firstStop?.current;
    if (first && !event.shiftKey && (modal.typingIn || document.activeElement === panel)) {
      event.preventDefault();
      if (!holds(modal, event.target)) event.stopImmediatePropagation();
      first.focus();
      return;
    }
    cycleFocus(panel, event);
    if (!holds(modal, event.target)) event.stopImmediatePropagation();
    return;
  }
  if (holds(modal, event.target)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  focusInto(modal);
}

function onFocusIn(event: FocusEvent) {
  const modal = topShown();
  if (!modal?.panel?.()) return;
  if (holds(modal, event.target)) {
    modal.lastFocused = event.target as HTMLElement;
    // Turned to: from now on the question holds the keyboard as any dialog.
    modal.typingIn = null;
  } else if (event.target !== modal.typingIn) focusInto(modal);
}

// The focused control lost the focus to nothing (disabled while a form is
// busy): it would fall to the page behind.
function onFocusOut(event: FocusEvent) {
  const modal = topShown();
  if (modal && event.target === modal.typingIn) modal.typingIn = null;
  if (!modal || event.relatedTarget || !holds(modal, event.target)) return;
  setTimeout(() => {
    const now = document.activeElement;
    if (topModal() === modal && (!now || now === document.body)) focusInto(modal);
  }, 0);
}

const listeners = [
  [window, 'keydown', onKeyDown],
  [document, 'focusin', onFocusIn],
  [document, 'focusout', onFocusOut],
] as const;

let modalsShown = 0;

function show(
  panel: RefObject<HTMLElement | null>,
  close: RefObject<() => void>,
  question: Pick<ShownModal, 'typingIn' | 'firstStop'>,
): () => void {
  if (modalsShown++ === 0) for (const [target, name, listener] of listeners) target.addEventListener(name, listener as EventListener, true);
  const modal: ShownModal = { kind: 'modal', close: () => close.current(), panel: () => panel.current, lastFocused: null, ...question };
  const hide = openThing(modal);
  // The focused control was replaced by a new rendering or disabled, with no
  // focus event to say so: the focus has fallen to the page behind.
  const watch = new MutationObserver(() => {
    const now = document.activeElement;
    if (topModal() === modal && (!now || now === document.body)) focusInto(modal);
  });
  if (panel.current) watch.observe(panel.current, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
  return () => {
    watch.disconnect();
    hide();
    if (--modalsShown === 0) for (const [target, name, listener] of listeners) target.removeEventListener(name, listener as EventListener, true);
  };
}

export interface ModalOptions {
  /** The control that takes the focus on opening instead of the first: the safe answer of a question. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Extra keys on the panel. */
  onKeyDown?: (event: ReactKeyboardEvent<HTMLElement>) => void;
  /**
   * The question opened on its own, not at the user's word: it never takes a
   * key typed for something else (see the top of this file). `initialFocus`
   * then only says which answer Tab reaches first.
   */
  unasked?: boolean;
}

/**
 * Makes the element `panel` holds a modal dialog for as long as the caller is
 * mounted; `onClose` is its safe answer, given on Escape and on a click on the
 * backdrop. Spread `panelProps` on the panel and `backdropProps` on the
 * backdrop around it.
 */
export function useModal(panel: RefObject<HTMLElement | null>, onClose: () => void, options: ModalOptions = {}) {
  const { initialFocus, unasked = false } = options;
  // Before the dialog takes the focus: it remembers where the focus was.
  useReturnFocus(true, panel);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const active = document.activeElement;
    const box = panel.current;
    const typingIn = unasked && box && !box.contains(active) && writesText(active) ? active : null;
    const hide = show(panel, close, { typingIn, firstStop: unasked ? initialFocus : undefined });
    if (box && !typingIn && !box.contains(document.activeElement)) {
      if (unasked) box.focus();
      // A field that focused itself on mounting keeps the focus.
      else (initialFocus?.current ?? focusableIn(box)[0] ?? box).focus();
    }
    return hide;
    // Only on opening: a question replaced while shown keeps the focus where the user moved it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [panel]);

  // A press that begins in the panel and ends on the backdrop (selecting a
  // field's text and letting go outside) is not a click on the backdrop: it
  // must not close the dialog and lose what was typed.
  const pressOnBackdrop = useRef(false);
  const extraKeys = options.onKeyDown;
  return {
    panelProps: {
      role: 'dialog',
      'aria-modal': true,
      tabIndex: -1,
      onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => {
        extraKeys?.(event);
        // A key pressed here is meant for the dialog, not for the parts that
        // hold it (the assistant panel that opened it) or the document behind it.
        event.stopPropagation();
      },
    },
    backdropProps: {
      onMouseDown: (event: ReactMouseEvent<HTMLElement>) => {
        pressOnBackdrop.current = event.target === event.currentTarget;
      },
      onClick: (event: ReactMouseEvent<HTMLElement>) => {
        const fromBackdrop = pressOnBackdrop.current && event.target === event.currentTarget;
        pressOnBackdrop.current = false;
        if (fromBackdrop) onClose();
      },
    },
  } as const;
}
