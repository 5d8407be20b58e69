// The xterm.js terminal of one pane: its options, add-ons and keys.
import { Terminal, type ITheme } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { WebLinksAddon } from '@xterm/addon-web-links';
import '@xterm/xterm/css/xterm.css';
import { invoke } from '../shell/commands';
import { handKeyToPage } from '../shell/keyRouting';
import { matchShortcut } from '../workspace/layout/shortcuts';
import { cleanPastedText } from './pastedText';

const FONT_FAMILY = "'JetBrains Mono', 'Menlo', 'PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC', monospace";

export interface XtermHost {
  term: Terminal;
  /** Sizes the terminal to its box; a box without size (hidden tab) waits for the next resize. */
  fit(): void;
}

// A link in the output, found in its text or printed with OSC 8, opens in the
// system's browser; the command checks the address itself.
const openLink = (uri: string) => {
  invoke('open_external_url', { url: uri }).catch(() => undefined);
};

// Text dragged onto the terminal, as opposed to files (which the workspace opens).
const draggedText = (data: DataTransfer | null) =>
  !!data && data.types.includes('text/plain') && !data.types.includes('Files');

/**
 * Every way text reaches the shell as a paste (Ctrl+Shift+V, the Edit menu,
 * the context menu, a drop) goes through `cleanPastedText` and then the
 * terminal's own paste, which brackets it when the shell asks for that.
 * The listeners sit on the box in the capture phase, ahead of the terminal's.
 */
function pasteCleaned(box: HTMLElement, term: Terminal) {
  box.addEventListener(
    'paste',
    (event) => {
      event.preventDefault();
      event.stopPropagation();
      const text = event.clipboardData?.getData('text/plain') ?? '';
      if (text) term.paste(cleanPastedText(text));
    },
    true,
  );
  box.addEventListener('dragover', (event) => {
    if (draggedText(event.dataTransfer)) event.preventDefault();
  });
  box.addEventListener(
    'drop',
    (event) => {
      if (!draggedText(event.dataTransfer)) return;
      event.preventDefault();
      event.stopPropagation();
      const text = event.dataTransfer?.getData('text/plain') ?? '';
      if (text) term.paste(cleanPastedText(text));
      term.focus();
    },
    true,
  );
}

// Ctrl+Shift+C, wherever the layout puts the C.
const isCopyKey = (event: KeyboardEvent) => event.ctrlKey && event.shiftKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === 'c';

/** A terminal opened in `box` with the pane's options and colours, fitted. */
export function openXterm(box: HTMLElement, theme: ITheme): XtermHost {
  const term = new Terminal({
    fontSize: 13,
    fontFamily: FONT_FAMILY,
    cursorBlink: true,
    scrollback: 5000,
    allowProposedApi: true,
    theme,
    linkHandler: { activate: (_event, uri) => openLink(uri) },
  });
  const fitAddon = new FitAddon();
  term.loadAddon(fitAddon);
  term.loadAddon(new WebLinksAddon((_event, uri) => openLink(uri)));
  // Emoji and East Asian wide characters take the cells that glibc's wcwidth,
  // and so bash's line editor, gives them: the line shown is the line that runs.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  // Keys go to the shell, except the two that leave the terminal itself
  // (showing and hiding it, and the developer console), which the page's
  // shortcuts get, and Ctrl+Shift+C, which copies the selection as a Linux
  // terminal's does; Ctrl+Shift+V pastes through the view's own paste. A key
  // the shell does not use goes nowhere else in the page.
  term.attachCustomKeyEventHandler((event) => {
    if (isCopyKey(event)) {
      if (event.type === 'keydown' && term.hasSelection()) document.execCommand('copy');
      event.preventDefault();
      return false;
    }
    const action = matchShortcut(event, false)?.action;
    if (action !== 'toggleTerminal' && action !== 'toggleDevConsole') return true;
    handKeyToPage(event);
    return false;
  });
  term.open(box);
  pasteCleaned(box, term);
  const fit = () => {
    try {
      fitAddon.fit();
    } catch {
      // A box without size cannot be measured; the next resize fits.
    }
  };
  fit();
  return { term, fit };
}
