// The MCP tab's state. It lives with the settings dialog, which stays mounted
// while hidden, so the list and a half-filled form survive closing it and
// switching tabs; the list is asked for each time the dialog is shown, and
// again every two seconds while a server in it is still connecting.
import { useCallback, useEffect, useState } from 'react';
import { mcpAddServer, mcpListServers, mcpRemoveServer, mcpRestartServer } from '../shell/commands';
import type { TranslateValues } from '../shell/i18n/translate';
import type { McpServerStatus } from '../shell/types';
import { rejectionText } from '../ui/toasts';
import { EMPTY_FORM, buildServerConfig, type ServerForm } from './serverForm';

const CONNECTING_POLL_MS = 2000;
/** How long the native side waits for a new server's handshake (client.hpp's kHandshakeLimit). */
export const HANDSHAKE_LIMIT_S = 30;

/** What an action tells the user: a toast key and the values it names. */
export type Notify = (key: string, severity: 'success' | 'warning' | 'error', values?: TranslateValues) => void;

export interface McpSettings {
  servers: McpServerStatus[];
  formOpen: boolean;
  form: ServerForm;
  setForm: (form: ServerForm) => void;
  openForm: () => void;
  cancelForm: () => void;
  submit: () => Promise<void>;
  /** Seconds the add has waited for the new server, while it waits; null otherwise. */
  startingFor: number | null;
  restart: (id: string) => Promise<void>;
  remove: (id: string) => Promise<void>;
}

export function useMcpSettings(visible: boolean, notify: Notify): McpSettings {
  const [servers, setServers] = useState<McpServerStatus[]>([]);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<ServerForm>(EMPTY_FORM);
  const [startingFor, setStartingFor] = useState<number | null>(null);
  const starting = startingFor !== null;
  useEffect(() => {
    if (!starting) return undefined;
    const timer = setInterval(() => setStartingFor((seconds) => (seconds === null ? null : seconds + 1)), 1000);
    return () => clearInterval(timer);
  }, [starting]);

  // A failed load keeps the list that was shown.
  const reload = useCallback(() => mcpListServers().then(setServers), []);

  useEffect(() => {
    if (visible) reload().catch(() => undefined);
  }, [visible, reload]);

  const connecting = servers.some((server) => server.connecting);
  useEffect(() => {
    if (!visible || !connecting) return undefined;
    const timer = setInterval(() => void reload().catch(() => undefined), CONNECTING_POLL_MS);
    return () => clearInterval(timer);
  }, [visible, connecting, reload]);

  const cancelForm = () => {
    setFormOpen(false);
    setForm(EMPTY_FORM);
  };

  const submit = async () => {
    const config = buildServerConfig(form);
    if (!config || starting) return;
    setStartingFor(0);
    let added;
    try {
      added = await mcpAddServer(config);
    } catch (error) {
      // Nothing was saved: the form stays for another try.
      notify('mcp.addFailed', 'error', { reason: rejectionText(error, '?') });
      return;
    } finally {
      setStartingFor(null);
    }
    await reload().catch(() => undefined);
    cancelForm();
    if (added.error === null) notify('mcp.addSuccess', 'success');
    else notify('mcp.addedNotStarted', 'error', { reason: added.error });
  };

  // A row's action, then the list again; either failing shows the action's toast.
  const rowAction = (call: (id: string) => Promise<unknown>, failed: string) => async (id: string) => {
    try {
      await call(id);
      await reload();
    } catch {
      notify(failed, 'error');
    }
  };
  const restart = rowAction(mcpRestartServer, 'mcp.restartFailed');
  const remove = rowAction(mcpRemoveServer, 'mcp.removeFailed');

  return { servers, formOpen, form, setForm, openForm: () => setFormOpen(true), cancelForm, submit, startingFor, restart, remove };
}
