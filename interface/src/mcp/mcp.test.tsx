import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({
  loadSettings: vi.fn(),
  mcpListServers: vi.fn(),
  mcpAddServer: vi.fn(),
  mcpRemoveServer: vi.fn(),
  mcpRestartServer: vi.fn(),
  mcpToolLogs: vi.fn(),
}));
vi.mock('../shell/commands', () => native);

import { LanguageProvider } from '../shell/i18n';
import type { McpServerStatus, McpToolCallLogEntry } from '../shell/types';
import { click, flush, mount, typeInto } from '../ui/testRender';
import { McpSettingsTab } from './McpSettingsTab';
import { EMPTY_FORM, buildServerConfig, lastSeenAge, parseEnv } from './serverForm';
import { ToolLogsStrip } from './ToolLogViewer';
import { useMcpSettings, type Notify } from './useMcpSettings';
import { act } from 'react';

const server = (over: Partial<McpServerStatus>): McpServerStatus => ({
  id: 's',
  name: 'S',
  connected: false,
  tool_count: 0,
  error: null,
  transport: 'stdio',
  last_seen: null,
  connecting: false,
  ...over,
});

function Harness({ visible, notify }: { visible: boolean; notify: Notify }) {
  return <McpSettingsTab settings={useMcpSettings(visible, notify)} />;
}

