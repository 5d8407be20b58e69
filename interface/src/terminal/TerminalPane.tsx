// One pane: an xterm.js terminal bound to one shell session.
import { useEffect, useRef, useState } from 'react';
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import '@xterm/xterm/css/xterm.css';
import { invoke, onPtyData, onPtyExit, ptyKill, ptyResize, ptySpawn, ptyWrite } from '../shell/commands';
import { useLanguage } from '../shell/i18n';
import type { EnvVar } from '../shell/types';
import { createInputSender } from './inputSender';
import { createOutputQueue } from './outputQueue';
import { schemeTheme } from './schemes';
import { matchShortcut } from '../workspace/layout/shortcuts';

export interface TerminalPaneProps {
  sessionId: string;
  cwd: string;
  active: boolean;
  envVars?: EnvVar[];
  schemeId?: string;
  onClose?: () => void;
}

const FONT_FAMILY = "'JetBrains Mono', 'Menlo', 'PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC', monospace";

// A session id that comes back (the panel shown again) starts only once its
// previous shell has been killed, so that shell's last events stay its own.
const pendingKills = new Map<string, Promise<unknown>>();

function safeFit(fit: FitAddon) {
  try {
    fit.fit();
  } catch {
    // A box without size (hidden tab) cannot be measured; the next resize fits.
  }
}

export function TerminalPane({ sessionId, cwd, active, envVars, schemeId = 'default', onClose }: TerminalPaneProps) {
  const { t } = useLanguage();
  const boxRef = useRef<HTMLDivElement>(null);
  const termRef = useRef<Terminal | null>(null);
  const fitRef = useRef<FitAddon | null>(null);
  const schemeRef = useRef(schemeId);
  schemeRef.current = schemeId;
  const exitedText = useRef('');
  exitedText.current = t('terminal.processExited');
  const [hover, setHover] = useState(false);
  // Compared by value: a render with an equal list never restarts the shell.
  const envKey = JSON.stringify(envVars ?? []);

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const env = JSON.parse(envKey) as EnvVar[];
    const term = new Terminal({
      fontSize: 13,
      fontFamily: FONT_FAMILY,
      cursorBlink: true,
      scrollback: 5000,
      allowProposedApi: true,
      theme: schemeTheme(schemeRef.current),
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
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
    safeFit(fit);
    termRef.current = term;
    fitRef.current = fit;

    let gone = false;
    const output = createOutputQueue((bytes) => term.write(bytes));
    const stops: (() => void)[] = [];
    const encoder = new TextEncoder();
    const send = createInputSender((bytes) => ptyWrite(sessionId, bytes));
    const input = term.onData((text) => send(Array.from(encoder.encode(text))));
    const binary = term.onBinary((text) => send(Array.from(text, (c) => c.charCodeAt(0) & 0xff)));

    let resizeTimer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      if (box.clientWidth <= 0) return;
      safeFit(fit);
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        term.scrollToBottom();
        ptyResize(sessionId, term.cols, term.rows).catch(() => undefined);
      }, 50);
    });
    observer.observe(box);

    const start = async () => {
      await pendingKills.get(sessionId)?.catch(() => undefined);
      if (gone) return;
      const listening = await Promise.all([
        onPtyData((event) => {
          if (event.session_id === sessionId) output.push(event.data);
        }),
        onPtyExit((event) => {
          if (event.session_id !== sessionId) return;
          output.flushNow();
          term.write(`\r\n\x1b[90m${exitedText.current}\x1b[0m\r\n`);
        }),
      ]);
      if (gone) {
        listening.forEach((stop) => stop());
        return;
      }
      stops.push(...listening);
      try {
        await ptySpawn(cwd, sessionId, env);
      } catch (error) {
        if (!gone) term.write(`\r\n\x1b[31mTerminal start failed: ${String(error)}\x1b[0m\r\n`);
      }
    };
    void start();

    return () => {
      gone = true;
      output.cancel();
      clearTimeout(resizeTimer);
      input.dispose();
      binary.dispose();
      observer.disconnect();
      stops.forEach((stop) => stop());
      const kill = ptyKill(sessionId).catch(() => undefined);
      pendingKills.set(sessionId, kill);
      void kill.then(() => {
        if (pendingKills.get(sessionId) === kill) pendingKills.delete(sessionId);
      });
      termRef.current = null;
      fitRef.current = null;
      term.dispose();
    };
  }, [sessionId, cwd, envKey]);

  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => {
      if (fitRef.current) safeFit(fitRef.current);
      termRef.current?.focus();
    }, 0);
    return () => clearTimeout(timer);
  }, [active]);

  useEffect(() => {
    const apply = () => {
      if (termRef.current) termRef.current.options.theme = schemeTheme(schemeId);
    };
    apply();
    if (schemeId !== 'default') return;
    const watcher = new MutationObserver(apply);
    watcher.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => watcher.disconnect();
  }, [schemeId]);

  return (
    <div
      className="terminal-pane"
      data-session-id={sessionId}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
    >
      <div ref={boxRef} className="terminal-pane-box" />
      {onClose && hover && (
        <button type="button" className="terminal-pane-close" title="Close pane" onClick={onClose}>
          ×
        </button>
      )}
    </div>
  );
}
