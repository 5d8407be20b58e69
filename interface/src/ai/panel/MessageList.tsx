import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { findInText } from '../../shell/findText';
import { useLanguage } from '../../shell/i18n';
import { CollapsibleText } from './CollapsibleText';
import { PythonCodeBlock } from './PythonCodeBlock';
import { ReplyText } from './ReplyText';
import { shownToolResult, toolDisplayName, writtenPreviewPath, type PanelMessage } from './conversation';

export interface MessageListProps {
  messages: PanelMessage[];
  streaming: boolean;
  query: string;
  hasConfig: boolean;
  currentDir: string;
  onOpenFile: (path: string, line?: number) => void;
  onConfigure: () => void;
}

/** Whether a message holds the query, compared as the document's find compares (findText). */
export const messageMatches = (m: PanelMessage, query: string) => findInText(m.content, query).length > 0;

function Highlighted({ text, query }: { text: string; query: string }) {
  const parts: React.ReactNode[] = [];
  let at = 0;
  for (const { from, to } of findInText(text, query)) {
    parts.push(text.slice(at, from), <mark key={from}>{text.slice(from, to)}</mark>);
    at = to;
  }
  parts.push(text.slice(at));
  return <div className="reply-text">{parts}</div>;
}

interface RowProps {
  message: PanelMessage;
  query: string;
  currentDir: string;
  onOpenFile: (path: string, line?: number) => void;
}

// Rows are memoised on their message object: a streamed delta replaces only
// the last message, so only that row is drawn and parsed again.
const MessageRow = memo(function MessageRow({ message, query, currentDir, onOpenFile }: RowProps) {
  const { t } = useLanguage();
  const name = toolDisplayName(message.toolName);
  switch (message.role) {
    case 'tool_call':
      return (
        <div className="ai-tool-block" data-role="tool_call">
          <div className="ai-tool-head">
            {t('ai.toolCall')} <strong>{name}</strong>
          </div>
          {message.toolName === 'run_python' ? <PythonCodeBlock argumentsText={message.content} /> : <CollapsibleText text={message.content} limit={3} />}
        </div>
      );
    case 'tool_result': {
      const preview = writtenPreviewPath(message.toolName, message.content);
      return (
        <div className="ai-tool-block" data-role="tool_result">
          <div className="ai-tool-head">{t('ai.toolResult', { name })}</div>
          <CollapsibleText text={shownToolResult(message.content)} limit={5} />
          {preview && (
            <button type="button" className="ai-open-preview" onClick={() => onOpenFile(preview)}>
              {t('ai.openPreview')}
            </button>
          )}
        </div>
      );
    }
    case 'system':
      return (
        <div className="ai-notice" data-role="system">
          {message.content}
        </div>
      );
    default:
      return (
        <div className={`ai-bubble ai-bubble-${message.role}`} data-role={message.role}>
          {message.role === 'user' && query ? (
            <Highlighted text={message.content} query={query} />
          ) : (
            <ReplyText text={message.content} currentDir={currentDir} onOpenFile={onOpenFile} />
          )}
        </div>
      );
  }
});

// How near the end (in px) still counts as showing it.
const END_SLACK = 24;

/**
 * Keeps the end of the list in view while the chat grows: new messages,
 * a reply streaming in, rows measured for the first time. It lets go when the
 * user scrolls up (wheel, touch, keys or the scroll bar), and holds again once
 * they are back at the end. Layout alone never lets go: rows measured above
 * the view can move the scroll position up without the user doing anything.
 */
function useFollowEnd(list: React.RefObject<HTMLDivElement | null>, track: React.RefObject<HTMLDivElement | null>, messages: PanelMessage[]) {
  const following = useRef(true);
  // A chat just shown lands at its end, however its rows grow as they are first measured.
  const landing = useRef(false);
  const pressOnBar = useRef(false);
  const firstShown = useRef<PanelMessage | undefined>(undefined);

  const toEnd = useCallback(
    (behavior: ScrollBehavior) => {
      const box = list.current;
      if (!box || !following.current) return;
      if (behavior === 'smooth' && box.scrollTo) box.scrollTo({ top: box.scrollHeight, behavior });
      else box.scrollTop = box.scrollHeight;
    },
    [list],
  );

  useLayoutEffect(() => {
    // Another chat (opened, or a new one): start at its end, at once.
    const another = messages[0] !== firstShown.current;
    firstShown.current = messages[0];
    if (another) {
      following.current = true;
      landing.current = true;
    }
    toEnd(another ? 'auto' : 'smooth');
  }, [messages, toEnd]);

  useEffect(() => {
    const box = list.current;
    const rows = track.current;
    if (!box || !rows) return;
    const atEnd = () => box.scrollHeight - box.scrollTop - box.clientHeight <= END_SLACK;
    const letGo = () => {
      if (!atEnd()) following.current = false;
    };
    // Only a list that can scroll can be scrolled away from its end.
    const scrolls = () => box.scrollHeight > box.clientHeight;
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY < 0 && scrolls()) following.current = false;
    };
    const onKey = (event: KeyboardEvent) => {
      if (['ArrowUp', 'PageUp', 'Home'].includes(event.key) && scrolls()) following.current = false;
    };
    // A press on the list itself, not on a row, is a press on its scroll bar.
    const onPress = (event: PointerEvent) => {
      pressOnBar.current = event.target === box;
    };
    const onRelease = () => {
      pressOnBar.current = false;
    };
    const onScroll = () => {
      if (atEnd()) following.current = true;
      else if (pressOnBar.current) letGo();
    };
    box.addEventListener('wheel', onWheel, { passive: true });
    box.addEventListener('touchmove', letGo, { passive: true });
    box.addEventListener('keydown', onKey);
    box.addEventListener('pointerdown', onPress);
    window.addEventListener('pointerup', onRelease);
    box.addEventListener('scroll', onScroll, { passive: true });
    const grown = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => toEnd(landing.current ? 'auto' : 'smooth'));
    grown?.observe(rows);
    return () => {
      box.removeEventListener('wheel', onWheel);
      box.removeEventListener('touchmove', letGo);
      box.removeEventListener('keydown', onKey);
      box.removeEventListener('pointerdown', onPress);
      window.removeEventListener('pointerup', onRelease);
      box.removeEventListener('scroll', onScroll);
      grown?.disconnect();
    };
  }, [list, track, toEnd]);

  return { following, landing };
}

