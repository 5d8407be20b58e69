// The conversation's rules that need no React: the system text, what a send
// carries, the summary and distillation requests the page makes itself, the
// event reducer and the readers of the chats earlier versions kept in local storage.
import { readStored, setAsideStored, writeStored, type StorageArea } from '../../shell/storage';
import type { TranslateFn } from '../../shell/i18n';
import type { AiConfig, AiStreamEvent, ChatMessage, MemoryEntry } from '../../shell/types';
import { effectiveBasePrompt } from '../basePrompts';

export type PanelRole = 'user' | 'assistant' | 'system' | 'tool_call' | 'tool_result';

export interface PanelMessage {
  role: PanelRole;
  content: string;
  toolName?: string;
  toolId?: string;
}

export interface ChatSession {
  id: string;
  title: string;
  timestamp: number;
  messages: PanelMessage[];
}

export const HISTORY_KEY = 'velsor-ai-history';
/** The id of the saved chat that the current chat was opened from, if any. */
export const HISTORY_ID_KEY = 'velsor-ai-history-id';
export const SESSIONS_KEY = 'velsor-ai-sessions';
export const MAX_SAVED_SESSIONS = 20;
export const SUMMARY_THRESHOLD = 30;
export const SUMMARY_KEEP = 10;
const MESSAGE_WINDOW = 20;
/** The chat on show is stored as its last this many messages. */
export const HISTORY_CAP = 100;
const SUMMARY_LINE_CHARS = 500;
const SUMMARY_TOTAL_CHARS = 8192;
export const SUMMARY_TIMEOUT_MS = 10_000;
export const DISTILL_MIN_MESSAGES = 20;
/** Tool results are shown, and stored, cut to this many characters. */
export const TOOL_RESULT_SHOWN = 2000;

const DEEP_LINES = [
  '[Deep Analysis Mode]',
  'You are now in deep analysis mode. Work like a senior analyst:',
  '1. Plan your analysis steps first and share the plan with the user',
  '2. Execute step by step: read data → exploratory analysis → deep computation → structured output',
  '3. Summarize findings after each step and decide the next direction',
  '4. If you find anomalies or interesting patterns, proactively dig deeper',
  '5. Use web_search to find industry benchmarks, methodologies, and reference data',
  '6. Output a structured report with key findings, data support, and recommendations',
  'Do not rush to conclusions. Run multiple rounds of analysis to ensure conclusions are data-backed.',
];

const SUMMARY_PROMPT =
  'Summarize this conversation history concisely, preserving: 1) User goals and tasks 2) Key decisions made 3) Important code/file references 4) Problems encountered and solutions. Output a structured summary, max 500 words.';
const DISTILL_PROMPT =
  'You are a conversation summarizer. Summarize the following conversation into concise bullet points, preserving key information (project structure, user preferences, important decisions), no more than 300 words.';

export const isDialogue = (m: PanelMessage) => m.role === 'user' || m.role === 'assistant';

export function buildSystemText(config: AiConfig, currentDir: string, deepMode: boolean, memories: MemoryEntry[]): string {
  const base = effectiveBasePrompt(config.base_prompt).replace('{currentDir}', () => currentDir || 'not set');
  const deep = deepMode ? '\n\n' + DEEP_LINES.join('\n') : '';
  const notes = memories.length > 0 ? '\n\n## Memories\n' + memories.map((m) => m.content).join('\n---\n') : '';
  return [config.system_prompt ?? '', base, deep, notes].filter((piece) => piece !== '').join('\n\n');
}

/** The lines the summary is made of, or "" when there is nothing to summarise. */
export function summaryInput(conversation: PanelMessage[]): string {
  const dialogue = conversation.filter(isDialogue);
  if (dialogue.length <= SUMMARY_THRESHOLD) return '';
  const lines: string[] = [];
  let total = 0;
  for (const m of dialogue.slice(0, -SUMMARY_KEEP)) {
    const line = `[${m.role}]: ${m.content.slice(0, SUMMARY_LINE_CHARS)}`;
    if (total + line.length > SUMMARY_TOTAL_CHARS) break;
    lines.push(line);
    total += line.length;
  }
  return lines.join('\n\n');
}

/** The service's completions address; every trailing "/" goes, as on the native side. */
export function completionsUrl(apiUrl: string): string {
  return apiUrl.replace(/\/+$/, '') + '/chat/completions';
}

