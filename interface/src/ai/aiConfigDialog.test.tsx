import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({
  aiChangeConfig: vi.fn(),
  aiTestConnection: vi.fn(),
  aiTestSearch: vi.fn(),
}));
vi.mock('../shell/commands', () => native);

import type { AiConfig } from '../shell/types';
import { click, flush, mount, typeInto } from '../ui/testRender';
import { AiConfigDialog } from './AiConfigDialog';
import { BASE_PROMPT_PRESETS, DEFAULT_BASE_PROMPT } from './basePrompts';
import { MaskedKeyInput } from './MaskedKeyInput';
import { PROVIDER_PRESETS } from './providerPresets';

const [openAi, deepSeek] = PROVIDER_PRESETS;

function open(config: AiConfig | null) {
  const props = { config, onSave: vi.fn(), onClose: vi.fn(), onToast: vi.fn() };
  const view = mount(<AiConfigDialog {...props} />);
  const c = view.container.ownerDocument;
  const inputs = () => Array.from(c.querySelectorAll<HTMLInputElement>('[data-testid="ai-config-dialog"] input'));
  const button = (text: string) =>
    Array.from(c.querySelectorAll<HTMLButtonElement>('button')).find((b) => b.textContent === text) ?? null;
  return {
    props,
    view,
    // Model tab: URL, key, model, temperature, max tokens.
    fields: () => inputs(),
    preset: (label: string) => c.querySelector<HTMLButtonElement>(`[data-preset="${label}"]`)!,
    tab: (key: string) => click(button(key)),
    button,
    save: () => click(button('aiConfig.save')),
    lastToast: () => props.onToast.mock.calls.at(-1)?.[0],
  };
}

const stored: AiConfig = {
  api_url: deepSeek.api_url,
  api_key: 'sk-deep',
  model: 'deepseek-chat',
  temperature: 0,
  max_tokens: 2048,
  system_prompt: 'role',
  base_prompt: '',
  search_api_key: 'search-key',
  search_provider: 'brave',
  provider_keys: { [deepSeek.api_url]: 'sk-deep', [openAi.api_url]: 'sk-open' },
};

beforeEach(() => {
  vi.clearAllMocks();
  document.body.innerHTML = '';
  // The record as saved: the change applied to what the file holds.
  native.aiChangeConfig.mockImplementation(async (change: Partial<AiConfig>) => ({ ...stored, ...change }));
  native.aiTestConnection.mockResolvedValue('Connection successful (m)');
  native.aiTestSearch.mockResolvedValue('Search OK (DuckDuckGo)');
});