// A chat comes in with its last rows, and the earlier ones join in front of
// them a slice at a time, each after a frame has been drawn: a hundred rows at
// once keep WebKitGTK from drawing anything for most of a second.
const FIRST_ROWS = 8;
const SLICE_ROWS = 12;

const lastRows = (messages: PanelMessage[]) => Math.max(0, messages.length - FIRST_ROWS);

/** The index of the first message drawn. */
function useGradualRows(
  list: React.RefObject<HTMLDivElement | null>,
  messages: PanelMessage[],
  { following, landing }: { following: React.RefObject<boolean>; landing: React.RefObject<boolean> },
) {
  const [fill, setFill] = useState(() => ({ first: messages[0], start: lastRows(messages) }));
  let start = fill.start;
  if (fill.first !== messages[0]) {
    start = lastRows(messages);
    setFill({ first: messages[0], start });
  }

  // How far the end was below the top of the view before rows joined in front.
  const fromEnd = useRef<number | null>(null);
  const joinInFront = useCallback(
    (rows: number) => {
      const box = list.current;
      fromEnd.current = box ? box.scrollHeight - box.scrollTop : null;
      setFill((f) => ({ ...f, start: Math.max(0, f.start - rows) }));
    },
    [list],
  );

  useLayoutEffect(() => {
    const box = list.current;
    if (!box) return;
    // The rows on show stay where they were, or the end stays in view.
    if (fromEnd.current !== null) box.scrollTop = box.scrollHeight - (following.current ? 0 : fromEnd.current);
    fromEnd.current = null;
    // Too few rows to fill the view: more join before the frame is drawn.
    if (start > 0 && box.scrollHeight <= box.clientHeight) joinInFront(FIRST_ROWS);
  }, [list, following, start, messages, joinInFront]);

  useEffect(() => {
    // A frame callback runs before its frame is drawn; a task queued from it runs after.
    // Once every row is in and drawn, the chat has landed.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const slice = () => {
      timer = setTimeout(() => {
        if (start === 0) landing.current = false;
        else flushSync(() => joinInFront(SLICE_ROWS));
      }, 0);
    };
    const frames = typeof requestAnimationFrame === 'function' && !document.hidden;
    const frame = frames ? requestAnimationFrame(slice) : 0;
    if (!frames) slice();
    return () => {
      if (frames) cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [start, fill.first, joinInFront, landing]);

  return Math.min(start, messages.length);
}

export function MessageList({ messages, streaming, query, hasConfig, currentDir, onOpenFile, onConfigure }: MessageListProps) {
  const { t } = useLanguage();
  const list = useRef<HTMLDivElement>(null);
  const track = useRef<HTMLDivElement>(null);
  const following = useFollowEnd(list, track, messages);
  const start = useGradualRows(list, messages, following);

  const rows: React.ReactNode[] = [];
  for (let i = start; i < messages.length; i++) {
    const message = messages[i];
    if (!query.trim() || messageMatches(message, query)) rows.push(<MessageRow key={i} message={message} query={query} currentDir={currentDir} onOpenFile={onOpenFile} />);
  }
  const waiting = streaming && messages[messages.length - 1]?.role !== 'assistant';
  return (
    <div className="ai-message-list" ref={list}>
      {messages.length === 0 &&
        (hasConfig ? (
          <div className="ai-empty">{t('ai.startChat')}</div>
        ) : (
          <div className="ai-empty">
            <button type="button" className="ai-configure" onClick={onConfigure}>
              {t('ai.configModel')}
            </button>
          </div>
        ))}
      <div className="ai-message-track" ref={track} data-testid="ai-messages">
        {rows}
        {waiting && (
          <div className="ai-bubble ai-bubble-assistant" data-testid="ai-waiting">
            <span className="ai-blink-dot" />
          </div>
        )}
      </div>
    </div>
  );
}
