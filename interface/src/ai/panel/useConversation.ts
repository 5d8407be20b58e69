// The conversation controller: the chat and its settings, one `ai_chat` per
// message, the run followed through its events, and the chat kept in local
// storage.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import {
  aiChat,
  aiLoadConfig,
  aiLoadMemories,
  aiSaveMemory,
  onAiStream,
  onOpenFileRequest,
  onPythonSetupProgress,
  onSkillChanged,
} from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import { folderName } from '../../shell/paths';
import type { UnlistenFn } from '../../shell/platform';
import { pageStorage, readStored, removeStored, writeStored } from '../../shell/storage';
import type { AiConfig, MemoryEntry, SetupProgress } from '../../shell/types';
import type { ShowToast } from '../../ui/toasts';
import {
  answerNoticeText,
  applyStreamEvent,
  buildSystemText,
  conversationText,
  distillConversation,
  HISTORY_ID_KEY,
  HISTORY_KEY,
  isDialogue,
  readHistory,
  readSessions,
  requestMessages,
  SESSIONS_KEY,
  setAsideUnreadable,
  storeHistory,
  storeSessions,
  summarizeHistory,
  withCurrentSaved,
  DISTILL_MIN_MESSAGES,
  type ChatSession,
  type PanelMessage,
} from './conversation';

export interface ConversationOptions {
  visible: boolean;
  currentDir: string;
  onToast: ShowToast;
  busyRef?: MutableRefObject<boolean>;
  onOpenFile: (path: string, line?: number) => void;
  onNeedConfig: () => void;
}

const storage = pageStorage;

function storedOpenedFrom(): string | null {
  return readStored(HISTORY_ID_KEY);
}

/** Remembers which saved chat the current one came from; a storage that refuses only forgets it at reload. */
function storeOpenedFrom(id: string | null) {
  if (id) writeStored(HISTORY_ID_KEY, id);
  else removeStored(HISTORY_ID_KEY);
}

const SETUP_CLEAR_MS: Record<string, number> = { done: 2000, error: 5000 };
// Long enough to read the name of the copy, as for the program's own files.
const SET_ASIDE_TOAST_MS = 12_000;
const STREAM_STORE_MS = 1000;

