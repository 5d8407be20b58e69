import { aiCancelChat } from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import { folderName } from '../../shell/paths';
import type { SetupProgress } from '../../shell/types';
import { DeepIcon, SendIcon, StopIcon } from './icons';

export interface ChatInputProps {
  input: string;
  setInput: (text: string) => void;
  onSend: () => void;
  streaming: boolean;
  hasConfig: boolean;
  sessionId: string;
  currentDir: string;
  deepMode: boolean;
  setDeepMode: (on: boolean) => void;
  pythonSetup: SetupProgress | null;
  onToast: (text: string) => void;
}

export function ChatInput(props: ChatInputProps) {
  const { t } = useLanguage();
  const { pythonSetup: setup, currentDir } = props;
  const toggleDeep = () => {
    const on = !props.deepMode;
    props.setDeepMode(on);
    props.onToast(t(on ? 'ai.deepModeOn' : 'ai.deepModeOff'));
  };
  return (
    <div className="ai-input-area">
      {setup && (
        <div className="ai-setup" data-testid="python-setup">
          <div>{setup.message}</div>
          {setup.status === 'error' ? (
            <div className="ai-setup-error">{t('ai.pythonSetup.error')}</div>
          ) : (
            <div className="ai-setup-bar">
              <div
                className="ai-setup-fill"
                style={{ width: `${Math.round(setup.progress * 100)}%`, background: setup.status === 'done' ? '#16a34a' : 'var(--color-accent, #2563eb)' }}
              />
            </div>
          )}
        </div>
      )}
      {currentDir ? (
        <div className="ai-workspace" title={currentDir}>
          {t('ai.currentWorkspace', { dir: folderName(currentDir) })}
        </div>
      ) : (
        <div className="ai-workspace">{t('ai.noWorkspace')}</div>
      )}
      <div className="ai-input-row">
        <button type="button" className={`ai-deep${props.deepMode ? ' active' : ''}`} title={t('ai.deepMode')} aria-pressed={props.deepMode} onClick={toggleDeep}>
          <DeepIcon />
        </button>
        <textarea
          className="ai-input"
          rows={1}
          value={props.input}
          disabled={!props.hasConfig}
          placeholder={props.hasConfig ? t('ai.inputPlaceholder') : t('ai.configFirst')}
          onChange={(e) => props.setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              props.onSend();
            }
          }}
        />
        {props.streaming ? (
          <button type="button" className="ai-stop" title={t('ai.stopGeneration')} aria-label={t('ai.stopGeneration')} onClick={() => void aiCancelChat(props.sessionId).catch(() => {})}>
            <StopIcon />
          </button>
        ) : (
          <button
            type="button"
            className="ai-send"
            title={t('ai.sendMsg')}
            aria-label={t('ai.sendMsg')}
            disabled={props.input.trim() === '' || !props.hasConfig}
            onClick={props.onSend}
          >
            <SendIcon />
          </button>
        )}
      </div>
    </div>
  );
}
