import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({ loadSettings: vi.fn(), saveSettings: vi.fn(), changeSettings: vi.fn() }));
vi.mock('../commands', () => native);

import { LanguageProvider, useLanguage, type LanguageContextValue } from './LanguageProvider';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let seen: LanguageContextValue;
let file: unknown;

function Probe() {
  seen = useLanguage();
  return <span data-testid="text">{seen.t('toast.saved')}</span>;
}

const text = () => container.querySelector('[data-testid="text"]')!.textContent;

async function mount(withProvider = true) {
  await act(async () => {
    root.render(withProvider ? <LanguageProvider><Probe /></LanguageProvider> : <Probe />);
  });
  // Let the start-up settings read settle.
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

beforeEach(() => {
  localStorage.clear();
  file = {};
  native.loadSettings.mockReset().mockImplementation(async () => structuredClone(file));
  native.saveSettings.mockReset();
  native.changeSettings.mockReset().mockImplementation(async (set: Record<string, unknown>) => {
    file = { ...(file as object), ...structuredClone(set) };
    return null;
  });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe('start-up language', () => {
  it.each([
    // [local storage, settings record, language shown, local storage afterwards]
    [null, {}, 'en', null],
    ['zh', { language: 'en' }, 'en', 'en'],
    [null, { language: 'zh' }, 'zh', 'zh'],
    ['zh', { language: 'fr' }, 'zh', 'zh'],
    ['zh', { language: 7 }, 'zh', 'zh'],
    ['zh', [1, 2], 'zh', 'zh'],
    // A stored code that is neither "zh" nor "en" counts as English.
    ['fr', {}, 'en', 'fr'],
    ['', {}, 'en', ''],
  ])('storage %j with settings %j shows %s', async (stored, settings, lang, storedAfter) => {
    if (stored !== null) localStorage.setItem('velsor-language', stored);
    file = settings;
    await mount();
    expect(seen.lang).toBe(lang);
    expect(text()).toBe(lang === 'zh' ? '已保存' : 'Saved');
    expect(localStorage.getItem('velsor-language')).toBe(storedAfter);
    expect(native.loadSettings).toHaveBeenCalledTimes(1);
    expect(native.changeSettings).not.toHaveBeenCalled();
  });

  it('paints the stored language first, then adopts the settings value', async () => {
    localStorage.setItem('velsor-language', 'zh');
    let answer!: (value: unknown) => void;
    native.loadSettings.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await act(async () => root.render(<LanguageProvider><Probe /></LanguageProvider>));
    expect(text()).toBe('已保存');
    await act(async () => answer({ language: 'en' }));
    expect(text()).toBe('Saved');
  });

  it('keeps the stored language when the settings read fails', async () => {
    localStorage.setItem('velsor-language', 'zh');
    native.loadSettings.mockRejectedValue('no answer');
    await mount();
    expect(seen.lang).toBe('zh');
  });

  it('lets a choice made during the start-up read win over its result', async () => {
    let answer!: (value: unknown) => void;
    native.loadSettings.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await act(async () => root.render(<LanguageProvider><Probe /></LanguageProvider>));
    await act(async () => seen.setLang('zh'));
    await act(async () => answer({ language: 'en' }));
    expect(seen.lang).toBe('zh');
  });
});

describe('setLang', () => {
  it('switches at once, stores the code and changes that key of the settings record', async () => {
    file = { theme: 'dark' };
    await mount();
    const before = seen.t;
    await act(async () => seen.setLang('zh'));
    expect(text()).toBe('已保存');
    expect(seen.t).not.toBe(before);
    expect(localStorage.getItem('velsor-language')).toBe('zh');
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(file).toStrictEqual({ theme: 'dark', language: 'zh' });
  });

  it('switches even when the native side fails, and shows nothing', async () => {
    await mount();
    native.changeSettings.mockRejectedValue('Failed to save settings: No space left on device (os error 28)');
    await act(async () => seen.setLang('zh'));
    expect(seen.lang).toBe('zh');
    expect(localStorage.getItem('velsor-language')).toBe('zh');
  });

  it('keeps the identity of t while the language stays', async () => {
    await mount();
    const before = seen.t;
    await act(async () => root.render(<LanguageProvider><Probe /></LanguageProvider>));
    expect(seen.t).toBe(before);
  });
});

describe('outside the provider', () => {
  it('returns keys unchanged in English and ignores setLang', async () => {
    await mount(false);
    expect(seen.lang).toBe('en');
    expect(seen.t('toast.saved')).toBe('toast.saved');
    seen.setLang('zh');
    expect(native.changeSettings).not.toHaveBeenCalled();
  });
});