export function useConversation({ visible, currentDir, onToast, busyRef, onOpenFile, onNeedConfig }: ConversationOptions) {
  const { t } = useLanguage();
  // Stored chats are read once; entries of the wrong shape are left out, and
  // their text is set aside (below) rather than written over.
  const [stored] = useState(() => ({ history: readHistory(storage()), sessions: readSessions(storage()) }));
  const [messages, setMessagesState] = useState<PanelMessage[]>(stored.history.entries);
  const [sessions, setSessionsState] = useState<ChatSession[]>(stored.sessions.entries);
  const [input, setInput] = useState('');
  const [streaming, setStreamingState] = useState(false);
  const [config, setConfig] = useState<AiConfig | null>(null);
  const [sessionId] = useState(() => crypto.randomUUID());
  const [memories, setMemories] = useState<MemoryEntry[]>([]);
  const [pythonSetup, setPythonSetup] = useState<SetupProgress | null>(null);
  const [deepMode, setDeepMode] = useState(false);
  const [skill, setSkill] = useState({ id: 'default', name: 'Default' });

  // Event handlers and the send read the latest values through refs, so the
  // listeners are registered once for the life of the panel.
  const live = useRef({ messages, buffer: '', streaming, distilled: false, skillId: skill.id, openedFrom: storedOpenedFrom() });
  live.current.skillId = skill.id;

  const toast = useRef(onToast);
  toast.current = onToast;
  const openFile = useRef(onOpenFile);
  openFile.current = onOpenFile;
  const translate = useRef(t);
  translate.current = t;

  // A fast stream sends many deltas per frame; they are drawn once per frame,
  // so a 2,000-piece reply does not parse itself 2,000 times, and stored at
  // most once per STREAM_STORE_MS (a reply of megabytes costs tens of
  // milliseconds to store whole), and at once with the event after them.
  const pendingFlush = useRef<(() => void) | null>(null);
  const lastStored = useRef(0);
  const unstoredDeltas = useRef(false);
  // A list the full storage refused is told once, until it is stored again.
  const unstored = useRef({ history: false, sessions: false });
  const tellStored = useCallback((list: 'history' | 'sessions', stored: boolean) => {
    const told = unstored.current[list];
    unstored.current[list] = !stored;
    if (stored || told) return;
    const name = translate.current(list === 'history' ? 'ai.storedCurrentChat' : 'ai.storedChatHistory');
    toast.current(translate.current('ai.storageFull', { name }), 'warning', SET_ASIDE_TOAST_MS);
  }, []);
  const setMessages = useCallback(
    (next: PanelMessage[], store = true) => {
      pendingFlush.current?.();
      pendingFlush.current = null;
      live.current.messages = next;
      setMessagesState(next);
      unstoredDeltas.current = !store;
      if (!store) return;
      lastStored.current = Date.now();
      tellStored('history', storeHistory(storage(), next));
    },
    [tellStored],
  );
  const setMessagesSoon = useCallback(
    (next: PanelMessage[]) => {
      live.current.messages = next;
      if (pendingFlush.current) return;
      const flush = () => {
        pendingFlush.current = null;
        setMessages(live.current.messages, Date.now() - lastStored.current >= STREAM_STORE_MS);
      };
      const frame = !document.hidden && typeof requestAnimationFrame === 'function';
      const id = frame ? requestAnimationFrame(flush) : setTimeout(flush, 0);
      pendingFlush.current = () => (frame ? cancelAnimationFrame(id as number) : clearTimeout(id));
    },
    [setMessages],
  );

  const setSessions = useCallback(
    (next: ChatSession[]) => {
      const kept = storeSessions(storage(), next);
      setSessionsState(kept.sessions);
      tellStored('sessions', kept.stored);
    },
    [tellStored],
  );

  const setStreaming = useCallback(
    (value: boolean) => {
      live.current.streaming = value;
      if (busyRef) busyRef.current = value;
      setStreamingState(value);
    },
    [busyRef],
  );


  useEffect(() => {
    const lists = [
      [HISTORY_KEY, stored.history, 'ai.storedCurrentChat'],
      [SESSIONS_KEY, stored.sessions, 'ai.storedChatHistory'],
    ] as const;
    for (const [key, list, name] of lists) {
      const keptAs = setAsideUnreadable(storage(), key, list);
      if (keptAs === null) continue;
      const what = translate.current(name);
      const text = keptAs ? translate.current('ai.storedChatSetAside', { name: what, copy: keptAs }) : translate.current('ai.storedChatNotKept', { name: what });
      toast.current(text, 'warning', SET_ASIDE_TOAST_MS);
    }
  }, [stored]);

  useEffect(() => {
    aiLoadConfig().then(
      (record) => record && setConfig(record),
      () => {},
    );
    const stops: Promise<UnlistenFn>[] = [
      onAiStream((event) => {
        if (event.session_id !== sessionId) return;
        const before = live.current;
        const after = applyStreamEvent({ messages: before.messages, buffer: before.buffer, streaming: before.streaming }, event, (kind) =>
          answerNoticeText(kind, translate.current),
        );
        before.buffer = after.buffer;
        if (event.event_type === 'delta') {
          if (after.messages !== before.messages) setMessagesSoon(after.messages);
        } else if (after.messages !== before.messages || pendingFlush.current || unstoredDeltas.current) {
          // Anything but a delta shows and stores at once, with the deltas before it.
          setMessages(after.messages);
        }
        if (after.streaming !== before.streaming) setStreaming(after.streaming);
      }),
      onSkillChanged((event) => {
        if (event.session_id !== sessionId) return;
        setSkill({ id: event.skill_id, name: event.skill_name });
        toast.current(translate.current('ai.skillChanged', { skill: event.skill_name }));
      }),
      onOpenFileRequest((event) => {
        if (event.path) openFile.current(event.path);
      }),
    ];
    let setupTimer: ReturnType<typeof setTimeout> | undefined;
    stops.push(
      onPythonSetupProgress((report) => {
        clearTimeout(setupTimer);
        setPythonSetup(report);
        const delay = SETUP_CLEAR_MS[report.status];
        if (delay !== undefined) setupTimer = setTimeout(() => setPythonSetup(null), delay);
      }),
    );
    return () => {
      if (pendingFlush.current || unstoredDeltas.current) setMessages(live.current.messages);
      clearTimeout(setupTimer);
      for (const stop of stops) void stop.then((unlisten) => unlisten());
    };
  }, [sessionId, setMessages, setMessagesSoon, setStreaming]);

  // The notes of the workspace folder, and a notice when the folder changes under an open panel.
  const previousDir = useRef(currentDir);
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  useEffect(() => {
    const before = previousDir.current;
    previousDir.current = currentDir;
    if (!currentDir) return;
    aiLoadMemories(currentDir).then(setMemories, () => {});
    if (before && before !== currentDir && visibleRef.current) {
      setMessages([...live.current.messages, { role: 'system', content: translate.current('ai.workspaceSwitched', { dir: folderName(currentDir) }) }]);
    }
  }, [currentDir, setMessages]);

  const sendMessage = useCallback(async () => {
    const text = input.trim();
    if (text === '' || live.current.streaming) return;
    if (!config) {
      onNeedConfig();
      return;
    }
    const before = live.current.messages;
    const conversation: PanelMessage[] = [...before, { role: 'user', content: text }];
    setMessages(conversation);
    setInput('');
    setStreaming(true);
    live.current.buffer = '';
    const systemText = buildSystemText(config, currentDir, deepMode, memories);
    const summary = await summarizeHistory(config, conversation);
    try {
      await aiChat(sessionId, requestMessages(systemText, conversation, summary), config, deepMode, currentDir, live.current.skillId);
    } catch (rejection) {
      setStreaming(false);
      toast.current(typeof rejection === 'string' ? rejection : translate.current('ai.requestFailed'));
      return;
    }
    const dialogue = live.current.messages.filter(isDialogue);
    if (dialogue.length >= DISTILL_MIN_MESSAGES && !live.current.distilled && currentDir) {
      live.current.distilled = true;
      const dir = currentDir;
      void distillConversation(config, dialogue).then(async (note) => {
        if (!note) return;
        await aiSaveMemory(dir, note).catch(() => {});
        await aiLoadMemories(dir).then(setMemories, () => {});
      });
    }
  }, [input, config, currentDir, deepMode, memories, sessionId, setMessages, setStreaming, onNeedConfig]);

  // The current chat goes into the saved list under the id it was opened
  // from, else a new one; gives the list as it now is.
  const saveCurrent = useCallback(() => {
    const id = live.current.openedFrom ?? crypto.randomUUID();
    const next = withCurrentSaved(sessions, live.current.messages, Date.now(), id);
    if (next !== sessions) setSessions(next);
    return next;
  }, [sessions, setSessions]);

  const archiveAndClear = useCallback(() => {
    saveCurrent();
    live.current.openedFrom = null;
    storeOpenedFrom(null);
    setSkill({ id: 'default', name: 'Default' });
    live.current.distilled = false;
    // Storage that refuses is ignored; the empty chat is written next anyway.
    removeStored(HISTORY_KEY);
    setMessages([]);
  }, [saveCurrent, setMessages]);

  // The chat on show is saved before another takes its place. Opening the
  // chat it came from shows it as it now is, continued.
  const openSession = useCallback(
    (session: ChatSession) => {
      const saved = saveCurrent();
      const opened = saved.find((s) => s.id === session.id) ?? session;
      live.current.openedFrom = opened.id;
      storeOpenedFrom(opened.id);
      live.current.distilled = false;
      setMessages(opened.messages);
    },
    [saveCurrent, setMessages],
  );

  const deleteSession = useCallback((session: ChatSession) => setSessions(sessions.filter((s) => s.id !== session.id)), [sessions, setSessions]);

  const copyConversation = useCallback(async () => {
    try {
      await navigator.clipboard.writeText(conversationText(live.current.messages));
      toast.current(translate.current('ai.copiedChat'));
    } catch {
      toast.current('Copy failed');
    }
  }, []);

  return {
    messages,
    sessions,
    input,
    setInput,
    streaming,
    config,
    setConfig,
    sessionId,
    memories,
    pythonSetup,
    deepMode,
    setDeepMode,
    skillId: skill.id,
    skillName: skill.name,
    sendMessage,
    archiveAndClear,
    openSession,
    deleteSession,
    copyConversation,
  };
}

export type Conversation = ReturnType<typeof useConversation>;
