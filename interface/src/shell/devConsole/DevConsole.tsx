// The developer console: the native debug log, polled while it is shown.
// Exists only in developer mode; Ctrl/Meta+Shift+L shows or hides it. Its texts
// are fixed English developer texts, not entries of the string table.

import { useCallback, useEffect, useRef, useState, type CSSProperties } from 'react';
import { clearDebugLogs, getDebugLogs } from '../commands';
import { keyForPageShortcuts } from '../keyRouting';
import type { DebugLogEntry } from '../types';
import { filterLogEntries } from './logFilter';

export const DEV_CONSOLE_POLL_MS = 2000;

// Shown or hidden as it was when developer mode went off, even if the owner
// unmounts the console with it; hidden at every start of the interface.
let rememberedVisible = false;

const LEVEL_COLOURS: Record<string, string> = { error: '#ef4444', warn: '#f59e0b', info: '#6b7280' };

export function isDevConsoleShortcut(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'l';
}

/**
 * Mount once in the application root with the root's developer-mode flag;
 * it renders nothing while developer mode is off.
 */
export function DevConsole({ devMode }: { devMode: boolean }) {
  const [visible, setVisibleState] = useState(rememberedVisible);
  const setVisible = useCallback((next: boolean | ((current: boolean) => boolean)) => {
    setVisibleState((current) => {
      const value = typeof next === 'function' ? next(current) : next;
      rememberedVisible = value;
      return value;
    });
  }, []);

  useEffect(() => {
    if (!devMode) return;
    const onKey = (event: KeyboardEvent) => {
      if (!isDevConsoleShortcut(event) || !keyForPageShortcuts(event)) return;
      event.preventDefault();
      setVisible((current) => !current);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [devMode, setVisible]);

  if (!devMode) return null;
  return <DevConsolePanel visible={visible} onClose={() => setVisible(false)} />;
}

// Keeps the list, filter and auto-scroll choice while hidden; they go when
// developer mode goes.
function DevConsolePanel({ visible, onClose }: { visible: boolean; onClose: () => void }) {
  const [entries, setEntries] = useState<DebugLogEntry[]>([]);
  const [filter, setFilter] = useState('');
  const [autoScroll, setAutoScroll] = useState(true);
  const listRef = useRef<HTMLDivElement>(null);
  // Answers to polls sent before a Clear would bring the cleared entries back.
  const generation = useRef(0);

  useEffect(() => {
    if (!visible) return;
    let live = true;
    const poll = () => {
      const sentIn = generation.current;
      getDebugLogs().then(
        (list) => {
          if (live && sentIn === generation.current && Array.isArray(list)) setEntries(list);
        },
        () => {},
      );
    };
    poll();
    const timer = setInterval(poll, DEV_CONSOLE_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [visible]);

  useEffect(() => {
    if (!autoScroll || !visible) return;
    const list = listRef.current;
    list?.scrollTo?.({ top: list.scrollHeight, behavior: 'smooth' });
  }, [entries, autoScroll, visible]);

  const clear = () => {
    generation.current += 1;
    clearDebugLogs().then(
      () => setEntries([]),
      () => {},
    );
  };

  if (!visible) return null;
  const shown = filterLogEntries(entries, filter);

  return (
    <div style={styles.panel} data-testid="dev-console">
      <div style={styles.header}>
        <span style={styles.title}>Dev Console</span>
        <input
          style={styles.filter}
          type="text"
          placeholder="Filter..."
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
        <label style={styles.label}>
          <input type="checkbox" checked={autoScroll} onChange={(event) => setAutoScroll(event.target.checked)} />
          Auto-scroll
        </label>
        <button type="button" style={styles.button} onClick={clear}>
          Clear
        </button>
        <button type="button" style={styles.button} onClick={onClose}>
          ×
        </button>
      </div>
      <div style={styles.list} ref={listRef} data-testid="dev-console-list">
        {shown.length === 0 ? (
          <div style={styles.empty}>No log entries yet. Logs will appear as you use the app.</div>
        ) : (
          shown.map((entry, index) => (
            <div key={index} style={styles.row} data-testid="dev-console-row">
              <span style={styles.timestamp}>{entry.timestamp}</span>
              <span style={{ ...styles.level, color: LEVEL_COLOURS[entry.level] ?? LEVEL_COLOURS.info }}>
                {entry.level}
              </span>
              <span style={styles.module}>[{entry.module}]</span>
              <span style={styles.message}>{entry.message}</span>
            </div>
          ))
        )}
      </div>
    </div>
  );
}

const styles = {
  panel: {
    position: 'fixed',
    left: 0,
    right: 0,
    bottom: 0,
    height: 240,
    zIndex: 100,
    display: 'flex',
    flexDirection: 'column',
    background: '#1a1a2e',
    color: '#e0e0e0',
    fontFamily: "'JetBrains Mono', 'Noto Serif SC', ui-monospace, monospace",
    fontSize: 11,
    borderTop: '2px solid #f59e0b',
    boxSizing: 'border-box',
  },
  header: {
    display: 'flex',
    alignItems: 'center',
    gap: 8,
    padding: '4px 8px',
    background: '#16213e',
    borderBottom: '1px solid #333',
    flexShrink: 0,
  },
  title: { color: '#f59e0b', fontWeight: 600 },
  filter: {
    flex: 1,
    minWidth: 0,
    background: '#1a1a2e',
    color: '#e0e0e0',
    border: '1px solid #333',
    borderRadius: 3,
    padding: '2px 6px',
    font: 'inherit',
  },
  label: { display: 'flex', alignItems: 'center', gap: 4, cursor: 'pointer', whiteSpace: 'nowrap' },
  button: {
    background: 'transparent',
    color: '#e0e0e0',
    border: '1px solid #333',
    borderRadius: 3,
    padding: '1px 8px',
    font: 'inherit',
    cursor: 'pointer',
  },
  list: { flex: 1, overflowY: 'auto', padding: '4px 8px' },
  row: { display: 'flex', gap: 8, padding: '1px 0', lineHeight: 1.5 },
  timestamp: { color: '#666', flexShrink: 0 },
  level: { width: 36, textAlign: 'right', flexShrink: 0 },
  module: { color: '#60a5fa', flexShrink: 0 },
  message: { flex: 1, minWidth: 0, whiteSpace: 'pre-wrap', wordBreak: 'break-all' },
  empty: { color: '#666', padding: '8px 0' },
} satisfies Record<string, CSSProperties>;
