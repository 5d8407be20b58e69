import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { ToolLogsStrip } from '../../mcp';
import { aiLoadConfig } from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import type { AiConfig } from '../../shell/types';
import { writeStored } from '../../shell/storage';
import { useReturnFocus } from '../../ui/useReturnFocus';
import { AiConfigDialog } from '../AiConfigDialog';
import { AssistantHeader } from './AssistantHeader';
import { ChatInput } from './ChatInput';
import { HistoryDialog } from './HistoryDialog';
import { MessageList, messageMatches } from './MessageList';
import { draggedWidth, MIN_PANEL_WIDTH, PANEL_ROOM_PROPERTY, PANEL_WIDTH_KEY, storedPanelWidth } from './panelWidth';
import { useConversation } from './useConversation';
import './panel.css';

export interface AssistantPanelProps {
  visible: boolean;
  currentDir: string;
  onClose: () => void;
  onToast: (text: string) => void;
  busyRef?: MutableRefObject<boolean>;
  onOpenFile: (path: string, line?: number) => void;
}

/** The assistant's column; mounted once and hidden, so the chat outlives closing it. */
export function AssistantPanel({ visible, currentDir, onClose, onToast, busyRef, onOpenFile }: AssistantPanelProps) {
  const { t } = useLanguage();
  const [configOpen, setConfigOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [width, setWidth] = useState(() => storedPanelWidth());
  const [dragging, setDragging] = useState(false);
  // The record as stored now, not as this window read it at its start: another
  // window may have saved a model or a key since, and the dialog starts from it.
  const takeConfig = useRef<(config: AiConfig) => void>(() => {});
  const openConfig = useCallback(() => {
    aiLoadConfig()
      .then((stored) => stored && takeConfig.current(stored), () => undefined)
      .finally(() => setConfigOpen(true));
  }, []);
  const panel = useRef<HTMLElement>(null);
  useReturnFocus(visible, panel);
  const chat = useConversation({ visible, currentDir, onToast, busyRef, onOpenFile, onNeedConfig: openConfig });
  takeConfig.current = chat.setConfig;

  const closeSearch = () => {
    setSearchOpen(false);
    setQuery('');
  };

  const widthRef = useRef(width);
  widthRef.current = width;
  useEffect(() => {
    if (!dragging) return;
    let frame = 0;
    const move = (e: PointerEvent) => {
      cancelAnimationFrame(frame);
      const x = e.clientX;
      frame = requestAnimationFrame(() => setWidth(draggedWidth(window.innerWidth, x)));
    };
    const up = () => setDragging(false);
    const body = document.body.style;
    body.cursor = 'col-resize';
    body.userSelect = 'none';
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      cancelAnimationFrame(frame);
      body.cursor = '';
      body.userSelect = '';
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      // A full storage only forgets the width.
      writeStored(PANEL_WIDTH_KEY, String(Math.round(widthRef.current)));
    };
  }, [dragging]);

  // While it is open the window's layout leaves the panel its room (the
  // property is read by the workspace's layout), so it lies over none of the
  // document's, the terminal's or the toolbars' buttons; closed, it gives the
  // room back. The same bounds as its own width: 300 px at least, 80 % of the window at most.
  useEffect(() => {
    if (!visible) return;
    const root = document.documentElement.style;
    root.setProperty(PANEL_ROOM_PROPERTY, `max(${MIN_PANEL_WIDTH}px, min(${width}px, 80vw))`);
    return () => {
      root.removeProperty(PANEL_ROOM_PROPERTY);
    };
  }, [visible, width]);

  const matches = query.trim() ? chat.messages.filter((m) => messageMatches(m, query)).length : 0;

  return (
    <aside
      className={`ai-panel${visible ? ' open' : ''}`}
      ref={panel}
      data-testid="assistant-panel"
      // Its own shortcuts (Ctrl+F searches the messages) win over the window's.
      data-own-keys="first"
      aria-hidden={!visible}
      // Closed, the panel lies off-screen: its controls must not take the
      // keyboard focus with no ring in sight.
      inert={!visible}
      style={{ width, maxWidth: '80vw' }}
      onKeyDown={(e) => {
        if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
          e.preventDefault();
          e.stopPropagation();
          if (searchOpen) closeSearch();
          else setSearchOpen(true);
        }
      }}
    >
      <div className={`ai-resize${dragging ? ' active' : ''}`} onPointerDown={(e) => { e.preventDefault(); setDragging(true); }} />
      <AssistantHeader
        config={chat.config}
        setConfig={chat.setConfig}
        skillName={chat.skillName}
        memoryCount={chat.memories.length}
        hasMessages={chat.messages.length > 0}
        onCopy={() => void chat.copyConversation()}
        onNewChat={chat.archiveAndClear}
        onHistory={() => setHistoryOpen(true)}
        onSettings={openConfig}
        onClose={onClose}
      />
      {searchOpen && (
        <div className="ai-search">
          <input
            autoFocus
            value={query}
            placeholder={t('ai.searchMessages')}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              // Escape closes the search only, not also what lies behind it.
              if (e.key !== 'Escape') return;
              e.preventDefault();
              closeSearch();
            }}
          />
          <span className="ai-search-count">
            {matches} {t('ai.matches')}
          </span>
          <button type="button" className="ai-header-btn" aria-label={t('ai.close')} onClick={closeSearch}>
            ✕
          </button>
        </div>
      )}
      <MessageList
        messages={chat.messages}
        streaming={chat.streaming}
        query={query}
        hasConfig={chat.config !== null}
        currentDir={currentDir}
        onOpenFile={onOpenFile}
        onConfigure={openConfig}
      />
      <ChatInput
        input={chat.input}
        setInput={chat.setInput}
        onSend={() => void chat.sendMessage()}
        streaming={chat.streaming}
        hasConfig={chat.config !== null}
        sessionId={chat.sessionId}
        currentDir={currentDir}
        deepMode={chat.deepMode}
        setDeepMode={chat.setDeepMode}
        pythonSetup={chat.pythonSetup}
        onToast={onToast}
      />
      <ToolLogsStrip />
      {historyOpen && (
        <HistoryDialog sessions={chat.sessions} onOpen={chat.openSession} onDelete={chat.deleteSession} onClose={() => setHistoryOpen(false)} />
      )}
      {configOpen && (
        <AiConfigDialog
          config={chat.config}
          onSave={(saved) => chat.setConfig(saved)}
          onClose={() => setConfigOpen(false)}
          onToast={onToast}
        />
      )}
    </aside>
  );
}
