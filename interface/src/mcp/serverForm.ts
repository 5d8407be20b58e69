// The add-server form of the MCP tab: its templates, and how its fields become
// the server entry that mcp_add_server receives.
import type { McpServerConfig, McpServerStatus, McpTransport } from '../shell/types';

export interface ServerForm {
  name: string;
  command: string;
  args: string;
  env: string;
  transport: McpTransport;
  url: string;
}

export const EMPTY_FORM: ServerForm = { name: '', command: '', args: '', env: '', transport: 'stdio', url: '' };

export interface ServerTemplate {
  name: string;
  command: string;
  args: string;
  env: string;
}

export const SERVER_TEMPLATES: ServerTemplate[] = [
  { name: 'Filesystem', command: 'npx', args: '-y @modelcontextprotocol/server-filesystem /path', env: '' },
  { name: 'Brave Search', command: 'npx', args: '-y @modelcontextprotocol/server-brave-search', env: 'BRAVE_API_KEY=your-key' },
  { name: 'GitHub', command: 'npx', args: '-y @modelcontextprotocol/server-github', env: 'GITHUB_PERSONAL_ACCESS_TOKEN=your-token' },
  { name: 'SQLite', command: 'npx', args: '-y @modelcontextprotocol/server-sqlite /path/to/db.sqlite', env: '' },
  { name: 'Memory', command: 'npx', args: '-y @modelcontextprotocol/server-memory', env: '' },
];

/** A template fills the stdio fields and leaves no URL behind. */
export function applyTemplate(template: ServerTemplate): ServerForm {
  return { name: template.name, command: template.command, args: template.args, env: template.env, transport: 'stdio', url: '' };
}

/** KEY=VALUE lines; a line without "=" after its first character is skipped, a later key wins. */
export function parseEnv(text: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const line of text.split('\n')) {
    const eq = line.indexOf('=');
    if (eq <= 0) continue;
    env[line.slice(0, eq).trim()] = line.slice(eq + 1).trim();
  }
  return env;
}

/** The entry to add, or null while a required field is empty. */
export function buildServerConfig(form: ServerForm): McpServerConfig | null {
  const name = form.name.trim();
  const command = form.command.trim();
  const url = form.url.trim();
  if (!name) return null;
  if (form.transport === 'stdio' && !command) return null;
  if (form.transport === 'http' && !url) return null;
  const args = form.args.trim();
  const config: McpServerConfig = {
    id: name.toLowerCase().replace(/\s+/g, '-'),
    name,
    command: form.transport === 'stdio' ? command : '',
    args: form.transport === 'stdio' && args ? args.split(/\s+/) : [],
    env: parseEnv(form.env),
    enabled: true,
    transport: form.transport,
  };
  if (form.transport === 'http') config.url = url;
  return config;
}

export type StatusText = { key: string; n?: number };

/** The status words of a row: its tool count, a connect under way, an error, or disconnected. */
export function serverStatus(server: McpServerStatus): StatusText {
  if (server.connected) return { key: 'mcp.tools', n: server.tool_count };
  if (server.connecting) return { key: 'mcp.connecting' };
  if (server.error) return { key: 'mcp.error' };
  return { key: 'mcp.disconnected' };
}

/** How long ago the server was last seen, in whole seconds or minutes; null when never. */
export function lastSeenAge(lastSeen: number | null, nowSeconds: number): StatusText | null {
  if (!lastSeen) return null;
  const seconds = Math.floor(nowSeconds) - lastSeen;
  if (seconds < 60) return { key: 'mcp.secondsAgo', n: seconds };
  return { key: 'mcp.minutesAgo', n: Math.floor(seconds / 60) };
}

export function dotColour(server: McpServerStatus): string {
  if (server.connected) return '#22c55e';
  if (server.connecting) return '#f59e0b';
  if (server.error) return '#ef4444';
  return 'var(--text-3, #a8a29e)';
}