describe('AiConfigDialog', () => {
  it('opens without a record on the first preset and the defaults, and keeps a stored temperature of 0', async () => {
    const d = open(null);
    const [url, key, model, temperature, maxTokens] = d.fields();
    expect([url.value, key.value, model.value, temperature.value, maxTokens.value]).toEqual([
      openAi.api_url,
      '',
      'gpt-4o',
      '0.7',
      '4096',
    ]);
    expect(d.preset('OpenAI').getAttribute('aria-pressed')).toBe('true');
    d.save();
    await flush();
    // Nothing was read: every field is sent.
    expect(native.aiChangeConfig.mock.calls[0][0]).toStrictEqual({
      api_url: openAi.api_url,
      api_key: '',
      model: 'gpt-4o',
      temperature: 0.7,
      max_tokens: 4096,
      system_prompt: '',
      base_prompt: '',
      search_api_key: '',
      search_provider: 'duckduckgo',
    });
    d.view.unmount();

    const zero = open(stored);
    expect(zero.fields()[3].value).toBe('0');
  });

  it('remembers keys per preset, marks the known ones and restores them on return', () => {
    const d = open({ ...stored, api_url: 'https://mine.test/v1', api_key: 'sk-mine', provider_keys: {} });
    expect(d.preset('OpenAI').querySelector('.known-key')).toBeNull();
    click(d.preset('DeepSeek'));
    expect(d.fields()[1].value).toBe('');
    typeInto(d.fields()[1], 'sk-typed');
    expect(d.preset('DeepSeek').querySelector('.known-key')).not.toBeNull();
    click(d.preset('OpenAI'));
    click(d.preset('DeepSeek'));
    expect(d.fields()[1].value).toBe('sk-typed');
    click(d.preset('DeepSeek'));
    expect(d.fields()[1].value).toBe('sk-typed');

    click(d.preset('Custom'));
    expect([d.fields()[0].value, d.fields()[2].value, d.fields()[1].value]).toEqual(['', '', '']);
    d.save();
    expect(d.lastToast()).toBe('aiConfig.fillAll');
    expect(native.aiChangeConfig).not.toHaveBeenCalled();
  });

  it('tests the connection with the fields as they stand and shares one busy state with the search test', async () => {
    let finish: (text: string) => void = () => {};
    native.aiTestConnection.mockReturnValue(new Promise<string>((resolve) => (finish = resolve)));
    const d = open(stored);
    typeInto(d.fields()[2], '');
    typeInto(d.fields()[4], '');
    click(d.button('aiConfig.test'));
    expect(native.aiTestConnection).toHaveBeenCalledWith({
      ...stored,
      model: '',
      max_tokens: 4096,
      provider_keys: stored.provider_keys,
    });
    expect(d.button('aiConfig.testing')!.disabled).toBe(true);
    d.tab('aiConfig.searchSection');
    expect(d.button('aiConfig.testing')!.disabled).toBe(true);
    expect(d.button('aiConfig.save')!.disabled).toBe(false);
    finish('Connection successful ()');
    await flush();
    expect(d.lastToast()).toBe('Connection successful ()');
    expect(d.button('aiConfig.test')!.disabled).toBe(false);

    d.tab('aiConfig.modelSection');
    native.aiTestConnection.mockRejectedValueOnce('Request failed (401 Unauthorized): nope');
    click(d.button('aiConfig.test'));
    await flush();
    expect(d.lastToast()).toBe('Request failed (401 Unauthorized): nope');
    native.aiTestConnection.mockRejectedValueOnce(new Error('not a text'));
    click(d.button('aiConfig.test'));
    await flush();
    expect(d.lastToast()).toBe('aiConfig.connFailed');

    typeInto(d.fields()[1], '');
    click(d.button('aiConfig.test'));
    expect(d.lastToast()).toBe('aiConfig.fillRequired');
    expect(native.aiTestConnection).toHaveBeenCalledTimes(3);
  });

  it('saves only what changed: the current key by its service, or its removal when the key is empty, and stays open on a rejection', async () => {
    const d = open({ ...stored, provider_keys: { [openAi.api_url]: 'sk-open' } });
    typeInto(d.fields()[3], '5');
    d.save();
    await flush();
    // Another window may have saved the model or other keys since: they are not sent back.
    expect(native.aiChangeConfig.mock.calls[0][0]).toStrictEqual({ temperature: 5, provider_keys: { [deepSeek.api_url]: 'sk-deep' } });
    expect(d.props.onSave).toHaveBeenCalledWith({ ...stored, temperature: 5, provider_keys: { [deepSeek.api_url]: 'sk-deep' } });
    expect(d.props.onToast.mock.calls.map((c) => c[0])).toEqual(['aiConfig.saved']);
    expect(d.props.onClose).toHaveBeenCalledTimes(1);
    d.view.unmount();

    const again = open(stored);
    typeInto(again.fields()[1], '');
    typeInto(again.fields()[4], '-5');
    native.aiChangeConfig.mockRejectedValueOnce('Failed to save config: invalid value');
    again.save();
    await flush();
    expect(native.aiChangeConfig.mock.calls[1][0]).toStrictEqual({ api_key: '', max_tokens: -5, provider_keys: { [deepSeek.api_url]: null } });
    expect(again.lastToast()).toMatch(/^Failed to save config/);
    expect(again.props.onClose).not.toHaveBeenCalled();
    expect(again.fields()[4].value).toBe('-5');
  });

  it('says a stored key could not be read, for its service only and until a key is typed, and says nothing for keys read fine', () => {
    const why = 'The keyring did not answer within 25 s';
    const alerts = () => Array.from(document.querySelectorAll('[data-testid="key-unreadable"]')).map((a) => a.textContent);
    const d = open({
      ...stored,
      api_key: '',
      search_api_key: '',
      provider_keys: { [deepSeek.api_url]: '', [openAi.api_url]: 'sk-open' },
      unreadable_keys: { api_key: why, search_api_key: why, provider_keys: { [deepSeek.api_url]: why } },
    });
    expect(alerts()).toEqual(['aiConfig.keyUnreadable']);
    // Another service's key was read: no word while it is chosen.
    click(d.preset(openAi.label));
    expect(alerts()).toEqual([]);
    click(d.preset(deepSeek.label));
    expect(alerts()).toHaveLength(1);
    typeInto(d.fields()[1], 'sk-anew');
    expect(alerts()).toEqual([]);
    d.tab('aiConfig.searchSection');
    expect(alerts()).toHaveLength(1);
    d.view.unmount();

    const fine = open(stored);
    expect(alerts()).toEqual([]);
    fine.tab('aiConfig.searchSection');
    expect(alerts()).toEqual([]);
  });

  it('stores the empty base prompt for the default text and highlights its preset', async () => {
    const d = open({ ...stored, base_prompt: BASE_PROMPT_PRESETS[4].prompt });
    d.tab('aiConfig.sharedSection');
    const doc = d.view.container.ownerDocument;
    const area = () => doc.querySelector<HTMLTextAreaElement>('textarea')!;
    const pressed = () => doc.querySelector('[data-prompt][aria-pressed="true"]')!.getAttribute('data-prompt');
    expect(pressed()).toBe('minimal');
    typeInto(area(), DEFAULT_BASE_PROMPT);
    expect(pressed()).toBe('default');
    click(doc.querySelector('[data-prompt="coder"]'));
    expect(area().value).toBe(BASE_PROMPT_PRESETS[3].prompt);
    click(doc.querySelector('[data-prompt="default"]'));
    d.save();
    await flush();
    expect(native.aiChangeConfig.mock.calls[0][0].base_prompt).toBe('');
  });

  it('searches DuckDuckGo without a key yet leaves the stored search key as it is', async () => {
    const d = open(stored);
    d.tab('aiConfig.searchSection');
    const doc = d.view.container.ownerDocument;
    expect(doc.querySelectorAll('input[type="password"]').length).toBe(1);
    click(doc.querySelector('[data-search="duckduckgo"] input'));
    expect(doc.querySelectorAll('input[type="password"]').length).toBe(0);
    click(d.button('aiConfig.test'));
    await flush();
    expect(native.aiTestSearch).toHaveBeenCalledWith('duckduckgo', '');
    d.save();
    await flush();
    expect(native.aiChangeConfig.mock.calls[0][0]).toStrictEqual({ search_provider: 'duckduckgo' });
    d.view.unmount();

    const keyless = open({ ...stored, search_api_key: '' });
    keyless.tab('aiConfig.searchSection');
    click(keyless.button('aiConfig.test'));
    expect(keyless.lastToast()).toBe('aiConfig.fillRequired');
    expect(native.aiTestSearch).toHaveBeenCalledTimes(1);
  });

  it('closes from the close button and on Escape, as any dialog does, and from no other key', () => {
    const d = open(stored);
    const doc = d.view.container.ownerDocument;
    const press = (key: string) =>
      doc.querySelector('[data-testid="ai-config-dialog"]')!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    press('Enter');
    press('x');
    expect(d.props.onClose).not.toHaveBeenCalled();
    press('Escape');
    expect(d.props.onClose).toHaveBeenCalledTimes(1);
    click(doc.querySelector('[aria-label="ai.close"]'));
    expect(d.props.onClose).toHaveBeenCalledTimes(2);
  });
});

