// Where the chats are kept. Each window is its own copy of the program on one
// data folder, so a list read at a window's start and written back whole
// would drop what another window stored since: the saved chats and the chat
// on show are native lists that every write changes by record, under their
// lock (settings/page_lists on the native side). Earlier versions kept them
// in the page's local storage; they are moved over once.
import { adoptOpenChat, changePageList, loadPageList } from '../../shell/commands';
import { readStored, removeStored, type StorageArea } from '../../shell/storage';
import {
  HISTORY_CAP,
  HISTORY_ID_KEY,
  HISTORY_KEY,
  SESSIONS_KEY,
  newSession,
  readHistory,
  readSessions,
  readSessionEntry,
  setAsideUnreadable,
  storable,
  type ChatSession,
  type PanelMessage,
} from './conversation';

/** The chat on show is written at most this often while it grows (a reply streams in many pieces). */
export const OPEN_CHAT_WRITE_MS = 1000;

/** The saved chats of a stored list, each checked as a stored chat is; the others are left out. */
export function savedChats(list: unknown): ChatSession[] {
  if (!Array.isArray(list)) return [];
  const chats: ChatSession[] = [];
  for (const value of list) {
    const entry = readSessionEntry(value);
    if (entry) chats.push(entry);
  }
  return chats;
}

/** A chat as stored: tool results cut as shown. */
export function storedChat(chat: ChatSession): ChatSession {
  return { ...chat, messages: storable(chat.messages) };
}

/** A local-storage list an earlier version left that could not be read whole, and where its text went ('' nowhere). */
export interface LegacyNotice {
  list: 'history' | 'sessions';
  keptAs: string;
}

/**
 * Moves the chats an earlier version kept in the page's local storage into
 * the shared lists, then forgets them there. A list that could not be read
 * whole is set aside in the page's storage first, as before. Rejects with the
 * native error (the local copies then stay for the next start).
 */
export async function moveLegacyChats(storage: StorageArea | null, now: number, id: () => string): Promise<LegacyNotice[]> {
  const history = readHistory(storage);
  const sessions = readSessions(storage);
  const notices: LegacyNotice[] = [];
  for (const [key, list, name] of [
    [HISTORY_KEY, history, 'history'],
    [SESSIONS_KEY, sessions, 'sessions'],
  ] as const) {
    const keptAs = setAsideUnreadable(storage, key, list);
    if (keptAs !== null) notices.push({ list: name, keptAs });
  }
  if (sessions.entries.length > 0) await changePageList('saved-chats', sessions.entries.map(storedChat), []);
  const current = newSession(history.entries, now, readStored(HISTORY_ID_KEY, storage) ?? id());
  if (current) await changePageList('open-chats', [storedChat(current)], []);
  // A text no copy could be kept of stays where it is (the storage is full).
  const stays = new Set<string>(notices.filter((n) => n.keptAs === '').map((n) => (n.list === 'history' ? HISTORY_KEY : SESSIONS_KEY)));
  for (const key of [HISTORY_KEY, SESSIONS_KEY, HISTORY_ID_KEY]) if (!stays.has(key)) removeStored(key, storage);
  return notices;
}

/** The chat this window shows at its start (one a closed window left) and the saved chats. */
export async function loadChats(): Promise<{ current: ChatSession | null; saved: ChatSession[] }> {
  const current = savedChats([await adoptOpenChat()])[0] ?? null;
  return { current, saved: savedChats(await loadPageList('saved-chats')) };
}

/**
 * Writes the chat on show into the shared list, one write at a time and at
 * most one per OPEN_CHAT_WRITE_MS: the latest text always goes last. A chat
 * without a user message has nothing to keep and is taken out of the list.
 * `failed` hears each failed write's error, `stored` each one that went in.
 */
export class OpenChatWriter {
  private written: string | null = null;
  private pending: { id: string; chat: ChatSession | null } | null = null;
  private running: Promise<void> | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private last = 0;

  constructor(
    private readonly failed: (error: unknown) => void,
    private readonly stored: () => void = () => {},
  ) {}

  /** This window's chat is `id` already (taken over at the start): a later chat replaces it in the list. */
  adopt(id: string) {
    this.written = id;
  }

  /** Stores the chat `id` holds now: 'soon' while it grows (at most once per OPEN_CHAT_WRITE_MS), 'now' at once. */
  write(id: string, messages: PanelMessage[], when: 'now' | 'soon' = 'soon', now = Date.now()) {
    this.pending = { id, chat: newSession(messages, now, id) };
    if (when === 'now') {
      void this.flush();
      return;
    }
    if (this.timer !== undefined) return;
    const wait = Math.max(0, this.last + OPEN_CHAT_WRITE_MS - now);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.flush();
    }, wait);
  }

  /** Writes what waits at once; resolves once it is written (or failed). */
  async flush(): Promise<void> {
    clearTimeout(this.timer);
    this.timer = undefined;
    while (this.running) await this.running;
    const job = this.pending;
    if (!job) return;
    this.pending = null;
    const put = job.chat ? [storedChat({ ...job.chat, messages: job.chat.messages.slice(-HISTORY_CAP) })] : [];
    const remove = this.written !== null && (this.written !== job.id || !job.chat) ? [this.written] : [];
    if (put.length === 0 && remove.length === 0) return;
    this.last = Date.now();
    this.running = changePageList('open-chats', put, remove).then(
      () => {
        this.written = job.chat ? job.id : null;
        this.stored();
      },
      (error: unknown) => this.failed(error),
    );
    await this.running;
    this.running = null;
    if (this.pending && this.timer === undefined) {
      this.timer = setTimeout(() => {
        this.timer = undefined;
        void this.flush();
      }, OPEN_CHAT_WRITE_MS);
    }
  }
}
