// Records that cross the command bridge, in the JSON form the native side
// writes them (snake_case keys) or reads them (argument records).

// ---- file workspace --------------------------------------------------------

export interface DirectoryEntry {
  name: string;
  is_dir: boolean;
  /**
   * The name on disk is not UTF-8 and `name` shows U+FFFD for its bad bytes:
   * it is no path to this entry and may be another entry's real name, so it
   * is never sent back.
   */
  not_utf8?: true;
}

export interface DirectoryListing {
  entries: DirectoryEntry[];
  truncated: boolean;
  total: number;
}

/** What `read_file`'s decoding of a file assumed (`get_file_encoding`). */
export interface FileEncoding {
  /** The decoder's WHATWG name: "utf-8", "utf-16le", "gbk", "shift_jis", "windows-1252", "iso-8859-1", ... */
  encoding: string;
  /** Neither a byte-order mark nor valid UTF-8 named the charset. */
  guessed: boolean;
  /** Bytes that did not decode became U+FFFD. */
  replaced: boolean;
}

export interface SnapshotInfo {
  id: string;
  /** RFC 3339, UTC. */
  created_at: string;
}

export interface SnapshotStats {
  count: number;
  size_bytes: number;
}

export type FsChangeKind = 'create' | 'modify' | 'remove';

/** Payload of "fs-changed". */
export interface FsChangedEvent {
  path: string;
  kind: FsChangeKind;
  /** As in DirectoryEntry: `path` shows U+FFFD for bytes that are not UTF-8 and names no file. */
  not_utf8?: true;
}

// ---- settings and debug log ------------------------------------------------

export interface TerminalProvider {
  id: string;
  name: string;
  envVars: EnvVar[];
  isDefault: boolean;
}

/**
 * The settings record is free-form and belongs to the interface. The keys it
 * keeps there: `language` ("en" | "zh"), `theme` ("github" | "minimal" |
 * "dark"), `retention_days`, `retention_count` (integers) and
 * `terminal_providers` (TerminalProvider[]). Values are read as unknown because
 * the file may hold anything; keys nobody knows must survive every update.
 */
export type AppSettings = Record<string, unknown>;

export interface DebugLogEntry {
  /** UTC time of day, "HH:MM:SS.mmm". */
  timestamp: string;
  level: string;
  module: string;
  message: string;
}

// ---- assistant -------------------------------------------------------------

export interface AiConfig {
  api_url: string;
  api_key: string;
  model: string;
  temperature: number;
  max_tokens: number;
  system_prompt?: string;
  base_prompt?: string;
  search_api_key?: string;
  search_provider?: string;
  provider_keys?: Record<string, string>;
  /**
   * In a loaded record only: the keys the secret store holds (or, silent, may hold) and could not give back, which
   * come blank, each with the store's words; absent when every key was read.
   */
  unreadable_keys?: { api_key?: string; search_api_key?: string; provider_keys?: Record<string, string> };
}

export interface FunctionCall {
  name: string;
  /** The call's arguments as JSON text, never a nested object. */
  arguments: string;
}

export interface ToolCall {
  id: string;
  type: string;
  function: FunctionCall;
}

export type ChatRole = 'system' | 'user' | 'assistant' | 'tool';

export interface ChatMessage {
  role: ChatRole | string;
  content?: string | null;
  tool_calls?: ToolCall[] | null;
  tool_call_id?: string | null;
}

/**
 * "notice" comes before "done" when the answer is not a whole one; its content
 * says why: "no_answer" (no text came), "filtered" (the service's content
 * filter) or "token_limit" (it stopped at the token limit).
 */
export type AiStreamEventType = 'delta' | 'tool_call' | 'tool_result' | 'notice' | 'done' | 'error';

/** Payload of "ai-stream". */
export interface AiStreamEvent {
  session_id: string;
  event_type: AiStreamEventType;
  content: string;
}

/** Parsed `content` of an "ai-stream" event of type "tool_call". */
export interface AiStreamToolCall {
  arguments: string;
  id: string;
  name: string;
}

/** Parsed `content` of an "ai-stream" event of type "tool_result". */
export interface AiStreamToolResult {
  id: string;
  name: string;
  result: string;
}

/** Payload of "skill-changed". */
export interface SkillChangedEvent {
  session_id: string;
  skill_id: string;
  skill_name: string;
}