/** A summary or distillation is a few hundred tokens; a service that keeps sending is cut off here. */
export const DIRECT_REPLY_LIMIT = 1 << 20;

/** The reply's JSON value, read no further than `limit` bytes; null past it. */
async function readBoundedJson(response: Response, limit: number): Promise<unknown> {
  if (!response.body) return null;
  const reader = response.body.getReader();
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      void reader.cancel().catch(() => {});
      return null;
    }
    pieces.push(value);
  }
  const whole = new Uint8Array(size);
  pieces.reduce((at, piece) => (whole.set(piece, at), at + piece.length), 0);
  return JSON.parse(new TextDecoder().decode(whole));
}

async function completeDirectly(
  config: AiConfig,
  system: string,
  user: string,
  maxTokens: number,
  signal?: AbortSignal,
): Promise<string | null> {
  try {
    const response = await fetch(completionsUrl(config.api_url), {
      method: 'POST',
      headers: { Authorization: `Bearer ${config.api_key}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({
        model: config.model,
        messages: [
          { role: 'system', content: system },
          { role: 'user', content: user },
        ],
        temperature: 0.3,
        max_tokens: maxTokens,
      }),
      signal,
    });
    if (!response.ok) return null;
    const body = (await readBoundedJson(response, DIRECT_REPLY_LIMIT)) as
      | { choices?: { message?: { content?: unknown } }[] }
      | null;
    const content = body?.choices?.[0]?.message?.content;
    return typeof content === 'string' && content !== '' ? content : null;
  } catch {
    // A service that refuses, a page policy that blocks or a time-out: the send goes on without it.
    return null;
  }
}

export async function summarizeHistory(config: AiConfig, conversation: PanelMessage[]): Promise<string | null> {
  const input = summaryInput(conversation);
  if (input === '') return null;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), SUMMARY_TIMEOUT_MS);
  try {
    return await completeDirectly(config, SUMMARY_PROMPT, input, 800, controller.signal);
  } finally {
    clearTimeout(timer);
  }
}

export function distillConversation(config: AiConfig, messages: PanelMessage[]): Promise<string | null> {
  const text = messages
    .slice(-DISTILL_MIN_MESSAGES)
    .map((m) => `${m.role}: ${m.content}`)
    .join('\n');
  return completeDirectly(config, DISTILL_PROMPT, text, 512);
}

/** The messages of one `ai_chat`: the system text (with the summary block), then the recent dialogue. */
export function requestMessages(systemText: string, conversation: PanelMessage[], summary: string | null): ChatMessage[] {
  const block = summary ? `\n\n[Conversation History Summary]\n${summary}\n[End Summary — Recent messages follow]` : '';
  const recent = conversation.filter(isDialogue).slice(-(summary ? SUMMARY_KEEP : MESSAGE_WINDOW));
  return [{ role: 'system', content: systemText + block }, ...recent.map(({ role, content }) => ({ role, content }))];
}

export interface StreamState {
  messages: PanelMessage[];
  buffer: string;
  streaming: boolean;
}

function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : JSON.stringify(value));

const TRANSCRIPT_FAILED = 'transcript_failed: ';

/**
 * The notice for an answer that is not a whole one, in the user's language. It
 * is a row of its own, kept with the chat, so that a stored answer cut at the
 * token limit never reads as complete; it is not sent back to the model.
 */
export function answerNoticeText(kind: string, t: TranslateFn): string {
  // The chat's record in the data folder could not be written; the system's words follow the kind.
  if (kind.startsWith(TRANSCRIPT_FAILED)) return t('ai.transcriptFailed', { reason: kind.slice(TRANSCRIPT_FAILED.length) });
  switch (kind) {
    case 'token_limit':
      return t('ai.answerAtTokenLimit', { setting: t('aiConfig.maxTokens'), dialog: t('aiConfig.title'), section: t('aiConfig.advanced') });
    case 'filtered':
      return t('ai.answerFiltered');
    default:
      return t('ai.noAnswer');
  }
}

/**
 * One "ai-stream" event applied to the chat. Only the last message changes on
 * a delta, so every other row keeps its object and is not drawn again.
 * `noticeText` gives the text of a notice's kind.
 */
export function applyStreamEvent(state: StreamState, event: AiStreamEvent, noticeText: (kind: string) => string = (kind) => kind): StreamState {
  const { messages } = state;
  switch (event.event_type) {
    case 'delta': {
      const buffer = state.buffer + event.content;
      // Services open a round with an empty piece even when the round only
      // calls tools; it must not leave an empty bubble that is later sent back
      // to the model as an empty answer.
      if (buffer === '') return state;
      const last = messages[messages.length - 1];
      const next =
        last?.role === 'assistant'
          ? [...messages.slice(0, -1), { role: 'assistant' as const, content: buffer }]
          : [...messages, { role: 'assistant' as const, content: buffer }];
      return { ...state, messages: next, buffer };
    }
    case 'tool_call': {
      const call = parseObject(event.content);
      if (!call) return state;
      const message: PanelMessage = { role: 'tool_call', content: textOf(call.arguments), toolName: textOf(call.name), toolId: textOf(call.id) };
      return { ...state, messages: [...messages, message], buffer: '' };
    }
    case 'tool_result': {
      const result = parseObject(event.content);
      if (!result) return { ...state, buffer: '' };
      const message: PanelMessage = { role: 'tool_result', content: textOf(result.result), toolName: textOf(result.name), toolId: textOf(result.id) };
      return { ...state, messages: [...messages, message], buffer: '' };
    }
    case 'notice':
      return { ...state, messages: [...messages, { role: 'system', content: noticeText(event.content) }], buffer: '' };
    case 'done':
      return { ...state, buffer: '', streaming: false };
    case 'error':
      return { messages: [...messages, { role: 'assistant', content: '⚠ ' + event.content }], buffer: '', streaming: false };
    default:
      return state;
  }
}

/**
 * Characters of one message the list lays out: a reply of megabytes, drawn
 * whole at every frame of its stream, would hold the page (and Stop) for
 * seconds at a time. A longer message shows its start and how much more it
 * holds; the chat keeps it whole.
 */
export const MESSAGE_SHOWN = 100_000;

/** The part of a message the list shows, and how many characters it leaves out. */
export function shownMessage(text: string): { text: string; hidden: number } {
  if (text.length <= MESSAGE_SHOWN) return { text, hidden: 0 };
  const unit = text.charCodeAt(MESSAGE_SHOWN - 1);
  const cut = unit >= 0xd800 && unit <= 0xdbff ? MESSAGE_SHOWN + 1 : MESSAGE_SHOWN;
  return { text: text.slice(0, cut), hidden: text.length - cut };
}

/** A tool result as the list shows it: its first 2,000 characters and "..." when longer. */
export function shownToolResult(text: string): string {
  return text.length > TOOL_RESULT_SHOWN ? text.slice(0, TOOL_RESULT_SHOWN) + '...' : text;
}

/** Stored tool results are cut as shown, so a few large results cannot fill the store. */
export function storable(messages: PanelMessage[]): PanelMessage[] {
  return messages.map((m) => (m.role === 'tool_result' && m.content.length > TOOL_RESULT_SHOWN ? { ...m, content: shownToolResult(m.content) } : m));
}

/** A stored list as read: its entries of the right shape, and the stored text when any of it was not. */
export interface StoredList<T> {
  entries: T[];
  unreadable: string | null;
}

const PANEL_ROLES: ReadonlySet<unknown> = new Set<PanelRole>(['user', 'assistant', 'system', 'tool_call', 'tool_result']);
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const isOptionalText = (value: unknown) => value === undefined || typeof value === 'string';

function isPanelMessage(value: unknown): value is PanelMessage {
  return (
    isRecord(value) &&
    PANEL_ROLES.has(value.role) &&
    typeof value.content === 'string' &&
    isOptionalText(value.toolName) &&
    isOptionalText(value.toolId)
  );
}

/** One stored element read: what is kept of it (null: nothing) and whether all of it was. */
type EntryReader<T> = (value: unknown) => { entry: T | null; whole: boolean };

const readMessage: EntryReader<PanelMessage> = (value) => (isPanelMessage(value) ? { entry: value, whole: true } : { entry: null, whole: false });

/** A saved chat keeps its readable messages; one without its own fields is skipped. */
const readSession: EntryReader<ChatSession> = (value) => {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.title !== 'string') return { entry: null, whole: false };
  if (typeof value.timestamp !== 'number' || !Number.isFinite(value.timestamp) || !Array.isArray(value.messages)) return { entry: null, whole: false };
  const messages = value.messages.filter(isPanelMessage);
  const session: ChatSession = { id: value.id, title: value.title, timestamp: value.timestamp, messages };
  return { entry: session, whole: messages.length === value.messages.length };
};

/** A stored chat of the right shape (its messages of the wrong shape left out), or null. */
export const readSessionEntry = (value: unknown): ChatSession | null => readSession(value).entry;

function readStoredList<T>(storage: StorageArea | null, key: string, read: EntryReader<T>): StoredList<T> {
  const text = readStored(key, storage);
  if (text === null) return { entries: [], unreadable: null };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { entries: [], unreadable: text };
  }
  if (!Array.isArray(value)) return { entries: [], unreadable: text };
  const entries: T[] = [];
  let whole = true;
  for (const element of value) {
    const one = read(element);
    if (one.entry !== null) entries.push(one.entry);
    whole &&= one.whole;
  }
  return { entries, unreadable: whole ? null : text };
}

/** The current chat as stored. */
export const readHistory = (storage: StorageArea | null) => readStoredList(storage, HISTORY_KEY, readMessage);
/** The saved chats as stored. */
export const readSessions = (storage: StorageArea | null) => readStoredList(storage, SESSIONS_KEY, readSession);

/**
 * Keeps the text of a stored list that could not be read whole under another
 * key and stores what could be read in its place, so that the next start
 * neither stops on it nor sets it aside again. Gives the key of the copy, ''
 * when none could be kept (the text then stays where it is), or null when the
 * text is no longer stored (set aside already).
 */
export function setAsideUnreadable(storage: StorageArea | null, key: string, list: StoredList<unknown>): string | null {
  if (list.unreadable === null || readStored(key, storage) !== list.unreadable) return null;
  const keptAs = setAsideStored(key, list.unreadable, storage);
  if (!keptAs) return '';
  writeStored(key, JSON.stringify(list.entries), storage);
  return keptAs;
}

export function newSession(messages: PanelMessage[], now: number, id: string): ChatSession | null {
  const first = messages.find((m) => m.role === 'user');
  if (!first) return null;
  return { id, title: first.content.slice(0, 50), timestamp: now, messages: [...messages] };
}

/**
 * The saved chats with the current chat saved in front, under `id`: a chat
 * opened from the list keeps its id, so saving it again replaces its old copy.
 * A chat without a user message is not saved.
 */
export function withCurrentSaved(sessions: ChatSession[], messages: PanelMessage[], now: number, id: string): ChatSession[] {
  const saved = newSession(messages, now, id);
  return saved ? [saved, ...sessions.filter((s) => s.id !== id)] : sessions;
}

export function conversationText(messages: PanelMessage[]): string {
  return messages
    .filter(isDialogue)
    .map((m) => `**${m.role === 'user' ? 'You' : 'AI'}:**\n${m.content}`)
    .join('\n\n---\n\n');
}

/** A tool's name as shown: "mcp__server__tool" becomes "server / tool". */
export function toolDisplayName(name: string | undefined): string {
  if (!name) return '';
  return name.startsWith('mcp__') ? name.slice(5).replace('__', ' / ') : name;
}

const PREVIEWABLE = new Set(['html', 'htm', 'md', 'txt', 'json', 'csv']);

/** The file a `write_file` result names, when it is one the window can show. */
export function writtenPreviewPath(toolName: string | undefined, result: string): string | null {
  if (toolName !== 'write_file' || !result.startsWith('File written:')) return null;
  const start = result.indexOf('File written: ');
  if (start !== 0) return null;
  const rest = result.slice('File written: '.length);
  const end = rest.indexOf(' (');
  const path = end === -1 ? rest : rest.slice(0, end);
  const dot = path.lastIndexOf('.');
  return dot !== -1 && PREVIEWABLE.has(path.slice(dot + 1).toLowerCase()) ? path : null;
}

/** Whether the model switcher may choose a preset: a key is known for its service. */
export function presetAvailable(config: AiConfig, apiUrl: string): boolean {
  if ((config.provider_keys?.[apiUrl] ?? '') !== '') return true;
  return apiUrl === config.api_url && config.api_key !== '';
}

export function switchedConfig(config: AiConfig, preset: { api_url: string; model: string }): AiConfig {
  const apiUrl = preset.api_url || config.api_url;
  const remembered = config.provider_keys?.[preset.api_url];
  return { ...config, model: preset.model, api_url: apiUrl, api_key: remembered ? remembered : config.api_key };
}
