import { useState, type CSSProperties } from 'react';
import { mcpToolLogs } from '../shell/commands';
import { useLanguage } from '../shell/i18n';
import type { McpToolCallLogEntry } from '../shell/types';
import { DialogFrame } from '../ui/DialogFrame';
import { plainButton } from '../ui/buttons';

const box: CSSProperties = {
  margin: '2px 0 8px',
  padding: 8,
  fontSize: 11,
  background: 'var(--sidebar-bg, #f2f1ef)',
  borderRadius: 6,
  whiteSpace: 'pre-wrap',
  wordBreak: 'break-all',
  overflow: 'auto',
};

/** The tool calls made through the MCP servers, newest first, as they were when it opened. */
export function ToolLogViewer({ entries, onClose }: { entries: McpToolCallLogEntry[]; onClose: () => void }) {
  const { t } = useLanguage();
  const [expanded, setExpanded] = useState<number | null>(null);
  const rows = [...entries].reverse();
  return (
    <DialogFrame title={t('mcp.toolLogs')} onClose={onClose} minWidth={560} maxWidth={640} testId="mcp-tool-logs" atRoot panelStyle={{ maxHeight: '70vh', overflowY: 'auto' }}>
      {rows.length === 0 ? (
        <div style={{ textAlign: 'center', fontSize: 13, color: 'var(--text-3, #a8a29e)', padding: 24 }}>{t('mcp.toolLog.noLogs')}</div>
      ) : (
        rows.map((entry, index) => {
          const open = expanded === index;
          const red = entry.is_error ? { color: '#ef4444' } : undefined;
          return (
            <div key={index} data-testid="mcp-log-row" style={{ borderBottom: '1px solid var(--border, #e7e5e4)', padding: '6px 0' }}>
              <div style={{ display: 'flex', alignItems: 'center', gap: 8, fontSize: 12 }}>
                <span style={{ color: 'var(--text-3, #a8a29e)' }}>{new Date(entry.timestamp * 1000).toLocaleTimeString()}</span>
                <span style={{ fontWeight: 600 }}>{entry.tool_name}</span>
                <span style={{ color: 'var(--text-2, #78716c)' }}>{entry.server_id}</span>
                <span data-testid="mcp-log-duration" style={{ marginLeft: 'auto', ...red }}>
                  {entry.duration_ms}ms
                </span>
                <button type="button" style={{ ...plainButton, padding: '2px 8px', fontSize: 11 }} onClick={() => setExpanded(open ? null : index)}>
                  {open ? t('mcp.toolLog.collapse') : t('mcp.toolLog.expand')}
                </button>
              </div>
              {open && (
                <div>
                  <div style={{ fontSize: 11, fontWeight: 600, marginTop: 6 }}>Arguments:</div>
                  <pre style={{ ...box, maxHeight: 100 }}>{entry.arguments}</pre>
                  <div style={{ fontSize: 11, fontWeight: 600 }}>Result:</div>
                  <pre data-testid="mcp-log-result" style={{ ...box, maxHeight: 150, ...red }}>
                    {entry.result}
                  </pre>
                </div>
              )}
            </div>
          );
        })
      )}
    </DialogFrame>
  );
}

/** The strip under the assistant's input with the button that opens the log. */
export function ToolLogsStrip() {
  const { t } = useLanguage();
  const [entries, setEntries] = useState<McpToolCallLogEntry[] | null>(null);
  const open = () => {
    mcpToolLogs().then(setEntries, () => undefined);
  };
  return (
    <div style={{ display: 'flex', justifyContent: 'flex-end', padding: '0 12px 6px' }}>
      <button
        type="button"
        onClick={open}
        style={{ background: 'transparent', border: 0, padding: '2px 4px', fontSize: 11, color: 'var(--text-3, #a8a29e)', cursor: 'pointer' }}
      >
        {t('mcp.toolLogs')}
      </button>
      {entries && <ToolLogViewer entries={entries} onClose={() => setEntries(null)} />}
    </div>
  );
}
