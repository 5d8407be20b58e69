import type { CSSProperties } from 'react';
import { useLanguage } from '../shell/i18n';
import type { McpTransport } from '../shell/types';
import { accentButton, plainButton } from '../ui/buttons';
import { SERVER_TEMPLATES, applyTemplate, dotColour, lastSeenAge, serverStatus, type StatusText } from './serverForm';
import { HANDSHAKE_LIMIT_S, type McpSettings } from './useMcpSettings';

const label: CSSProperties = { display: 'block', fontSize: 12, fontWeight: 600, color: 'var(--text-2, #78716c)', margin: '10px 0 4px' };
const field: CSSProperties = {
  width: '100%',
  boxSizing: 'border-box',
  padding: '6px 8px',
  fontSize: 13,
  border: '1px solid var(--border, #e7e5e4)',
  borderRadius: 6,
  background: 'var(--surface, #fff)',
  color: 'var(--text, #1c1917)',
};
const smallButton: CSSProperties = { ...plainButton, padding: '3px 10px', fontSize: 12 };

/** The MCP tab of the settings dialog: the servers with their status, and the add form. */
export function McpSettingsTab({ settings }: { settings: McpSettings }) {
  const { t } = useLanguage();
  const { servers, formOpen, form, setForm } = settings;
  const say = (text: StatusText) => t(text.key, text.n === undefined ? undefined : { n: text.n });
  const now = Date.now() / 1000;
  // The form's buttons while the new server is starting: visibly out of use.
  const waiting: CSSProperties = settings.startingFor === null ? {} : { opacity: 0.55, cursor: 'wait' };

  return (
    <div data-testid="mcp-tab">
      {servers.length === 0 && !formOpen && (
        <p style={{ fontSize: 13, color: 'var(--text-3, #a8a29e)', margin: '0 0 12px' }}>No MCP servers configured</p>
      )}
      {servers.map((server) => {
        const age = lastSeenAge(server.last_seen, now);
        return (
          <div
            key={server.id}
            data-testid="mcp-server-row"
            style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '8px 0', borderBottom: '1px solid var(--border, #e7e5e4)' }}
          >
            <span data-testid="mcp-dot" style={{ width: 6, height: 6, borderRadius: '50%', flex: 'none', background: dotColour(server) }} />
            <div style={{ flex: 1, minWidth: 0 }}>
              <div style={{ fontSize: 13, fontWeight: 500 }}>
                {server.name} <span style={{ fontSize: 11, color: 'var(--text-3, #a8a29e)' }}>{server.transport}</span>
              </div>
              <div data-testid="mcp-status" style={{ fontSize: 11, color: 'var(--text-2, #78716c)' }}>
                {say(serverStatus(server))}
                {age && ` · ${say(age)}`}
              </div>
            </div>
            <button type="button" style={smallButton} onClick={() => void settings.restart(server.id)}>
              {t('mcp.restart')}
            </button>
            <button
              type="button"
              aria-label={t('mcp.remove')}
              style={{ ...smallButton, color: '#ef4444' }}
              onClick={() => void settings.remove(server.id)}
            >
              ✕
            </button>
          </div>
        );
      })}
      {!formOpen && (
        <button type="button" style={{ ...plainButton, marginTop: 12 }} onClick={settings.openForm}>
          + {t('mcp.addServer')}
        </button>
      )}
      {formOpen && (
        <form
          data-testid="mcp-form"
          style={{ marginTop: 12 }}
          onSubmit={(e) => {
            e.preventDefault();
            void settings.submit();
          }}
        >
          <label style={label}>
            {t('mcp.template')}
            <select
              style={{ ...field, marginTop: 4 }}
              value=""
              onChange={(e) => {
                const template = SERVER_TEMPLATES.find((x) => x.name === e.target.value);
                if (template) setForm(applyTemplate(template));
              }}
            >
              <option value="">{t('mcp.selectTemplate')}</option>
              {SERVER_TEMPLATES.map((template) => (
                <option key={template.name} value={template.name}>
                  {template.name}
                </option>
              ))}
            </select>
          </label>
          <label style={label}>
            {t('mcp.name')}
            <input style={{ ...field, marginTop: 4 }} value={form.name} placeholder="e.g. filesystem" onChange={(e) => setForm({ ...form, name: e.target.value })} />
          </label>
          <label style={label}>
            {t('mcp.transport')}
            <select
              style={{ ...field, marginTop: 4 }}
              value={form.transport}
              onChange={(e) => setForm({ ...form, transport: e.target.value as McpTransport })}
            >
              <option value="stdio">Stdio</option>
              <option value="http">HTTP</option>
            </select>
          </label>
          {form.transport === 'http' ? (
            <label style={label}>
              {t('mcp.url')} ({t('mcp.urlHint')})
              <input style={{ ...field, marginTop: 4 }} value={form.url} placeholder="http://localhost:3000" onChange={(e) => setForm({ ...form, url: e.target.value })} />
            </label>
          ) : (
            <>
              <label style={label}>
                {t('mcp.command')}
                <input style={{ ...field, marginTop: 4 }} value={form.command} placeholder="e.g. npx" onChange={(e) => setForm({ ...form, command: e.target.value })} />
              </label>
              <label style={label}>
                {t('mcp.args')}
                <input
                  style={{ ...field, marginTop: 4 }}
                  value={form.args}
                  placeholder="e.g. @modelcontextprotocol/server-filesystem /tmp"
                  onChange={(e) => setForm({ ...form, args: e.target.value })}
                />
              </label>
            </>
          )}
          <label style={label}>
            {t('mcp.env')} ({t('mcp.envHint')})
            <textarea
              style={{ ...field, marginTop: 4, minHeight: 36, resize: 'vertical', fontFamily: 'inherit' }}
              value={form.env}
              placeholder="KEY=VALUE"
              onChange={(e) => setForm({ ...form, env: e.target.value })}
            />
          </label>
          <div style={{ display: 'flex', justifyContent: 'flex-end', alignItems: 'center', gap: 8, marginTop: 14 }}>
            {settings.startingFor !== null && (
              <span data-testid="mcp-starting" role="status" style={{ flex: 1, fontSize: 12, color: 'var(--text-2, #78716c)' }}>
                {t('mcp.starting', { n: settings.startingFor, total: HANDSHAKE_LIMIT_S })}
              </span>
            )}
            <button type="button" style={{ ...plainButton, ...waiting }} onClick={settings.cancelForm} disabled={settings.startingFor !== null}>
              {t('mcp.cancel')}
            </button>
            <button type="submit" style={{ ...accentButton, ...waiting }} disabled={settings.startingFor !== null}>
              {t('mcp.add')}
            </button>
          </div>
        </form>
      )}
    </div>
  );
}
