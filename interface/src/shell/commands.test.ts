import { beforeEach, describe, expect, it, vi } from 'vitest';

const platform = vi.hoisted(() => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  dialogOpen: vi.fn(),
}));

vi.mock('./platform', () => ({
  invoke: platform.invoke,
  invokeWithBytes: (command: string, args: Record<string, unknown>, key: string, bytes: Uint8Array) =>
    platform.invoke(command, { ...args, [key]: Array.from(bytes) }),
  invokeForText: (command: string, args: Record<string, unknown>) => platform.invoke(command, args),
  listen: platform.listen,
  dialog: { open: platform.dialogOpen },
}));

import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import * as commands from './commands';
import type { AiConfig, ChatMessage, McpServerConfig } from './types';

const config: AiConfig = { api_url: 'https://x/v1', api_key: 'k', model: 'm', temperature: 0.7, max_tokens: 100 };
const messages: ChatMessage[] = [{ role: 'user', content: 'hi' }];
const server: McpServerConfig = {
  id: 's', name: 'S', command: 'node', args: [], env: {}, enabled: true, transport: 'stdio',
};

// [wrapper call, command name, argument object (undefined = none sent)]
const cases: [string, () => Promise<unknown>, string, Record<string, unknown> | undefined][] = [
  ['readFile', () => commands.readFile('/a'), 'read_file', { path: '/a' }],
  ['readFileStreaming', () => commands.readFileStreaming('/a', 1024, () => {}), 'read_file', { path: '/a' }],
  ['getFileEncoding', () => commands.getFileEncoding('/a'), 'get_file_encoding', { path: '/a' }],
  ['readFileBinary', () => commands.readFileBinary('/a'), 'read_file_binary', { path: '/a' }],
  ['saveFile', () => commands.saveFile('/a', 'x'), 'save_file', { path: '/a', content: 'x' }],
  ['listDirectory', () => commands.listDirectory('/d'), 'list_directory', { path: '/d' }],
  ['createSnapshot', () => commands.createSnapshot('/a', 'x'), 'create_snapshot', { filePath: '/a', content: 'x' }],
  ['listSnapshots', () => commands.listSnapshots('/a'), 'list_snapshots', { filePath: '/a' }],
  ['getSnapshotContent', () => commands.getSnapshotContent('/a', 'id'), 'get_snapshot_content', { filePath: '/a', snapshotId: 'id' }],
  ['getSnapshotStats', () => commands.getSnapshotStats(), 'get_snapshot_stats', undefined],
  ['cleanupSnapshots', () => commands.cleanupSnapshots(30, 100), 'cleanup_snapshots', { retentionDays: 30, retentionCount: 100 }],
  ['getInitialFile', () => commands.getInitialFile(), 'get_initial_file', undefined],
  ['createFile default', () => commands.createFile('/n.md'), 'create_file', { path: '/n.md', template: '' }],
  ['createFile', () => commands.createFile('/n.md', '# T'), 'create_file', { path: '/n.md', template: '# T' }],
  ['createDirectory', () => commands.createDirectory('/d'), 'create_directory', { path: '/d' }],
  ['renameEntry', () => commands.renameEntry('/a', '/b'), 'rename_entry', { oldPath: '/a', newPath: '/b' }],
  ['deleteToTrash', () => commands.deleteToTrash('/a'), 'delete_to_trash', { path: '/a' }],
  ['searchFiles', () => commands.searchFiles('/d', 'q'), 'search_files', { dir: '/d', query: 'q' }],
  ['copyFileToDir', () => commands.copyFileToDir('/i.png', '/d'), 'copy_file_to_dir', { src: '/i.png', destDir: '/d' }],
  ['getFileSize', () => commands.getFileSize('/a'), 'get_file_size', { path: '/a' }],
  ['readFileLines', () => commands.readFileLines('/a', 7, 2), 'read_file_lines', { path: '/a', line: 7, context: 2 }],
  ['watchDirectory', () => commands.watchDirectory('/d'), 'watch_directory', { path: '/d' }],
  ['openFileOrDir', () => commands.openFileOrDir(), 'open_file_or_dir', undefined],
  ['writeFileBytes', () => commands.writeFileBytes('/a.pdf', new Uint8Array([0, 37, 255])), 'write_file', { path: '/a.pdf', contents: [0, 37, 255] }],
  ['ptySpawn default', () => commands.ptySpawn('/d', 's1'), 'pty_spawn', { cwd: '/d', sessionId: 's1', envVars: [] }],
  ['ptySpawn', () => commands.ptySpawn('/d', 's1', [{ key: 'A', value: '1' }]), 'pty_spawn', { cwd: '/d', sessionId: 's1', envVars: [{ key: 'A', value: '1' }] }],
  ['ptyWrite', () => commands.ptyWrite('s1', [104, 105]), 'pty_write', { sessionId: 's1', data: [104, 105] }],
  ['ptyResize', () => commands.ptyResize('s1', 80, 24), 'pty_resize', { sessionId: 's1', cols: 80, rows: 24 }],
  ['ptyKill', () => commands.ptyKill('s1'), 'pty_kill', { sessionId: 's1' }],
  ['listTerminalLogs', () => commands.listTerminalLogs(), 'list_terminal_logs', undefined],
  ['readTerminalLog', () => commands.readTerminalLog('f.log'), 'read_terminal_log', { filename: 'f.log' }],
  ['deleteTerminalLog', () => commands.deleteTerminalLog('f.log'), 'delete_terminal_log', { filename: 'f.log' }],
  ['getSystemEnvVars', () => commands.getSystemEnvVars(), 'get_system_env_vars', undefined],
  ['getShellEnvVars', () => commands.getShellEnvVars(), 'get_shell_env_vars', undefined],
  ['parseShellFunctions', () => commands.parseShellFunctions(), 'parse_shell_functions', undefined],
  ['gitStatus', () => commands.gitStatus('/r'), 'git_status', { cwd: '/r' }],
  ['gitInit', () => commands.gitInit('/r'), 'git_init', { cwd: '/r' }],
  ['gitStage', () => commands.gitStage('/r', ['a']), 'git_stage', { cwd: '/r', files: ['a'] }],
  ['gitUnstage', () => commands.gitUnstage('/r', ['a']), 'git_unstage', { cwd: '/r', files: ['a'] }],
  ['gitCommit', () => commands.gitCommit('/r', 'msg'), 'git_commit', { cwd: '/r', message: 'msg' }],
  ['gitPush default', () => commands.gitPush('/r'), 'git_push', { cwd: '/r', remote: '' }],
  ['gitPush', () => commands.gitPush('/r', 'origin'), 'git_push', { cwd: '/r', remote: 'origin' }],
  ['gitPull default', () => commands.gitPull('/r'), 'git_pull', { cwd: '/r', remote: '' }],
  ['gitRemoteAdd', () => commands.gitRemoteAdd('/r', 'origin', 'u'), 'git_remote_add', { cwd: '/r', name: 'origin', url: 'u' }],
  ['gitRemoteList', () => commands.gitRemoteList('/r'), 'git_remote_list', { cwd: '/r' }],
  ['setupSshKey', () => commands.setupSshKey('a@b'), 'setup_ssh_key', { email: 'a@b' }],
  ['aiSaveConfig', () => commands.aiSaveConfig(config), 'ai_save_config', { config }],
  ['aiLoadConfig', () => commands.aiLoadConfig(), 'ai_load_config', undefined],
  ['aiTestConnection', () => commands.aiTestConnection(config), 'ai_test_connection', { config }],
  ['aiTestSearch', () => commands.aiTestSearch('brave', 'k'), 'ai_test_search', { provider: 'brave', apiKey: 'k' }],
  ['aiChat defaults', () => commands.aiChat('c1', messages, config), 'ai_chat',
    { sessionId: 'c1', messages, config, deepMode: false, cwd: '', currentSkillId: null }],
  ['aiChat empty cwd and mode', () => commands.aiChat('c1', messages, config, false, '', ''), 'ai_chat',
    { sessionId: 'c1', messages, config, deepMode: false, cwd: '', currentSkillId: null }],
  ['aiChat full', () => commands.aiChat('c1', messages, config, true, '/w', 'coder'), 'ai_chat',
    { sessionId: 'c1', messages, config, deepMode: true, cwd: '/w', currentSkillId: 'coder' }],
  ['aiSaveMemory', () => commands.aiSaveMemory('/w', 'note'), 'ai_save_memory', { dir: '/w', content: 'note' }],
  ['aiLoadMemories', () => commands.aiLoadMemories('/w'), 'ai_load_memories', { dir: '/w' }],
  ['aiCancelChat', () => commands.aiCancelChat('c1'), 'ai_cancel_chat', { sessionId: 'c1' }],
  ['shellConfirmResponse', () => commands.shellConfirmResponse(true, 'q1'), 'shell_confirm_response', { approved: true, requestId: 'q1' }],
  ['shellConfirmResponse without id', () => commands.shellConfirmResponse(false), 'shell_confirm_response', { approved: false, requestId: null }],
  ['bm25Init', () => commands.bm25Init('/w'), 'bm25_init', { dir: '/w' }],
  ['preloadPythonEnv', () => commands.preloadPythonEnv(), 'preload_python_env', undefined],
  ['mcpAddServer', () => commands.mcpAddServer(server), 'mcp_add_server', { config: server }],
  ['mcpRemoveServer', () => commands.mcpRemoveServer('s'), 'mcp_remove_server', { id: 's' }],
  ['mcpRestartServer', () => commands.mcpRestartServer('s'), 'mcp_restart_server', { id: 's' }],
  ['mcpListServers', () => commands.mcpListServers(), 'mcp_list_servers', undefined],
  ['mcpToolLogs', () => commands.mcpToolLogs(), 'mcp_tool_logs', undefined],
  ['saveSettings', () => commands.saveSettings({ theme: 'dark' }), 'save_settings', { settings: { theme: 'dark' } }],
  ['aiChangeConfig', () => commands.aiChangeConfig({ model: 'm', provider_keys: { 'https://a.test': null } }), 'ai_change_config', { changes: { model: 'm', provider_keys: { 'https://a.test': null } } }],
  ['loadPageList', () => commands.loadPageList('saved-chats'), 'load_page_list', { name: 'saved-chats' }],
  ['changePageList', () => commands.changePageList('open-chats', [{ id: 'a' }], ['b']), 'change_page_list', { name: 'open-chats', put: [{ id: 'a' }], remove: ['b'] }],
  ['adoptOpenChat', () => commands.adoptOpenChat(), 'adopt_open_chat', undefined],
  ['changeSettings', () => commands.changeSettings({ theme: null }, {}), 'change_settings', { set: { theme: null }, items: {} }],
  ['loadSettings', () => commands.loadSettings(), 'load_settings', undefined],
  ['setAsideFiles', () => commands.setAsideFiles(), 'set_aside_files', undefined],
  ['getDebugLogs', () => commands.getDebugLogs(), 'get_debug_logs', undefined],
  ['clearDebugLogs', () => commands.clearDebugLogs(), 'clear_debug_logs', undefined],
];

