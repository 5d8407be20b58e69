import { useState, type CSSProperties, type ReactNode } from 'react';
import { aiSaveConfig, aiTestConnection, aiTestSearch } from '../shell/commands';
import { useLanguage } from '../shell/i18n';
import type { AiConfig } from '../shell/types';
import { DialogFrame, rejectionText } from '../workspace/ui';
import { BASE_PROMPT_PRESETS, DEFAULT_BASE_PROMPT, effectiveBasePrompt } from './basePrompts';
import { MaskedKeyInput } from './MaskedKeyInput';
import { PROVIDER_PRESETS, SEARCH_PROVIDERS } from './providerPresets';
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

const label: CSSProperties = { display: 'block', fontSize: 12, fontWeight: 500, marginBottom: 6, color: 'var(--text-2)' };
const hint: CSSProperties = { fontSize: 11, color: 'var(--text-3)', fontWeight: 400, marginLeft: 6 };

function Field({ title, extra, children }: { title: ReactNode; extra?: ReactNode; children: ReactNode }) {
  return (
    <label style={{ display: 'block' }}>
      <span style={label}>
        {title}
        {extra && <span style={hint}>{extra}</span>}
      </span>
      {children}
    </label>
  );
}

interface NumberFieldProps {
  title: string;
  step: number;
  min: number;
  max: number;
  text: string;
  onText: (text: string) => void;
}

/** The limits only guide the field's own stepping: typed values are kept as typed. */
function NumberField({ title, step, min, max, text, onText }: NumberFieldProps) {
  return (
    <div style={{ flex: 1 }}>
      <Field title={title}>
        <input
          className="new-file-input"
          type="number"
          step={step}
          min={min}
          max={max}
          value={text}
          onChange={(event) => onText(event.target.value)}
        />
      </Field>
    </div>
  );
}

