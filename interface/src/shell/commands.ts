// The one door through which interface modules call the native side: a typed
// wrapper per command that fixes its name and argument keys. Wrappers neither
// catch, retry nor convert: every caller receives exactly what the native side
// answered, and a failure rejects with the native error text unchanged.
//
// Byte data travels as plain arrays of numbers 0..255; callers convert typed
// arrays themselves (`Array.from(bytes)`, `Uint8Array.from(numbers)`), except
// `writeFileBytes`, whose file goes straight into the request's text.

import { dialog, invoke, invokeForText, invokeWithBytes, listen, type UnlistenFn } from './platform';
import { shortcutMayAct } from './openThings';
import type {
  AiConfig,
  AiStreamEvent,
  AppSettings,
  ChatMessage,
  DebugLogEntry,
  DirectoryListing,
  EnvPair,
  EnvVar,
  FileEncoding,
  FsChangedEvent,
  GitRemote,
  GitStatus,
  McpServerConfig,
  McpServerStatus,
  McpToolCallLogEntry,
  MemoryEntry,
  OpenFileRequestEvent,
  PtyDataEvent,
  PtyExitEvent,
  PtyLogFailedEvent,
  SetAsideFile,
  SetupProgress,
  ShellConfirmEvent,
  ShellFunction,
  SkillChangedEvent,
  SnapshotInfo,
  SnapshotStats,
  TerminalLogEntry,
} from './types';

import type { AiConfigChange } from '../ai/configChanges';

export { invoke };
export type { UnlistenFn };

// ---- file workspace --------------------------------------------------------

export const readFile = (path: string) => invoke<string>('read_file', { path });
/** read_file, with the text's first `startChars` (or more) handed to `onStart` before the whole has arrived. */
export const readFileStreaming = (path: string, startChars: number, onStart: (start: string) => Promise<unknown> | void) =>
  invokeForText('read_file', { path }, startChars, onStart);
export const getFileEncoding = (path: string) => invoke<FileEncoding>('get_file_encoding', { path });
export const readFileBinary = (path: string) => invoke<number[]>('read_file_binary', { path });
/**
 * Null for a file replaced whole; a record when the file was written in place
 * (its other names kept, or its folder refusing a new file), its old text kept
 * in its history first.
 */
export type WrittenInPlace = { written_in_place: 'other_names' | 'folder_refuses'; folder: string } | null;
export const saveFile = (path: string, content: string) => invoke<WrittenInPlace>('save_file', { path, content });
export const listDirectory = (path: string) => invoke<DirectoryListing>('list_directory', { path });
export const createSnapshot = (filePath: string, content: string) =>
  invoke<boolean>('create_snapshot', { filePath, content });
export const listSnapshots = (filePath: string) => invoke<SnapshotInfo[]>('list_snapshots', { filePath });
export const getSnapshotContent = (filePath: string, snapshotId: string) =>
  invoke<string>('get_snapshot_content', { filePath, snapshotId });
export const getSnapshotStats = () => invoke<SnapshotStats>('get_snapshot_stats');
export const cleanupSnapshots = (retentionDays: number, retentionCount: number) =>
  invoke<number>('cleanup_snapshots', { retentionDays, retentionCount });
export const getInitialFile = () => invoke<string | null>('get_initial_file');
export const createFile = (path: string, template = '') => invoke<null>('create_file', { path, template });
export const createDirectory = (path: string) => invoke<null>('create_directory', { path });
export const renameEntry = (oldPath: string, newPath: string) => invoke<null>('rename_entry', { oldPath, newPath });
export const deleteToTrash = (path: string) => invoke<null>('delete_to_trash', { path });
/** Paths relative to `dir`, "/"-separated, at most 50. */
export const searchFiles = (dir: string, query: string) => invoke<string[]>('search_files', { dir, query });
/** Resolves with the file name the copy received. */
export const copyFileToDir = (src: string, destDir: string) => invoke<string>('copy_file_to_dir', { src, destDir });
export const getFileSize = (path: string) => invoke<number>('get_file_size', { path });
export const readFileLines = (path: string, line: number, context?: number) =>
  invoke<string>('read_file_lines', { path, line, context });
export const watchDirectory = (path: string) => invoke<null>('watch_directory', { path });
export const openFileOrDir = () => invoke<string | null>('open_file_or_dir');
/**
 * `write_file` {path, contents: the bytes as numbers}, without a value per byte on the page's side; an existing
 * file is written in place as by `saveFile`, with the same answer.
 */
export const writeFileBytes = (path: string, bytes: Uint8Array) =>
  invokeWithBytes<WrittenInPlace>('write_file', { path }, 'contents', bytes);

// ---- terminal sessions -----------------------------------------------------

export const ptySpawn = (cwd: string, sessionId: string, envVars?: EnvVar[]) =>
  invoke<null>('pty_spawn', { cwd, sessionId, envVars: envVars ?? [] });
