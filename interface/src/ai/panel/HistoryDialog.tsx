import { useLanguage } from '../../shell/i18n';
import { DialogFrame } from '../../ui';
import type { ChatSession } from './conversation';

export interface HistoryDialogProps {
  sessions: ChatSession[];
  onOpen: (session: ChatSession) => void;
  onDelete: (session: ChatSession) => void;
  onClose: () => void;
}

export function HistoryDialog({ sessions, onOpen, onDelete, onClose }: HistoryDialogProps) {
  const { t, tn } = useLanguage();
  return (
    <DialogFrame title={t('ai.chatHistory')} onClose={onClose} minWidth={560} maxWidth={640} testId="ai-history" atRoot panelStyle={{ maxHeight: '70vh', overflowY: 'auto' }}>
      {sessions.length === 0 ? (
        <div className="ai-empty">{t('ai.noHistory')}</div>
      ) : (
        sessions.map((session) => (
          <div
            key={session.id}
            className="ai-history-row"
            role="button"
            tabIndex={0}
            onClick={() => { onOpen(session); onClose(); }}
            onKeyDown={(e) => {
              // A row that says it is a button answers the keys a button does.
              if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
              e.preventDefault();
              onOpen(session);
              onClose();
            }}
          >
            <div className="ai-history-text">
              <div className="ai-history-title" title={session.title}>{session.title}</div>
              <div className="ai-history-meta">
                {new Date(session.timestamp).toLocaleString()} · {tn('ai.historyMessages', session.messages.filter((m) => m.role === 'user').length)}
              </div>
            </div>
            <button
              type="button"
              className="ai-history-delete"
              title={t('ai.deleteSession')}
              aria-label={t('ai.deleteSession')}
              onClick={(e) => {
                e.stopPropagation();
                onDelete(session);
              }}
            >
              🗑
            </button>
          </div>
        ))
      )}
    </DialogFrame>
  );
}
