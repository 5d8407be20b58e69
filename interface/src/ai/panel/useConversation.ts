// The conversation controller: the chat and its settings, one `ai_chat` per
// message, the run followed through its events, and the chats kept in the
// lists every window shares (chatStore.ts).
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
  changePageList,
} from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import { folderName } from '../../shell/paths';
import type { UnlistenFn } from '../../shell/platform';
import { pageStorage } from '../../shell/storage';
import type { AiConfig, MemoryEntry, SetupProgress } from '../../shell/types';
import type { ShowToast } from '../../ui/toasts';
import {
  answerNoticeText,
  applyStreamEvent,
  buildSystemText,
  conversationText,
  distillConversation,
  isDialogue,
  MAX_SAVED_SESSIONS,
  newSession,
  requestMessages,
  summarizeHistory,
  withCurrentSaved,
  DISTILL_MIN_MESSAGES,
  type ChatSession,
  type PanelMessage,
} from './conversation';
import { loadChats, moveLegacyChats, OpenChatWriter, savedChats, storedChat } from './chatStore';

export interface ConversationOptions {
  visible: boolean;
  currentDir: string;
  onToast: ShowToast;
  busyRef?: MutableRefObject<boolean>;
  onOpenFile: (path: string, line?: number) => void;
  onNeedConfig: () => void;
}

const SETUP_CLEAR_MS: Record<string, number> = { done: 2000, error: 5000 };
// Long enough to read the name of the copy, as for the program's own files.
const SET_ASIDE_TOAST_MS = 12_000;