export const ptyWrite = (sessionId: string, data: number[]) => invoke<null>('pty_write', { sessionId, data });
export const ptyResize = (sessionId: string, cols: number, rows: number) =>
  invoke<null>('pty_resize', { sessionId, cols, rows });
export const ptyKill = (sessionId: string) => invoke<null>('pty_kill', { sessionId });
export const listTerminalLogs = () => invoke<TerminalLogEntry[]>('list_terminal_logs');
export const readTerminalLog = (filename: string) => invoke<string>('read_terminal_log', { filename });
export const deleteTerminalLog = (filename: string) => invoke<null>('delete_terminal_log', { filename });
export const getSystemEnvVars = () => invoke<EnvPair[]>('get_system_env_vars');
export const getShellEnvVars = () => invoke<EnvPair[]>('get_shell_env_vars');
export const parseShellFunctions = () => invoke<ShellFunction[]>('parse_shell_functions');

// ---- Git -------------------------------------------------------------------

export const gitStatus = (cwd: string) => invoke<GitStatus>('git_status', { cwd });
export const gitInit = (cwd: string) => invoke<string>('git_init', { cwd });
export const gitStage = (cwd: string, files: string[]) => invoke<null>('git_stage', { cwd, files });
export const gitUnstage = (cwd: string, files: string[]) => invoke<null>('git_unstage', { cwd, files });
export const gitCommit = (cwd: string, message: string) => invoke<string>('git_commit', { cwd, message });
/** An empty remote pushes to the default remote. */
export const gitPush = (cwd: string, remote = '') => invoke<string>('git_push', { cwd, remote });
/** An empty remote pulls from the default remote. */
export const gitPull = (cwd: string, remote = '') => invoke<string>('git_pull', { cwd, remote });
export const gitRemoteAdd = (cwd: string, name: string, url: string) =>
  invoke<null>('git_remote_add', { cwd, name, url });
export const gitRemoteList = (cwd: string) => invoke<GitRemote[]>('git_remote_list', { cwd });
/** Resolves with the public key. */
export const setupSshKey = (email: string) => invoke<string>('setup_ssh_key', { email });

// ---- assistant -------------------------------------------------------------

export const aiSaveConfig = (config: AiConfig) => invoke<null>('ai_save_config', { config });
/** Sets the fields `changes` names in the stored record, under its lock; gives the record as saved. */
export const aiChangeConfig = (changes: AiConfigChange) => invoke<AiConfig>('ai_change_config', { changes });
export const aiLoadConfig = () => invoke<AiConfig | null>('ai_load_config');
export const aiTestConnection = (config: AiConfig) => invoke<string>('ai_test_connection', { config });
export const aiTestSearch = (provider: string, apiKey: string) => invoke<string>('ai_test_search', { provider, apiKey });
/**
 * Runs one conversation; it reaches the page as "ai-stream" events and resolves
 * when the run has ended. A missing workspace is sent as "", a missing mode as null.
 */
export const aiChat = (
  sessionId: string,
  messages: ChatMessage[],
  config: AiConfig,
  deepMode?: boolean,
  cwd?: string,
  currentSkillId?: string | null,
) =>
  invoke<null>('ai_chat', {
    sessionId,
    messages,
    config,
    deepMode: deepMode === true,
    cwd: cwd || '',
    currentSkillId: currentSkillId || null,
  });
export const aiSaveMemory = (dir: string, content: string) => invoke<null>('ai_save_memory', { dir, content });
export const aiLoadMemories = (dir: string) => invoke<MemoryEntry[]>('ai_load_memories', { dir });
export const aiCancelChat = (sessionId: string) => invoke<null>('ai_cancel_chat', { sessionId });
/** Answers the "shell-confirm" question whose id it names (no id: the oldest still open). */
export const shellConfirmResponse = (approved: boolean, requestId?: string) =>
  invoke<null>('shell_confirm_response', { approved, requestId: requestId ?? null });
/** How far the folder's index got when it stopped at its memory budget; null when it covers the folder. */
export interface IndexStopped {
  indexedFiles: number;
  listedFiles: number;
  budgetMiB: number;
}
export const bm25Init = (dir: string) => invoke<IndexStopped | null>('bm25_init', { dir });
export const preloadPythonEnv = () => invoke<null>('preload_python_env');

// ---- MCP servers -----------------------------------------------------------

/** The server is saved either way; `error` says why it could not start (null: it started, or is disabled). */
export interface McpAdded {
  started: boolean;
  error: string | null;
}
/** Rejects only when nothing was saved. */
export const mcpAddServer = (config: McpServerConfig) => invoke<McpAdded>('mcp_add_server', { config });
export const mcpRemoveServer = (id: string) => invoke<null>('mcp_remove_server', { id });
export const mcpRestartServer = (id: string) => invoke<null>('mcp_restart_server', { id });
export const mcpListServers = () => invoke<McpServerStatus[]>('mcp_list_servers');
export const mcpToolLogs = () => invoke<McpToolCallLogEntry[]>('mcp_tool_logs');