/** Payload of "shell-confirm". */
export interface ShellConfirmEvent {
  command: string;
  /** The question's id, sent back with the answer. */
  id?: string;
  /** "python" for Python code of run_python; absent for a shell command. */
  kind?: string;
}

/** Payload of "open-file-request". */
export interface OpenFileRequestEvent {
  path: string;
}

export interface MemoryEntry {
  content: string;
  /** RFC 3339, UTC. */
  created_at: string;
}

export interface Bm25SearchResult {
  path: string;
  content: string;
  start_line: number;
  end_line: number;
  score: number;
}

// ---- Python runtime --------------------------------------------------------

export type SetupStatus = 'downloading' | 'extracting' | 'installing_packages' | 'done' | 'error';

/** Payload of "python-setup-progress". */
export interface SetupProgress {
  status: SetupStatus;
  /** Share of the whole set-up, 0.0 to 1.0. */
  progress: number;
  message: string;
}

export interface PythonEnvStatus {
  installed: boolean;
  path: string | null;
}

// ---- MCP servers -----------------------------------------------------------

export type McpTransport = 'stdio' | 'http';

export interface McpServerConfig {
  id: string;
  name: string;
  command: string;
  args: string[];
  env: Record<string, string>;
  enabled: boolean;
  transport: McpTransport;
  url?: string | null;
}

export interface McpServerStatus {
  id: string;
  name: string;
  connected: boolean;
  tool_count: number;
  error: string | null;
  transport: McpTransport;
  /** Unix seconds. */
  last_seen: number | null;
  /** A connect is under way: the server has not finished its handshake yet. */
  connecting: boolean;
}

/** A file of the program's own that could not be read, moved aside instead of being replaced. */
export interface SetAsideFile {
  file: string;
  kept_as: string;
}

export interface McpToolInfo {
  server_id: string;
  server_name: string;
  name: string;
  description: string;
  input_schema: unknown;
}

export interface McpToolCallLogEntry {
  /** Unix seconds. */
  timestamp: number;
  server_id: string;
  tool_name: string;
  arguments: string;
  result: string;
  duration_ms: number;
  is_error: boolean;
}

// ---- terminal sessions -----------------------------------------------------

export interface EnvVar {
  key: string;
  value: string;
  /** Why the stored value could not be read back; with no value typed, no shell starts. */
  unreadable?: string;
}

/** [name, value] */
export type EnvPair = [string, string];

export interface TerminalLogEntry {
  filename: string;
  session_id: string;
  /** RFC 3339, UTC. */
  started: string;
  provider: string;
  cwd: string;
  size_bytes: number;
  recovered: boolean;
}

export interface ShellFunction {
  name: string;
  env_vars: EnvPair[];
}

/** Payload of "pty-data": raw output bytes of one read (a typed array in the window, a plain one in serve mode). */
export interface PtyDataEvent {
  session_id: string;
  data: ArrayLike<number>;
}

/** Payload of "pty-exit". */
export interface PtyExitEvent {
  session_id: string;
}

/**
 * Payload of "pty-log-failed": the session's log could not be written, or (`limit_reached`) it reached its size
 * cap and stopped growing; the session runs on.
 */
export interface PtyLogFailedEvent {
  session_id: string;
  error: string;
  limit_reached?: boolean;
}

// ---- Git -------------------------------------------------------------------

export interface GitFileStatus {
  path: string;
  /** One status character. */
  status: string;
  staged: boolean;
  /** An unmerged file: git's two letters (DD AU UD UA DU AA UU); status is then "U". */
  conflict?: string;
  /**
   * An unstaged submodule entry: git's three letters of what differs in its
   * work tree ("C" another commit checked out, "M" tracked files changed
   * inside, "U" untracked files inside, "." where not). Only with a "C" has it
   * anything to stage.
   */
  submodule?: string;
}

export interface GitStatus {
  is_repo: boolean;
  branch: string;
  files: GitFileStatus[];
  /** What git is in the middle of: "merge", "rebase", "cherry-pick" or "revert". */
  operation?: string;
}

export interface GitRemote {
  name: string;
  url: string;
  /** The remote the current branch pushes to and pulls from. */
  upstream?: boolean;
}

export interface GitLogEntry {
  hash: string;
  message: string;
  author: string;
  date: string;
}

// ---- menu ------------------------------------------------------------------

/** Payload of "menu-action": the id of the chosen menu item. */
export type MenuActionId = 'open' | 'save' | 'find' | 'settings' | 'dev_mode' | 'shortcuts' | 'toggle_edit' | 'undo' | 'redo';
