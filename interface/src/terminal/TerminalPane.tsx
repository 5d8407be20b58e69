// One pane: an xterm.js terminal bound to one shell session.
import { useEffect, useRef, useState } from 'react';
import { ptyResize } from '../shell/commands';
import { useLanguage } from '../shell/i18n';
import type { EnvVar } from '../shell/types';
import { connectSession } from './paneSession';
import { schemeTheme } from './schemes';
import { openXterm, type XtermHost } from './xtermHost';

export interface TerminalPaneProps {
  sessionId: string;
  cwd: string;
  active: boolean;
  envVars?: EnvVar[];
  schemeId?: string;
  onClose?: () => void;
}

export function TerminalPane({ sessionId, cwd, active, envVars, schemeId = 'default', onClose }: TerminalPaneProps) {
  const { t } = useLanguage();
  const boxRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<XtermHost | null>(null);
  const schemeRef = useRef(schemeId);
  schemeRef.current = schemeId;
  const exitedText = useRef('');
  exitedText.current = t('terminal.processExited');
  const translate = useRef(t);
  translate.current = t;
  const [hover, setHover] = useState(false);
  // Compared by value: a render with an equal list never restarts the shell.
  const envKey = JSON.stringify(envVars ?? []);

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const host = openXterm(box, schemeTheme(schemeRef.current));
    const { term } = host;
    hostRef.current = host;
    const disconnect = connectSession(term, {
      sessionId,
      cwd,
      env: JSON.parse(envKey) as EnvVar[],
      exitedText: () => exitedText.current,
      logFailedText: (error) => translate.current('terminal.logFailed', { reason: error }),
      logFullText: () => translate.current('terminal.logFull'),
    });

    let resizeTimer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      if (box.clientWidth <= 0) return;
      host.fit();
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        term.scrollToBottom();
        ptyResize(sessionId, term.cols, term.rows).catch(() => undefined);
      }, 50);
    });
    observer.observe(box);

    return () => {
      clearTimeout(resizeTimer);
      observer.disconnect();
      disconnect();
      hostRef.current = null;
      term.dispose();
    };
  }, [sessionId, cwd, envKey]);

  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => {
      hostRef.current?.fit();
      hostRef.current?.term.focus();
    }, 0);
    return () => clearTimeout(timer);
  }, [active]);

  useEffect(() => {
    const apply = () => {
      if (hostRef.current) hostRef.current.term.options.theme = schemeTheme(schemeId);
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
      {/* The shell takes every key, the window's Ctrl ones included. */}
      <div ref={boxRef} className="terminal-pane-box" data-own-keys="all" />
      {onClose && hover && (
        <button type="button" className="terminal-pane-close" title="Close pane" onClick={onClose}>
          ×
        </button>
      )}
    </div>
  );
}