beforeEach(() => {
  platform.invoke.mockReset().mockResolvedValue(null);
  platform.dialogOpen.mockReset();
  platform.listen.mockReset();
});

describe('command wrappers', () => {
  it.each(cases)('%s sends its command name and argument object', async (_name, call, command, args) => {
    await call();
    expect(platform.invoke).toHaveBeenCalledTimes(1);
    const sent = platform.invoke.mock.calls[0];
    expect(sent[0]).toBe(command);
    if (args === undefined) expect(sent).toHaveLength(1);
    else expect(sent[1]).toStrictEqual(args);
  });

  it('readFileLines without a context leaves the key out of the request body', async () => {
    await commands.readFileLines('/a', 3);
    expect(JSON.parse(JSON.stringify(platform.invoke.mock.calls[0][1]))).toStrictEqual({ path: '/a', line: 3 });
  });

  it('passes results and native error texts through unchanged', async () => {
    const listing = { entries: [{ name: 'a', is_dir: false }], truncated: false, total: 1 };
    platform.invoke.mockResolvedValueOnce(listing);
    await expect(commands.listDirectory('/d')).resolves.toBe(listing);
    platform.invoke.mockRejectedValueOnce('Session not found');
    await expect(commands.ptyWrite('nope', [1])).rejects.toBe('Session not found');
  });
});

