import { useState } from 'react';
import { aiChangeConfig, aiTestConnection, aiTestSearch } from '../shell/commands';
import { configChanges } from './configChanges';
import { useLanguage } from '../shell/i18n';
import type { AiConfig } from '../shell/types';
import { DialogFrame, rejectionText } from '../ui';
import { Field, NumberField, UnreadableKey } from './configFields';
import { MaskedKeyInput } from './MaskedKeyInput';
import { PromptFields } from './PromptFields';
import { ProviderChoice } from './ProviderChoice';
import { PROVIDER_PRESETS } from './providerPresets';
import { SearchChoice } from './SearchChoice';
import { useProviderKeys } from './useProviderKeys';
import { useServiceTest } from './useServiceTest';
import './aiConfigDialog.css';

export interface AiConfigDialogProps {
  config: AiConfig | null;
  onSave: (config: AiConfig) => void;
  onClose: () => void;
  onToast: (text: string) => void;
}

type Tab = 'model' | 'shared' | 'search';

/** The field's number, or 0 when its text does not start with one; never clamped. */
export function parseTemperature(text: string): number {
  const value = parseFloat(text);
  return Number.isNaN(value) ? 0 : value;
}

/** The field's integer, or 4096 when it gives none or 0; never clamped. */
export function parseMaxTokens(text: string): number {
  const value = parseInt(text, 10);
  return Number.isNaN(value) || value === 0 ? 4096 : value;
}

/** The assistant's settings: chat service, prompts and web search, each testable before saving. */
export function AiConfigDialog({ config, onSave, onClose, onToast }: AiConfigDialogProps) {
  const { t } = useLanguage();
  const service = useProviderKeys(
    config?.provider_keys,
    config?.api_url || PROVIDER_PRESETS[0].api_url,
    config?.api_key ?? '',
  );
  const { url, key } = service;
  const [model, setModel] = useState(config?.model || PROVIDER_PRESETS[0].model);
  const [temperatureText, setTemperatureText] = useState(String(config?.temperature ?? 0.7));
  const [maxTokensText, setMaxTokensText] = useState(String(config?.max_tokens ?? 4096));
  const [rolePrompt, setRolePrompt] = useState(config?.system_prompt ?? '');
  const [basePrompt, setBasePrompt] = useState(config?.base_prompt ?? '');
  const [searchKey, setSearchKey] = useState(config?.search_api_key ?? '');
  const [searchProvider, setSearchProvider] = useState(config?.search_provider || 'duckduckgo');
  const [tab, setTab] = useState<Tab>('model');
  const test = useServiceTest(onToast);
  // The store's words for the stored key of the service at `address` it could not give back.
  const unreadableKey = (address: string) =>
    address === config?.api_url ? config.unreadable_keys?.api_key : config?.unreadable_keys?.provider_keys?.[address];

  const record = (providerKeys: Record<string, string>): AiConfig => ({
    api_url: url,
    api_key: key,
    model,
    temperature: parseTemperature(temperatureText),
    max_tokens: parseMaxTokens(maxTokensText),
    system_prompt: rolePrompt,
    base_prompt: basePrompt,
    search_api_key: searchKey,
    search_provider: searchProvider,
    provider_keys: providerKeys,
  });

  const testConnection = () => {
    if (!url || !key) {
      onToast(t('aiConfig.fillRequired'));
      return;
    }
    void test.run(() => aiTestConnection(record(service.remembered)));
  };

  const testSearch = () => {
    const keyless = searchProvider === 'duckduckgo';
    if (!keyless && !searchKey) {
      onToast(t('aiConfig.fillRequired'));
      return;
    }
    void test.run(() => aiTestSearch(searchProvider, keyless ? '' : searchKey));
  };

  const save = async () => {
    if (!url || !model) {
      onToast(t('aiConfig.fillAll'));
      return;
    }
    // Only what was changed here: another window may have saved other fields since this dialog opened.
    let saved: AiConfig;
    try {
      saved = await aiChangeConfig(configChanges(config, record(service.forSave())));
    } catch (error) {
      onToast(rejectionText(error, t('aiConfig.saveFailed')));
      return;
    }
    onSave(saved);
    onToast(t('aiConfig.saved'));
    onClose();
  };

  return (
    <DialogFrame title={t('aiConfig.title')} onClose={onClose} minWidth={460} maxWidth={520} testId="ai-config-dialog" atRoot>
      <div role="tablist" style={{ display: 'flex', borderBottom: '1px solid var(--border)', marginBottom: 16 }}>
        {(
          [
            ['model', 'aiConfig.modelSection'],
            ['shared', 'aiConfig.sharedSection'],
            ['search', 'aiConfig.searchSection'],
          ] as const
        ).map(([id, text]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            style={{
              flex: 1,
              fontSize: 12,
              padding: '8px 0',
              border: 0,
              background: 'transparent',
              cursor: 'pointer',
              fontWeight: tab === id ? 600 : 400,
              color: tab === id ? 'var(--accent)' : 'var(--text-3)',
              borderBottom: tab === id ? '2px solid var(--accent)' : '2px solid transparent',
            }}
          >
            {t(text)}
          </button>
        ))}
      </div>

      {tab === 'model' && (
        <div>
          <ProviderChoice url={url} keyKnown={service.keyKnown} onChoose={(preset) => setModel(service.choose(preset))} />
          <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
            <Field title={t('aiConfig.apiUrl')}>
              <input
                className="new-file-input"
                value={url}
                placeholder="https://api.example.com/v1"
                onChange={(event) => service.setUrl(event.target.value)}
              />
            </Field>
            <Field title={t('aiConfig.apiKey')}>
              <MaskedKeyInput value={key} onChange={service.setKey} placeholder="sk-..." />
            </Field>
            <UnreadableKey reason={unreadableKey(url)} typed={key} />
            <Field title={t('aiConfig.modelName')}>
              <input
                className="new-file-input"
                value={model}
                placeholder="gpt-4o"
                onChange={(event) => setModel(event.target.value)}
              />
            </Field>
            <div style={{ display: 'flex', gap: 12 }}>
              <NumberField title="Temperature" step={0.1} min={0} max={2} text={temperatureText} onText={setTemperatureText} />
              <NumberField
                title={t('aiConfig.maxTokens')}
                step={256}
                min={256}
                max={128000}
                text={maxTokensText}
                onText={setMaxTokensText}
              />
            </div>
          </div>
        </div>
      )}

      {tab === 'shared' && (
        <PromptFields
          basePrompt={basePrompt}
          onBasePrompt={setBasePrompt}
          rolePrompt={rolePrompt}
          onRolePrompt={setRolePrompt}
        />
      )}

      {tab === 'search' && (
        <SearchChoice
          provider={searchProvider}
          onProvider={setSearchProvider}
          searchKey={searchKey}
          onSearchKey={setSearchKey}
          searchKeyUnreadable={config?.unreadable_keys?.search_api_key}
        />
      )}

      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 20 }}>
        {tab === 'model' && test.button(testConnection)}
        {tab === 'search' && test.button(testSearch)}
        <button type="button" className="git-btn git-btn-primary" onClick={() => void save()}>
          {t('aiConfig.save')}
        </button>
      </div>
    </DialogFrame>
  );
}
