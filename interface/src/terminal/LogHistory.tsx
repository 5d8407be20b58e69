// The session logs: the history menu (list, view, delete) and the viewer a log
// opens in.
import { useRef, useState } from 'react';
import { deleteTerminalLog, listTerminalLogs, readTerminalLog } from '../shell/commands';
import { useLanguage } from '../shell/i18n';
import type { TerminalLogEntry } from '../shell/types';
import { folderLabel } from './panelModel';
import { useModal } from '../ui/useModal';

export interface LogViewerState {
  title: string;
  text: string;
}

export interface TerminalLogs {
  entries: TerminalLogEntry[];
  /** The log open in the viewer, or null. */
  viewer: LogViewerState | null;
  reload(): void;
  view(entry: TerminalLogEntry): void;
  remove(entry: TerminalLogEntry): void;
  closeViewer(): void;
}

export function useTerminalLogs(): TerminalLogs {
  const [entries, setEntries] = useState<TerminalLogEntry[]>([]);
  const [viewer, setViewer] = useState<LogViewerState | null>(null);
  return {
    entries,
    viewer,
    reload: () => listTerminalLogs().then(setEntries, () => undefined),
    view: (entry) => readTerminalLog(entry.filename).then((text) => setViewer({ title: folderLabel(entry.cwd), text }), () => undefined),
    remove: (entry) =>
      deleteTerminalLog(entry.filename).then(
        () => setEntries((list) => list.filter((l) => l.filename !== entry.filename)),
        () => undefined,
      ),
    closeViewer: () => setViewer(null),
  };
}

function startedText(started: string): string {
  if (!started) return '—';
  const date = new Date(started);
  return Number.isNaN(date.getTime()) ? started : date.toLocaleString();
}

export function HistoryMenu({
  logs,
  open,
  onToggle,
  onView,
}: {
  logs: TerminalLogs;
  open: boolean;
  onToggle: () => void;
  onView: (entry: TerminalLogEntry) => void;
}) {
  const { t } = useLanguage();
  return (
    <div className="terminal-menu-holder">
      <button type="button" className="terminal-tool" title={t('terminal.history')} onClick={onToggle}>
        ⟲
      </button>
      {open && (
        <div className="terminal-menu terminal-history" role="menu">
          {logs.entries.length === 0 && <div className="terminal-menu-empty">{t('terminal.noLogs')}</div>}
          {logs.entries.slice(0, 20).map((entry) => (
            <div key={entry.filename} className="terminal-history-entry" data-filename={entry.filename}>
              <div className="terminal-history-text">
                <div>
                  {folderLabel(entry.cwd)}
                  {entry.recovered && <span className="terminal-badge">{t('terminal.recovered')}</span>}
                </div>
                <div className="terminal-history-meta">
                  {startedText(entry.started)}
                  {entry.provider ? ` · ${entry.provider}` : ''}
                </div>
              </div>
              <button type="button" className="terminal-tool" title={t('terminal.viewLog')} onClick={() => onView(entry)}>
                ☰
              </button>
              <button type="button" className="terminal-tool" title={t('terminal.deleteLog')} onClick={() => logs.remove(entry)}>
                ✕
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function LogViewer({ viewer, onClose }: { viewer: LogViewerState; onClose: () => void }) {
  const { t } = useLanguage();
  const [copied, setCopied] = useState(false);
  const copy = () => {
    navigator.clipboard?.writeText(viewer.text).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), 1500);
      },
      () => undefined,
    );
  };
  const box = useRef<HTMLDivElement>(null);
  const { panelProps, backdropProps } = useModal(box, onClose);
  return (
    <div className="terminal-log-backdrop" {...backdropProps}>
      <div ref={box} className="terminal-log-viewer" {...panelProps} aria-label={viewer.title}>
        <div className="terminal-log-header">
          <span>{viewer.title}</span>
          <button type="button" className="terminal-tool" onClick={copy}>
            {copied ? t('terminal.copied') : t('terminal.copy')}
          </button>
          <button type="button" className="terminal-tool" onClick={onClose}>
            ×
          </button>
        </div>
        <pre className="terminal-log-text">{viewer.text}</pre>
      </div>
    </div>
  );
}
