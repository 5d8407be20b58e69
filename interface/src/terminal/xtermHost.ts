// The xterm.js terminal of one pane: its options, add-ons and keys.
import { Terminal, type ITheme } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import '@xterm/xterm/css/xterm.css';
import { invoke } from '../shell/commands';
import { handKeyToPage } from '../shell/keyRouting';
import { matchShortcut } from '../workspace/layout/shortcuts';

const FONT_FAMILY = "'JetBrains Mono', 'Menlo', 'PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC', monospace";

export interface XtermHost {
  term: Terminal;
  /** Sizes the terminal to its box; a box without size (hidden tab) waits for the next resize. */
  fit(): void;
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
  });
  const fitAddon = new FitAddon();
  term.loadAddon(fitAddon);
  term.loadAddon(
    new WebLinksAddon((_event, uri) => {
      invoke('open_external_url', { url: uri }).catch(() => undefined);
    }),
  );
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