/** The assistant's settings: chat service, prompts and web search, each testable before saving. */
export function AiConfigDialog({ config, onSave, onClose, onToast }: AiConfigDialogProps) {
  const { t, lang } = useLanguage();
  const [url, setUrl] = useState(config?.api_url || PROVIDER_PRESETS[0].api_url);
  const [key, setKey] = useState(config?.api_key ?? '');
  const [model, setModel] = useState(config?.model || PROVIDER_PRESETS[0].model);
  const [temperatureText, setTemperatureText] = useState(String(config?.temperature ?? 0.7));
  const [maxTokensText, setMaxTokensText] = useState(String(config?.max_tokens ?? 4096));
  const [rolePrompt, setRolePrompt] = useState(config?.system_prompt ?? '');
  const [basePrompt, setBasePrompt] = useState(config?.base_prompt ?? '');
  const [searchKey, setSearchKey] = useState(config?.search_api_key ?? '');
  const [searchProvider, setSearchProvider] = useState(config?.search_provider || 'duckduckgo');
  const [remembered, setRemembered] = useState<Record<string, string>>({ ...(config?.provider_keys ?? {}) });
  const [busy, setBusy] = useState(false);
  const [tab, setTab] = useState<Tab>('model');

  const openedKeys = config?.provider_keys ?? {};
  const keyKnown = (presetUrl: string) =>
    Boolean(remembered[presetUrl]) || Boolean(openedKeys[presetUrl]) || (presetUrl === url && key !== '');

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

  const choosePreset = (preset: (typeof PROVIDER_PRESETS)[number]) => {
    const next = url && key ? { ...remembered, [url]: key } : remembered;
    setRemembered(next);
    setUrl(preset.api_url);
    setModel(preset.model);
    setKey(next[preset.api_url] || openedKeys[preset.api_url] || '');
  };

  const runTest = async (call: () => Promise<string>) => {
    setBusy(true);
    try {
      onToast(await call());
    } catch (error) {
      onToast(rejectionText(error, t('aiConfig.connFailed')));
    } finally {
      setBusy(false);
    }
  };

  const testConnection = () => {
    if (!url || !key) {
      onToast(t('aiConfig.fillRequired'));
      return;
    }
    void runTest(() => aiTestConnection(record(remembered)));
  };

  const testSearch = () => {
    const keyless = searchProvider === 'duckduckgo';
    if (!keyless && !searchKey) {
      onToast(t('aiConfig.fillRequired'));
      return;
    }
    void runTest(() => aiTestSearch(searchProvider, keyless ? '' : searchKey));
  };

  const save = async () => {
    if (!url || !model) {
      onToast(t('aiConfig.fillAll'));
      return;
    }
    const providerKeys = { ...remembered };
    if (key) providerKeys[url] = key;
    else delete providerKeys[url];
    const saved = record(providerKeys);
    try {
      await aiSaveConfig(saved);
    } catch (error) {
      onToast(rejectionText(error, t('aiConfig.saveFailed')));
      return;
    }
    onSave(saved);
    onToast(t('aiConfig.saved'));
    onClose();
  };

  const effective = effectiveBasePrompt(basePrompt);
  const chosenSearch = SEARCH_PROVIDERS.find((p) => p.id === searchProvider);
  const testButton = (onClick: () => void) => (
    <button type="button" className="git-btn" disabled={busy} onClick={onClick}>
      {busy ? t('aiConfig.testing') : t('aiConfig.test')}
    </button>
  );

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
          <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, marginBottom: 14 }}>
            {PROVIDER_PRESETS.map((preset) => {
              const active = preset.api_url === url;
              return (
                <button
                  key={preset.label}
                  type="button"
                  data-preset={preset.label}
                  aria-pressed={active}
                  onClick={() => choosePreset(preset)}
                  className="git-btn"
                  style={{
                    fontSize: 11,
                    padding: '4px 10px',
                    background: active ? 'var(--accent-subtle)' : undefined,
                    color: active ? 'var(--accent)' : undefined,
                  }}
                >
                  {preset.label === 'Custom' ? t('aiConfig.custom') : preset.label}
                  {preset.api_url !== '' && keyKnown(preset.api_url) && (
                    <span className="known-key" style={{ color: 'var(--accent)', marginLeft: 4, fontSize: 8 }}>
                      ●
                    </span>
                  )}
                </button>
              );
            })}
          </div>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
            <Field title={t('aiConfig.apiUrl')}>
              <input
                className="new-file-input"
                value={url}
                placeholder="https://api.example.com/v1"
                onChange={(event) => setUrl(event.target.value)}
              />
            </Field>
            <Field title={t('aiConfig.apiKey')}>
              <MaskedKeyInput value={key} onChange={setKey} placeholder="sk-..." />
            </Field>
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
        <div style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
          <div>
            <span style={label}>
              {t('aiConfig.basePrompt')}
              <span style={hint}>{t('aiConfig.basePromptHint')}</span>
            </span>
            <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, marginBottom: 8 }}>
              {BASE_PROMPT_PRESETS.map((preset) => {
                const active = preset.prompt === effective;
                return (
                  <button
                    key={preset.id}
                    type="button"
                    data-prompt={preset.id}
                    aria-pressed={active}
                    className="git-btn"
                    onClick={() => setBasePrompt(preset.prompt === DEFAULT_BASE_PROMPT ? '' : preset.prompt)}
                    style={{
                      fontSize: 10,
                      padding: '3px 8px',
                      background: active ? 'var(--accent-subtle)' : undefined,
                      color: active ? 'var(--accent)' : undefined,
                    }}
                  >
                    {lang === 'zh' ? preset.label_zh : preset.label}
                  </button>
                );
              })}
            </div>
            <textarea
              className="new-file-input"
              aria-label={t('aiConfig.basePrompt')}
              rows={8}
              value={effective}
              onChange={(event) => setBasePrompt(event.target.value === DEFAULT_BASE_PROMPT ? '' : event.target.value)}
              style={{
                width: '100%',
                minHeight: 120,
                resize: 'vertical',
                fontFamily: '"JetBrains Mono", monospace',
                fontSize: 11,
                lineHeight: 1.5,
                boxSizing: 'border-box',
              }}
            />
          </div>
          <Field title={t('aiConfig.systemPrompt')} extra={t('aiConfig.systemPromptHint')}>
            <textarea
              className="new-file-input"
              rows={3}
              value={rolePrompt}
              placeholder={t('aiConfig.systemPromptPlaceholder')}
              onChange={(event) => setRolePrompt(event.target.value)}
              style={{ width: '100%', minHeight: 60, resize: 'vertical', boxSizing: 'border-box' }}
            />
          </Field>
        </div>
      )}

      {tab === 'search' && (
        <div>
          <div style={{ ...label, marginBottom: 10 }}>{t('aiConfig.searchProvider')}</div>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
            {SEARCH_PROVIDERS.map((choice) => {
              const chosen = choice.id === searchProvider;
              return (
                <label
                  key={choice.id}
                  data-search={choice.id}
                  style={{
                    display: 'flex',
                    alignItems: 'flex-start',
                    gap: 10,
                    padding: '10px 12px',
                    borderRadius: 8,
                    cursor: 'pointer',
                    border: chosen ? '1px solid var(--accent)' : '1px solid var(--border-s)',
                    background: chosen ? 'var(--accent-subtle)' : 'transparent',
                  }}
                >
                  <input
                    type="radio"
                    name="search-provider"
                    checked={chosen}
                    onChange={() => setSearchProvider(choice.id)}
                  />
                  <span>
                    <span style={{ display: 'block', fontSize: 12, fontWeight: 500 }}>{choice.label}</span>
                    <span style={{ display: 'block', fontSize: 11, color: 'var(--text-3)' }}>
                      {lang === 'zh' ? choice.description.zh : choice.description.en}
                    </span>
                  </span>
                </label>
              );
            })}
          </div>
          {searchProvider !== 'duckduckgo' && (
            <div style={{ marginTop: 12 }}>
              <Field title="API Key">
                <MaskedKeyInput
                  value={searchKey}
                  onChange={setSearchKey}
                  placeholder={chosenSearch?.keyPlaceholder ?? 'API Key'}
                />
              </Field>
            </div>
          )}
        </div>
      )}

      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 20 }}>
        {tab === 'model' && testButton(testConnection)}
        {tab === 'search' && testButton(testSearch)}
        <button type="button" className="git-btn git-btn-primary" onClick={() => void save()}>
          {t('aiConfig.save')}
        </button>
      </div>
    </DialogFrame>
  );
}