// ---- settings and debug log ------------------------------------------------

/**
 * Writes the whole settings record. Interface code changes settings through
 * `updateSettings` (settingsStore.ts), which names only the keys it changes.
 */
export const saveSettings = (settings: AppSettings) => invoke<null>('save_settings', { settings });
/** Records put (by their id) into, and ids removed from, a settings key that holds a list. */
export interface ListChange<T extends { id: string } = { id: string }> {
  put: T[];
  remove: string[];
}
/** Sets keys (null removes one) and changes lists of the stored record, under the file's lock. */
export const changeSettings = (set: Record<string, unknown>, items: Record<string, ListChange>) =>
  invoke<null>('change_settings', { set, items });
/** The settings record as stored: normally an object, but any JSON value is possible. */
export const loadSettings = () => invoke<unknown>('load_settings');
/** The lists every window shares: the saved chats, the chats on show, the recent folders. */
export type PageListName = 'saved-chats' | 'open-chats' | 'recent-folders';
/** A shared list as stored, newest first (records of any shape with a text id; the caller checks the rest). */
export const loadPageList = (name: PageListName) => invoke<unknown[]>('load_page_list', { name });
/**
 * Removes the records of `remove`, puts those of `put` in front (each in place
 * of the one of its id), applied to the list as stored: what other windows
 * stored meanwhile stays. Gives the list as now stored.
 */
export const changePageList = (name: PageListName, put: { id: string }[], remove: string[]) =>
  invoke<unknown[]>('change_page_list', { name, put, remove });
/** The newest chat on show in a window that is gone, now this window's; null when none is left. */
export const adoptOpenChat = () => invoke<unknown>('adopt_open_chat');
/** The files set aside as unreadable in this run, oldest first ("file-set-aside" tells of later ones). */
export const setAsideFiles = () => invoke<SetAsideFile[]>('set_aside_files');
export const getDebugLogs = () => invoke<DebugLogEntry[]>('get_debug_logs');
export const clearDebugLogs = () => invoke<null>('clear_debug_logs');

// ---- image picker ----------------------------------------------------------

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp'];

/** The chosen image's path, or null when cancelled. */
export async function pickImageFile(): Promise<string | null> {
  const chosen = await dialog.open({
    title: 'Select Image',
    filters: [{ name: 'Images', extensions: IMAGE_EXTENSIONS }],
    multiple: false,
  });
  return typeof chosen === 'string' ? chosen : null;
}

// ---- events ----------------------------------------------------------------
// Each helper hands the handler the event's payload and resolves with the
// function that stops listening.

function onEvent<T>(name: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(name, (event) => {
    handler(event.payload);
  });
}

/**
 * "menu-action": the id of the chosen menu item (see MenuActionId). None is
 * handed on while a modal dialog is shown: the window's menu is told to do
 * nothing then, but an accelerator pressed as the dialog opened may already
 * be on its way. An open menu or popover closes before the action runs.
 */
export const onMenuAction = (handler: (id: string) => void) =>
  onEvent<string>('menu-action', (id) => {
    if (shortcutMayAct()) handler(id);
  });
export const onFsChanged = (handler: (event: FsChangedEvent) => void) => onEvent('fs-changed', handler);
/** "file-open": no native part sends it; kept for callers that listen anyway. */
export const onFileOpen = (handler: (payload: unknown) => void) => onEvent('file-open', handler);
/** The handler may return a promise: the window's shell sends more output only once it settles. */
export const onPtyData = (handler: (event: PtyDataEvent) => void | Promise<unknown>) =>
  listen<PtyDataEvent>('pty-data', (event) => handler(event.payload));
export const onPtyExit = (handler: (event: PtyExitEvent) => void) => onEvent('pty-exit', handler);
export const onPtyLogFailed = (handler: (event: PtyLogFailedEvent) => void) => onEvent('pty-log-failed', handler);
export const onAiStream = (handler: (event: AiStreamEvent) => void) => onEvent('ai-stream', handler);
export const onSkillChanged = (handler: (event: SkillChangedEvent) => void) => onEvent('skill-changed', handler);
export const onPythonSetupProgress = (handler: (event: SetupProgress) => void) =>
  onEvent('python-setup-progress', handler);
export const onOpenFileRequest = (handler: (event: OpenFileRequestEvent) => void) =>
  onEvent('open-file-request', handler);
export const onFileSetAside = (handler: (event: SetAsideFile) => void) => onEvent('file-set-aside', handler);
export const onShellConfirm = (handler: (event: ShellConfirmEvent) => void) => onEvent('shell-confirm', handler);
