// The MCP tab's state. It lives with the settings dialog, which stays mounted
// while hidden, so the list and a half-filled form survive closing it and
// switching tabs; the list is asked for each time the dialog is shown, and
// again every two seconds while a server in it is still connecting.
import { useCallback, useEffect, useState } from 'react';
import { mcpAddServer, mcpListServers, mcpRemoveServer, mcpRestartServer } from '../shell/commands';
import type { McpServerStatus } from '../shell/types';
import { EMPTY_FORM, buildServerConfig, type ServerForm } from './serverForm';

const CONNECTING_POLL_MS = 2000;

/** What an action tells the user: a toast key. */
export type Notify = (key: string, severity: 'success' | 'error') => void;

export interface McpSettings {
  servers: McpServerStatus[];
  formOpen: boolean;
  form: ServerForm;
  setForm: (form: ServerForm) => void;
  openForm: () => void;
  cancelForm: () => void;
  submit: () => Promise<void>;
  restart: (id: string) => Promise<void>;
  remove: (id: string) => Promise<void>;
}

export function useMcpSettings(visible: boolean, notify: Notify): McpSettings {
  const [servers, setServers] = useState<McpServerStatus[]>([]);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<ServerForm>(EMPTY_FORM);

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
    if (!config) return;
    try {
      await mcpAddServer(config);
    } catch {
      notify('mcp.addFailed', 'error');
      return;
    }
    await reload().catch(() => undefined);
    cancelForm();
    notify('mcp.addSuccess', 'success');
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

  return { servers, formOpen, form, setForm, openForm: () => setFormOpen(true), cancelForm, submit, restart, remove };
}