function openTab(visible = true) {
  const notify = vi.fn<Notify>();
  const view = mount(
    <LanguageProvider>
      <Harness visible={visible} notify={notify} />
    </LanguageProvider>,
  );
  const q = <T extends Element>(selector: string) => Array.from(document.querySelectorAll<T>(selector));
  const button = (text: string) => q<HTMLButtonElement>('button').find((b) => b.textContent === text) ?? null;
  const input = (placeholder: string) => q<HTMLInputElement>('input, textarea').find((i) => i.placeholder === placeholder)!;
  const [template, transport] = [0, 1].map((i) => () => q<HTMLSelectElement>('select')[i]);
  const choose = (select: HTMLSelectElement, value: string) =>
    act(() => {
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
  return { notify, view, q, button, input, template, transport, choose };
}

beforeEach(() => {
  vi.clearAllMocks();
  document.body.innerHTML = '';
  window.localStorage.setItem('velsor-language', 'en');
  native.loadSettings.mockRejectedValue('none');
  native.mcpListServers.mockResolvedValue([]);
  native.mcpAddServer.mockResolvedValue(null);
  native.mcpRemoveServer.mockResolvedValue(null);
  native.mcpRestartServer.mockResolvedValue(null);
});

describe('the add form turns its fields into a server entry', () => {
  it.each([
    ['spaces in the name', { name: ' Local  Docs ', command: 'npx' }, { id: 'local-docs', name: 'Local  Docs', command: 'npx', args: [] }],
    ['args split at white space', { name: 'fs', command: ' npx ', args: ' -y  pkg /tmp ' }, { command: 'npx', args: ['-y', 'pkg', '/tmp'] }],
    ['http keeps the url, drops command and args', { name: 'web', transport: 'http', command: 'x', args: 'a', url: ' http://h:1 ' },
      { command: '', args: [], url: 'http://h:1', transport: 'http' }],
  ] as const)('%s', (_, fields, expected) => {
    const config = buildServerConfig({ ...EMPTY_FORM, ...fields });
    expect(config).toMatchObject({ enabled: true, env: {}, ...expected });
    if (config?.transport === 'stdio') expect('url' in config).toBe(false);
  });

  it.each([
    ['no name', { name: '  ', command: 'npx' }],
    ['stdio without command', { name: 'a', command: ' ' }],
    ['http without url', { name: 'a', transport: 'http', command: 'npx' }],
  ] as const)('nothing to add with %s', (_, fields) => {
    expect(buildServerConfig({ ...EMPTY_FORM, ...fields })).toBeNull();
  });

  it('reads KEY=VALUE lines, skipping the ones without a key', () => {
    expect(parseEnv('=x\nnothing\nA = b = c\nK=1\nK=2\n')).toEqual({ A: 'b = c', K: '2' });
  });

  it.each([
    [null, null],
    [0, null],
    [1000 - 59, { key: 'mcp.secondsAgo', n: 59 }],
    [1000 - 125, { key: 'mcp.minutesAgo', n: 2 }],
  ])('last seen %s, now 1000.9', (seen, age) => {
    expect(lastSeenAge(seen, 1000.9)).toEqual(age);
  });
});

describe('McpSettingsTab', () => {
  it('shows each server with its dot, status and age, and nothing while hidden', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(10_000_000);
    native.mcpListServers.mockResolvedValue([
      server({ id: 'a', name: 'A', connected: true, tool_count: 3, last_seen: 10_000 - 125 }),
      server({ id: 'b', name: 'B', error: 'spawn failed' }),
      server({ id: 'c', name: 'C', connected: true, tool_count: 1, error: 'late failure' }),
      server({ id: 'd', name: 'D', transport: 'http' }),
    ]);
    const hidden = openTab(false);
    await flush();
    expect(native.mcpListServers).not.toHaveBeenCalled();
    expect(hidden.q('[data-testid="mcp-tab"]')[0].textContent).toContain('No MCP servers configured');
    hidden.view.unmount();

    const tab = openTab();
    await flush();
    const status = tab.q('[data-testid="mcp-status"]').map((e) => e.textContent);
    expect(status).toEqual(['3 tools · 2m ago', 'Error', '1 tools', 'Disconnected']);
    const dots = tab.q<HTMLElement>('[data-testid="mcp-dot"]').map((e) => e.style.background);
    expect(dots.slice(0, 3)).toEqual(['rgb(34, 197, 94)', 'rgb(239, 68, 68)', 'rgb(34, 197, 94)']);
    expect(document.body.textContent).not.toContain('spawn failed');
    vi.restoreAllMocks();
  });

  it('a server still connecting says so and the list is asked again until it has connected', async () => {
    vi.useFakeTimers();
    try {
      native.mcpListServers
        .mockResolvedValueOnce([server({ id: 'slow', connecting: true, error: 'an older failure' })])
        .mockResolvedValueOnce([server({ id: 'slow', connecting: true })])
        .mockResolvedValue([server({ id: 'slow', connected: true, tool_count: 2 })]);
      const tab = openTab();
      await act(async () => {});
      const status = () => tab.q('[data-testid="mcp-status"]').map((e) => e.textContent);
      expect(status()).toEqual(['Connecting…']);
      expect(tab.q<HTMLElement>('[data-testid="mcp-dot"]')[0].style.background).toBe('rgb(245, 158, 11)');
      await act(async () => void vi.advanceTimersByTime(2000));
      expect(status()).toEqual(['Connecting…']);
      await act(async () => void vi.advanceTimersByTime(2000));
      expect(status()).toEqual(['2 tools']);
      await act(async () => void vi.advanceTimersByTime(10_000));
      expect(native.mcpListServers).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a template fills the stdio fields and leaves http behind', async () => {
    const tab = openTab();
    await flush();
    click(tab.button('+ Add Server'));
    tab.choose(tab.transport(), 'http');
    typeInto(tab.input('http://localhost:3000'), 'http://x');
    tab.choose(tab.template(), 'Brave Search');
    expect(tab.transport().value).toBe('stdio');
    expect(tab.template().value).toBe('');
    expect(tab.input('e.g. filesystem').value).toBe('Brave Search');
    expect(tab.input('e.g. @modelcontextprotocol/server-filesystem /tmp').value).toBe('-y @modelcontextprotocol/server-brave-search');
    expect(tab.input('KEY=VALUE').value).toBe('BRAVE_API_KEY=your-key');
    tab.choose(tab.transport(), 'http');
    expect(tab.input('http://localhost:3000').value).toBe('');
  });

  it('an add that saved nothing keeps the form; a good one reloads, empties the form and says so', async () => {
    const tab = openTab();
    await flush();
    click(tab.button('+ Add Server'));
    typeInto(tab.input('e.g. filesystem'), 'Files');
    typeInto(tab.input('e.g. npx'), 'node');
    typeInto(tab.input('KEY=VALUE'), 'TOKEN=t');

    native.mcpAddServer.mockRejectedValueOnce('Failed to save MCP servers: Is a directory (os error 21)');
    click(tab.button('Add'));
    await flush();
    expect(tab.notify).toHaveBeenLastCalledWith('mcp.addFailed', 'error', { reason: 'Failed to save MCP servers: Is a directory (os error 21)' });
    expect(native.mcpListServers).toHaveBeenCalledTimes(1);
    expect(tab.input('e.g. filesystem').value).toBe('Files');

    native.mcpListServers.mockResolvedValue([server({ id: 'files', name: 'Files', connected: true, tool_count: 2 })]);
    native.mcpAddServer.mockResolvedValueOnce({ started: true, error: null });
    click(tab.button('Add'));
    await flush();
    expect(native.mcpAddServer).toHaveBeenLastCalledWith({
      id: 'files', name: 'Files', command: 'node', args: [], env: { TOKEN: 't' }, enabled: true, transport: 'stdio',
    });
    expect(tab.notify).toHaveBeenLastCalledWith('mcp.addSuccess', 'success');
    expect(tab.q('[data-testid="mcp-form"]')).toHaveLength(0);
    expect(tab.q('[data-testid="mcp-status"]')[0].textContent).toBe('2 tools');
    click(tab.button('+ Add Server'));
    expect(tab.input('e.g. filesystem').value).toBe('');
  });

  it('a server saved that could not start is listed with its error, and the toast says it was saved and why', async () => {
    const tab = openTab();
    await flush();
    click(tab.button('+ Add Server'));
    typeInto(tab.input('e.g. filesystem'), 'Broken');
    typeInto(tab.input('e.g. npx'), 'no-such-program');
    const why = 'Failed to spawn MCP server: No such file or directory';
    native.mcpListServers.mockResolvedValue([server({ id: 'broken', name: 'Broken', error: why })]);
    native.mcpAddServer.mockResolvedValueOnce({ started: false, error: why });
    click(tab.button('Add'));
    await flush();
    expect(tab.notify).toHaveBeenLastCalledWith('mcp.addedNotStarted', 'error', { reason: why });
    expect(tab.q('[data-testid="mcp-form"]')).toHaveLength(0);
    expect(tab.q('[data-testid="mcp-server-row"]')).toHaveLength(1);
  });

  it('while the new server is starting the form says so and counts the seconds, and takes no second add', async () => {
    vi.useFakeTimers();
    try {
      const tab = openTab();
      await act(async () => undefined);
      click(tab.button('+ Add Server'));
      typeInto(tab.input('e.g. filesystem'), 'Slow');
      typeInto(tab.input('e.g. npx'), 'node');
      let answer: (value: { started: boolean; error: string | null }) => void = () => undefined;
      native.mcpAddServer.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
      click(tab.button('Add'));
      await act(async () => undefined);
      const status = () => document.querySelector('[data-testid="mcp-starting"]')?.textContent ?? null;
      expect(status()).toBe('Starting the server… 0 s (it has 30 s to answer)');
      expect(tab.button('Add')!.disabled).toBe(true);
      await act(async () => vi.advanceTimersByTime(3000));
      expect(status()).toBe('Starting the server… 3 s (it has 30 s to answer)');
      click(tab.button('Add'));
      expect(native.mcpAddServer).toHaveBeenCalledTimes(1);
      await act(async () => answer({ started: true, error: null }));
      await act(async () => undefined);
      expect(status()).toBeNull();
      expect(tab.notify).toHaveBeenLastCalledWith('mcp.addSuccess', 'success');
    } finally {
      vi.useRealTimers();
    }
  });

  it('restart and remove act on the row and report failures as toasts', async () => {
    native.mcpListServers.mockResolvedValue([server({ id: 'a' }), server({ id: 'b' })]);
    const tab = openTab();
    await flush();
    native.mcpRestartServer.mockRejectedValueOnce('Server closed');
    click(tab.q<HTMLButtonElement>('button').filter((b) => b.textContent === 'Restart')[1]);
    await flush();
    expect(native.mcpRestartServer).toHaveBeenCalledWith('b');
    expect(tab.notify).toHaveBeenLastCalledWith('mcp.restartFailed', 'error');
    expect(native.mcpListServers).toHaveBeenCalledTimes(1);

    click(tab.q<HTMLButtonElement>('button').filter((b) => b.textContent === '✕')[0]);
    await flush();
    expect(native.mcpRemoveServer).toHaveBeenCalledWith('a');
    expect(native.mcpListServers).toHaveBeenCalledTimes(2);

    native.mcpListServers.mockRejectedValueOnce('busy');
    click(tab.q<HTMLButtonElement>('button').filter((b) => b.textContent === '✕')[0]);
    await flush();
    expect(tab.notify).toHaveBeenLastCalledWith('mcp.removeFailed', 'error');
    expect(tab.q('[data-testid="mcp-server-row"]')).toHaveLength(2);
  });
});

describe('the tool log viewer', () => {
  const entry = (tool: string, over: Partial<McpToolCallLogEntry> = {}): McpToolCallLogEntry => ({
    timestamp: 1_700_000_000,
    server_id: 'srv',
    tool_name: tool,
    arguments: `{"t":"${tool}"}`,
    result: `result of ${tool}`,
    duration_ms: 12,
    is_error: false,
    ...over,
  });

  function openStrip() {
    mount(
      <LanguageProvider>
        <ToolLogsStrip />
      </LanguageProvider>,
    );
    const button = (text: string) => Array.from(document.querySelectorAll('button')).filter((b) => b.textContent === text);
    return { button, rows: () => Array.from(document.querySelectorAll('[data-testid="mcp-log-row"]')) };
  }

  it('lists the newest first and expands one row at a time, errors in red', async () => {
    native.mcpToolLogs.mockResolvedValue([entry('first'), entry('second', { is_error: true, duration_ms: 40 })]);
    const strip = openStrip();
    click(strip.button('Tool Logs')[0]);
    await flush();
    const rows = strip.rows();
    expect(rows.map((r) => r.textContent)).toEqual([expect.stringContaining('second'), expect.stringContaining('first')]);
    expect((rows[0].querySelector('[data-testid="mcp-log-duration"]') as HTMLElement).style.color).toBe('rgb(239, 68, 68)');
    expect((rows[1].querySelector('[data-testid="mcp-log-duration"]') as HTMLElement).style.color).toBe('');

    click(strip.button('Expand')[0]);
    expect(strip.rows()[0].textContent).toContain('Arguments:{"t":"second"}Result:result of second');
    click(strip.button('Expand')[0]);
    expect(strip.rows()[0].textContent).not.toContain('Arguments:');
    expect(strip.rows()[1].textContent).toContain('result of first');
    click(strip.button('Collapse')[0]);
    expect(document.body.textContent).not.toContain('Arguments:');

    click(document.querySelector('[aria-label="Close"]'));
    expect(strip.rows()).toHaveLength(0);
  });

  it('shows the empty log, and opens nothing when the log cannot be read', async () => {
    native.mcpToolLogs.mockRejectedValueOnce('busy');
    const strip = openStrip();
    click(strip.button('Tool Logs')[0]);
    await flush();
    expect(document.querySelector('[data-testid="mcp-tool-logs"]')).toBeNull();
    native.mcpToolLogs.mockResolvedValueOnce([]);
    click(strip.button('Tool Logs')[0]);
    await flush();
    expect(document.querySelector('[data-testid="mcp-tool-logs"]')?.textContent).toContain('No tool calls yet');
  });
});
