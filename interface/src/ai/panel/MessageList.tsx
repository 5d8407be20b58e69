import { memo, useEffect, useRef } from 'react';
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

/** Whether a message holds the query, both lower-cased. */
export const messageMatches = (m: PanelMessage, query: string) => m.content.toLowerCase().includes(query.toLowerCase());

function Highlighted({ text, query }: { text: string; query: string }) {
  const lower = text.toLowerCase();
  const q = query.toLowerCase();
  const parts: React.ReactNode[] = [];
  let at = 0;
  for (let found = lower.indexOf(q, at); found !== -1; found = lower.indexOf(q, at)) {
    parts.push(text.slice(at, found), <mark key={found}>{text.slice(found, found + q.length)}</mark>);
    at = found + q.length;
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
      return <div className="ai-notice">{message.content}</div>;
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

export function MessageList({ messages, streaming, query, hasConfig, currentDir, onOpenFile, onConfigure }: MessageListProps) {
  const { t } = useLanguage();
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [messages]);

  const shown = query ? messages.filter((m) => messageMatches(m, query)) : messages;
  const waiting = streaming && messages[messages.length - 1]?.role !== 'assistant';
  return (
    <div className="ai-message-list" data-testid="ai-messages">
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
      {shown.map((message, i) => (
        <MessageRow key={i} message={message} query={query} currentDir={currentDir} onOpenFile={onOpenFile} />
      ))}
      {waiting && (
        <div className="ai-bubble ai-bubble-assistant" data-testid="ai-waiting">
          <span className="ai-blink-dot" />
        </div>
      )}
      <div ref={end} />
    </div>
  );
}
