import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';

vi.mock('../../shell/settingsStore', () => ({ readSettings: vi.fn(), updateSettings: vi.fn() }));

import { readSettings, updateSettings } from '../../shell/settingsStore';
import { flush, mount } from '../../ui/testRender';
import { ThemeProvider, useTheme, type ThemeContextValue } from './ThemeProvider';
import { THEME_STORAGE_KEY, storedTheme } from './themes';

let theme: ThemeContextValue;
function Probe() {
  theme = useTheme();
  return null;
}

const rootTheme = () => document.documentElement.getAttribute('data-theme');

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
  vi.mocked(readSettings).mockReset().mockResolvedValue({});
  vi.mocked(updateSettings).mockReset().mockResolvedValue(null);
});

describe('stored theme', () => {
  it.each([
    [null, 'github'],
    ['minimal', 'minimal'],
    ['dark', 'dark'],
    ['solarized', 'github'],
    ['DARK', 'github'],
  ])('%s counts as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    expect(storedTheme()).toBe(expected);
  });
});

describe('ThemeProvider', () => {
  it('takes the settings theme at start and writes no theme back by itself', async () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'minimal');
    const settings = deferred<Record<string, unknown>>();
    vi.mocked(readSettings).mockReturnValue(settings.promise);
    const view = mount(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    expect(theme.themeId).toBe('minimal');
    expect(rootTheme()).toBe('');
    expect(updateSettings).not.toHaveBeenCalled();
    settings.resolve({ theme: 'dark', language: 'zh' });
    await flush();
    expect(theme.themeId).toBe('dark');
    expect(rootTheme()).toBe('dark');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('dark');
    // Another window may choose a theme after this one read it: a start that
    // wrote its own back would undo that choice.
    expect(updateSettings).not.toHaveBeenCalled();
    view.unmount();
  });

  it('applies a choice at once and stores it in both places', async () => {
    const view = mount(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    await flush();
    act(() => theme.setThemeId('dark'));
    expect(rootTheme()).toBe('dark');
    expect(theme.isDark).toBe(true);
    act(() => theme.setThemeId('minimal'));
    expect(rootTheme()).toBe('');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('minimal');
    expect(vi.mocked(updateSettings).mock.calls.at(-1)).toEqual([{ theme: 'minimal' }]);
    view.unmount();
  });

  it('keeps a choice made before settings.json answers, and survives failing storage', async () => {
    const settings = deferred<Record<string, unknown>>();
    vi.mocked(readSettings).mockReturnValue(settings.promise);
    vi.mocked(updateSettings).mockRejectedValue('Failed to save settings: disk full');
    const view = mount(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    act(() => theme.setThemeId('dark'));
    settings.resolve({ theme: 'minimal' });
    await flush();
    expect(theme.themeId).toBe('dark');
    expect(vi.mocked(updateSettings).mock.calls).toEqual([[{ theme: 'dark' }]]);
    view.unmount();
  });
});