// The native side's register, written by the C++ test run (ctest) beside the
// build; VELSOR_COMMAND_REGISTER names another place.
type RegisterArg = { key: string; type: string };
type RegisterEntry = { name: string; kind: string; result: string; args: RegisterArg[] };
const registerPath = process.env.VELSOR_COMMAND_REGISTER ?? resolve(__dirname, '../../../build/command_register.json');

const isInteger = (v: unknown) => typeof v === 'number' && Number.isInteger(v);
const absent = (v: unknown) => v === undefined || v === null;
const valueFits: Record<string, (v: unknown) => boolean> = {
  text: (v) => typeof v === 'string',
  optional_text: (v) => absent(v) || typeof v === 'string',
  boolean: (v) => typeof v === 'boolean',
  optional_boolean: (v) => absent(v) || typeof v === 'boolean',
  u16: isInteger,
  u32: isInteger,
  optional_u32: (v) => absent(v) || isInteger(v),
  optional_u64: (v) => absent(v) || isInteger(v),
  i64: isInteger,
  bytes: (v) => Array.isArray(v) && v.every((b) => isInteger(b) && (b as number) >= 0 && (b as number) <= 255),
  text_list: (v) => Array.isArray(v) && v.every((e) => typeof e === 'string'),
  record: (v) => typeof v === 'object' && v !== null,
  record_list: (v) => Array.isArray(v),
  optional_record_list: (v) => absent(v) || Array.isArray(v),
  any: () => true,
};
const optionalTypes = new Set(['optional_text', 'optional_boolean', 'optional_u32', 'optional_u64', 'optional_record_list']);