export function useConversation({ visible, currentDir, onToast, busyRef, onOpenFile, onNeedConfig }: ConversationOptions) {
  const { t } = useLanguage();
  // The stored chats arrive after the first paint (below).
  const [messages, setMessagesState] = useState<PanelMessage[]>([]);
  const [sessions, setSessionsState] = useState<ChatSession[]>([]);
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
  // `chatId` names the chat on show in the shared lists: the saved chat it
  // was opened from, or its own.
  const live = useRef({ messages, sessions, buffer: '', streaming, distilled: false, skillId: skill.id, chatId: crypto.randomUUID() as string });
  live.current.skillId = skill.id;

  const toast = useRef(onToast);
  toast.current = onToast;
  const openFile = useRef(onOpenFile);
  openFile.current = onOpenFile;
  const translate = useRef(t);
  translate.current = t;

  // A fast stream sends many deltas per frame; they are drawn once per frame,
  // so a 2,000-piece reply does not parse itself 2,000 times, and stored at
  // most once a second (a reply of megabytes costs tens of milliseconds to
  // store whole), and at once with the change after them.
  const pendingFlush = useRef<(() => void) | null>(null);
  // A list that could not be stored is told once, until it is stored again.
  const unstored = useRef({ history: false, sessions: false });
  const tellStored = useCallback((list: 'history' | 'sessions', error: unknown) => {
    const told = unstored.current[list];
    unstored.current[list] = error !== null;
    if (error === null || told) return;
    const name = translate.current(list === 'history' ? 'ai.storedCurrentChat' : 'ai.storedChatHistory');
    toast.current(translate.current('ai.chatNotStored', { name, reason: String(error) }), 'warning', SET_ASIDE_TOAST_MS);
  }, []);
  const writer = useRef<OpenChatWriter | null>(null);
  writer.current ??= new OpenChatWriter(
    (error) => tellStored('history', error),
    () => tellStored('history', null),
  );
  // A chat growing by a reply's pieces is stored at most once a second;
  // any other change at once.
  const setMessages = useCallback((next: PanelMessage[], growing = false) => {
    pendingFlush.current?.();
    pendingFlush.current = null;
    live.current.messages = next;
    setMessagesState(next);
    writer.current!.write(live.current.chatId, next, growing ? 'soon' : 'now');
  }, []);
  const setMessagesSoon = useCallback(
    (next: PanelMessage[]) => {
      live.current.messages = next;
      if (pendingFlush.current) return;
      const flush = () => {
        pendingFlush.current = null;
        setMessages(live.current.messages, true);
      };
      const frame = !document.hidden && typeof requestAnimationFrame === 'function';
      const id = frame ? requestAnimationFrame(flush) : setTimeout(flush, 0);
      pendingFlush.current = () => (frame ? cancelAnimationFrame(id as number) : clearTimeout(id));
    },
    [setMessages],
  );

  // The saved chats shown change at once; the shared list takes the change
  // and answers with what every window stored, which is then shown.
  const changeSessions = useCallback(
    (shown: ChatSession[], put: ChatSession[], remove: string[]) => {
      live.current.sessions = shown;
      setSessionsState(shown);
      changePageList('saved-chats', put.map(storedChat), remove).then(
        (list) => {
          tellStored('sessions', null);
          const stored = savedChats(list);
          live.current.sessions = stored;
          setSessionsState(stored);
        },
        (error: unknown) => tellStored('sessions', error),
      );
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
    let gone = false;
    void (async () => {
      try {
        const notices = await moveLegacyChats(pageStorage(), Date.now(), () => crypto.randomUUID());
        for (const { list, keptAs } of notices) {
          const what = translate.current(list === 'history' ? 'ai.storedCurrentChat' : 'ai.storedChatHistory');
          const text = keptAs ? translate.current('ai.storedChatSetAside', { name: what, copy: keptAs }) : translate.current('ai.storedChatNotKept', { name: what });
          toast.current(text, 'warning', SET_ASIDE_TOAST_MS);
        }
      } catch (error) {
        // The old copies stay in the page's storage for the next start.
        console.error('[chats] moving the chats of an earlier version failed:', error);
      }
      try {
        const { current, saved } = await loadChats();
        if (gone) return;
        live.current.sessions = saved;
        setSessionsState(saved);
        // A chat begun before the stored ones arrived stays on show.
        if (current && live.current.messages.length === 0) {
          live.current.chatId = current.id;
          writer.current!.adopt(current.id);
          live.current.messages = current.messages;
          setMessagesState(current.messages);
        }
      } catch (error) {
        if (!gone) toast.current(translate.current('ai.chatsNotRead', { reason: String(error) }), 'warning', SET_ASIDE_TOAST_MS);
      }
    })();
    const leave = () => void writer.current!.flush();
    window.addEventListener('pagehide', leave);
    return () => {
      gone = true;
      window.removeEventListener('pagehide', leave);
      leave();
    };
  }, []);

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
        } else if (after.messages !== before.messages || pendingFlush.current) {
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
      if (pendingFlush.current) setMessages(live.current.messages);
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

  // The current chat goes into the saved list under its id (the one it was
  // opened from, else its own); gives the list as it now is shown.
  const saveCurrent = useCallback(() => {
    const { chatId, messages: current, sessions: before } = live.current;
    const now = Date.now();
    const saved = newSession(current, now, chatId);
    if (!saved) return before;
    const next = withCurrentSaved(before, current, now, chatId).slice(0, MAX_SAVED_SESSIONS);
    changeSessions(next, [saved], []);
    return next;
  }, [changeSessions]);

  const archiveAndClear = useCallback(() => {
    saveCurrent();
    live.current.chatId = crypto.randomUUID();
    setSkill({ id: 'default', name: 'Default' });
    live.current.distilled = false;
    // The empty chat takes the saved one's place on show: it leaves the list of chats on show.
    setMessages([]);
  }, [saveCurrent, setMessages]);

  // The chat on show is saved before another takes its place. Opening the
  // chat it came from shows it as it now is, continued.
  const openSession = useCallback(
    (session: ChatSession) => {
      const saved = saveCurrent();
      const opened = saved.find((s) => s.id === session.id) ?? session;
      live.current.chatId = opened.id;
      live.current.distilled = false;
      setMessages(opened.messages);
    },
    [saveCurrent, setMessages],
  );

  const deleteSession = useCallback(
    (session: ChatSession) => changeSessions(live.current.sessions.filter((s) => s.id !== session.id), [], [session.id]),
    [changeSessions],
  );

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
