// The xterm.js terminal of one pane: its options, add-ons and keys.
import { Terminal, type ITheme } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import '@xterm/xterm/css/xterm.css';
import { invoke } from '../shell/commands';
import { matchShortcut } from '../workspace/layout/shortcuts';

const FONT_FAMILY = "'JetBrains Mono', 'Menlo', 'PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC', monospace";

export interface XtermHost {
  term: Terminal;
  /** Sizes the terminal to its box; a box without size (hidden tab) waits for the next resize. */
  fit(): void;
}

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
  // Keys go to the shell, except the two that leave the terminal itself:
  // showing and hiding it, and the developer console.
  term.attachCustomKeyEventHandler((event) => {
    const action = matchShortcut(event, false)?.action;
    return action !== 'toggleTerminal' && action !== 'toggleDevConsole';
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