describe.runIf(existsSync(registerPath) || process.env.VELSOR_COMMAND_REGISTER !== undefined)('wrappers against the native register', () => {
  const register = new Map<string, RegisterEntry>(
    (JSON.parse(readFileSync(registerPath, 'utf8')) as RegisterEntry[]).map((e) => [e.name, e]),
  );

  it.each(cases)('%s sends only keys and kinds of value the native side reads', async (_name, call) => {
    await call();
    const [name, args = {}] = platform.invoke.mock.calls[0] as [string, Record<string, unknown>?];
    const entry = register.get(name);
    expect(entry, `no native command ${name}`).toBeDefined();
    const known = new Map(entry!.args.map((a) => [a.key, a.type]));
    for (const key of Object.keys(args)) expect(known.has(key), `${name} does not read the key ${key}`).toBe(true);
    for (const { key, type } of entry!.args) {
      if (!(key in args)) {
        expect(optionalTypes.has(type), `${name} needs the key ${key}`).toBe(true);
        continue;
      }
      expect(valueFits[type](args[key]), `${name}.${key} must be ${type}, got ${JSON.stringify(args[key])}`).toBe(true);
    }
  });

  it('every command wrapper is in the table above', () => {
    const covered = new Set(cases.map(([label]) => label.split(' ')[0]));
    const wrappers = Object.entries(commands)
      .filter(([key, value]) => typeof value === 'function' && key !== 'invoke' && key !== 'pickImageFile' && !/^on[A-Z]/.test(key))
      .map(([key]) => key);
    expect(wrappers.filter((w) => !covered.has(w))).toStrictEqual([]);
  });
});

describe('pickImageFile', () => {
  it('asks for one image with the image filter', async () => {
    platform.dialogOpen.mockResolvedValue('/pics/a.png');
    await expect(commands.pickImageFile()).resolves.toBe('/pics/a.png');
    expect(platform.dialogOpen).toHaveBeenCalledWith({
      title: 'Select Image',
      filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp'] }],
      multiple: false,
    });
  });

  it.each([[null], [['/a.png', '/b.png']], [undefined]])('resolves null for the dialog answer %j', async (answer) => {
    platform.dialogOpen.mockResolvedValue(answer);
    await expect(commands.pickImageFile()).resolves.toBeNull();
  });
});

describe('event helpers', () => {
  it('hand the payload to the handler and resolve with the unlisten function', async () => {
    const unlisten = vi.fn();
    platform.listen.mockResolvedValue(unlisten);
    const handler = vi.fn();
    await expect(commands.onFsChanged(handler)).resolves.toBe(unlisten);
    expect(platform.listen.mock.calls[0][0]).toBe('fs-changed');
    platform.listen.mock.calls[0][1]({ event: 'fs-changed', payload: { path: '/d/a', kind: 'create' } });
    expect(handler).toHaveBeenCalledWith({ path: '/d/a', kind: 'create' });
  });

  it.each([
    [commands.onMenuAction, 'menu-action'],
    [commands.onFileOpen, 'file-open'],
    [commands.onPtyData, 'pty-data'],
    [commands.onPtyExit, 'pty-exit'],
    [commands.onAiStream, 'ai-stream'],
    [commands.onSkillChanged, 'skill-changed'],
    [commands.onPythonSetupProgress, 'python-setup-progress'],
    [commands.onOpenFileRequest, 'open-file-request'],
    [commands.onShellConfirm, 'shell-confirm'],
  ] as const)('listens to %#: %s', async (helper, event) => {
    platform.listen.mockResolvedValue(() => {});
    await helper(() => {});
    expect(platform.listen.mock.calls[0][0]).toBe(event);
  });
});