describe('MaskedKeyInput', () => {
  it('shows its toggle only with a value, and each switches between Show and Hide', () => {
    let value = '';
    const view = mount(<MaskedKeyInput value={value} onChange={(v) => (value = v)} />);
    const input = () => view.container.querySelector('input')!;
    expect(view.container.querySelector('button')).toBeNull();
    view.rerender(<MaskedKeyInput value="sk" onChange={() => {}} />);
    expect(input().type).toBe('password');
    click(view.container.querySelector('[aria-label="Show"]'));
    expect(input().type).toBe('text');
    click(view.container.querySelector('[aria-label="Hide"]'));
    expect(input().type).toBe('password');
  });
});

describe('base prompts', () => {
  it('the default has six sections in 28 lines and 2,903 characters, opening with the fixed line', () => {
    expect(DEFAULT_BASE_PROMPT.length).toBe(2903);
    expect(DEFAULT_BASE_PROMPT.split('\n')).toHaveLength(28);
    expect(DEFAULT_BASE_PROMPT.split('\n\n')).toHaveLength(6);
    expect(DEFAULT_BASE_PROMPT.endsWith('\n')).toBe(false);
    expect(DEFAULT_BASE_PROMPT.split('\n')[0]).toBe(
      'You are Velsor AI assistant. Current working directory: {currentDir}. You can use tools to read files, list directories, search files, fetch web pages, write files, and open files for the user.',
    );
    expect(BASE_PROMPT_PRESETS.map((p) => [p.id, p.prompt.length])).toEqual([
      ['default', 2903],
      ['analyst', 762],
      ['researcher', 516],
      ['coder', 573],
      ['minimal', BASE_PROMPT_PRESETS[4].prompt.length],
    ]);
  });
});
