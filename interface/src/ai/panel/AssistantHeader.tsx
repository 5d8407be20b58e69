import { useCallback, useRef, useState, type ReactNode } from 'react';
import { aiChangeConfig } from '../../shell/commands';
import { configChanges } from '../configChanges';
import { useLanguage } from '../../shell/i18n';
import { menuButtonAttributes } from '../../ui/menuButton';
import { holderOf, useDismiss } from '../../ui/useDismiss';
import { useMenuKeys } from '../../ui/useMenuKeys';
import type { AiConfig } from '../../shell/types';
import { BASE_PROMPT_PRESETS, effectiveBasePrompt } from '../basePrompts';
import { PROVIDER_PRESETS } from '../providerPresets';
import { GearIcon } from '../../workspace/toolbar/icons';
import { presetAvailable, switchedConfig } from './conversation';
import { ClearIcon, CloseIcon, CopyIcon, HistoryIcon, PlusIcon } from './icons';

export interface AssistantHeaderProps {
  config: AiConfig | null;
  setConfig: (config: AiConfig) => void;
  skillName: string;
  memoryCount: number;
  hasMessages: boolean;
  onCopy: () => void;
  onNewChat: () => void;
  onHistory: () => void;
  onSettings: () => void;
  onClose: () => void;
}

function ModelSwitcher({ config, setConfig }: { config: AiConfig; setConfig: (config: AiConfig) => void }) {
  const { t } = useLanguage();
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  // Escape, a press outside or a window shortcut closes it; its button toggles it itself.
  useDismiss(menu, close, open, holderOf);
  const menuKeys = useMenuKeys(menu, true, open);
  const presets = PROVIDER_PRESETS.filter((p) => p.model);
  const known = presets.some((p) => p.model === config.model);
  const choose = (preset: { api_url: string; model: string }) => {
    const next = switchedConfig(config, preset);
    setConfig(next);
    setOpen(false);
    aiChangeConfig(configChanges(config, next)).then(setConfig, () => {});
  };
  return (
    <div className="ai-model">
      <button type="button" className="ai-model-button" {...menuButtonAttributes(open, `${t('ai.switchModel')}: ${config.model}`)} onClick={() => setOpen((o) => !o)}>
        <span className="ai-model-name">{config.model}</span>
        <span aria-hidden>▾</span>
      </button>
      {open && (
        <div ref={menu} className="ai-model-menu" role="menu" onKeyDown={menuKeys}>
          {presets.map((preset) => {
            const available = presetAvailable(config, preset.api_url);
            const current = preset.model === config.model && preset.api_url === config.api_url;
            return (
              <button
                key={`${preset.label}-${preset.model}`}
                type="button"
                role="menuitem"
                className={`ai-model-item${current ? ' current' : ''}`}
                style={available ? undefined : { opacity: 0.4 }}
                title={available ? undefined : t('ai.keyNotConfigured')}
                aria-disabled={!available}
                onClick={() => available && choose(preset)}
              >
                {preset.label} <span className="ai-model-id">{preset.model}</span>
                {!available && ' 🔒'}
              </button>
            );
          })}
          {!known && (
            <button type="button" role="menuitem" className="ai-model-item current" onClick={() => setOpen(false)}>
              {config.model}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function AssistantHeader(props: AssistantHeaderProps) {
  const { t, tn, lang } = useLanguage();
  const { config } = props;
  const basePrompt = config ? effectiveBasePrompt(config.base_prompt) : '';
  const preset = BASE_PROMPT_PRESETS.find((p) => p.prompt === basePrompt);
  const badge = preset ? (lang === 'zh' ? preset.label_zh : preset.label) : t('aiConfig.custom');
  return (
    <div className="ai-header">
      <div className="ai-header-info">
        <span className="ai-title">{t('ai.title')}</span>
        {config && <ModelSwitcher config={config} setConfig={props.setConfig} />}
        {config && (
          <span className="ai-badge" title={badge}>
            {badge}
          </span>
        )}
        <span className="ai-mode-badge" title={`Active Skill: ${props.skillName}`}>
          {props.skillName}
        </span>
        {props.memoryCount > 0 && (
          <span className="ai-memories" title={tn('ai.memories', props.memoryCount)}>
            {tn('ai.memories', props.memoryCount)}
          </span>
        )}
      </div>
      {props.hasMessages && (
        <>
          <HeaderButton label={t('ai.copyChat')} icon={<CopyIcon />} onClick={props.onCopy} />
          <HeaderButton label={t('ai.newChat')} icon={<PlusIcon />} onClick={props.onNewChat} />
        </>
      )}
      <HeaderButton label={t('ai.chatHistory')} icon={<HistoryIcon />} onClick={props.onHistory} />
      <HeaderButton label={t('ai.clearChat')} icon={<ClearIcon />} onClick={props.onNewChat} />
      <HeaderButton label={t('ai.modelSettings')} icon={<GearIcon />} onClick={props.onSettings} />
      <HeaderButton label={t('ai.close')} icon={<CloseIcon />} onClick={props.onClose} />
    </div>
  );
}

function HeaderButton({ label, icon, onClick }: { label: string; icon: ReactNode; onClick: () => void }) {
  return (
    <button type="button" className="ai-header-btn" title={label} aria-label={label} onClick={onClick}>
      {icon}
    </button>
  );
}
