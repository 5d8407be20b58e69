// The three document themes and how the chosen one is applied and stored.
import { readSettings, updateSettings } from '../../shell/settingsStore';
import { readStored, writeStored } from '../../shell/storage';

export type ThemeId = 'github' | 'minimal' | 'dark';

export interface ThemeInfo {
  id: ThemeId;
  /** String-table key of the theme's name. */
  nameKey: string;
  dark: boolean;
}

export const THEMES: readonly ThemeInfo[] = [
  { id: 'github', nameKey: 'theme.github', dark: false },
  { id: 'minimal', nameKey: 'theme.minimal', dark: false },
  { id: 'dark', nameKey: 'theme.dark', dark: true },
];

export const DEFAULT_THEME: ThemeId = 'github';
export const THEME_STORAGE_KEY = 'velsor-theme';

export function isThemeId(value: unknown): value is ThemeId {
  return THEMES.some((theme) => theme.id === value);
}

export function isDarkTheme(id: ThemeId): boolean {
  return THEMES.find((theme) => theme.id === id)?.dark ?? false;
}

/** The theme of the first paint: the stored id, or the default when it is missing or not a theme. */
export function storedTheme(): ThemeId {
  const value = readStored(THEME_STORAGE_KEY);
  return isThemeId(value) ? value : DEFAULT_THEME;
}

/** The theme named in settings.json, if it names one. */
export async function settingsTheme(): Promise<ThemeId | undefined> {
  try {
    const { theme } = await readSettings();
    return isThemeId(theme) ? theme : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Applies a theme to the page and stores it under "velsor-theme" and (unless
 * `page-only`) in settings.json; storage failures are ignored.
 */
export function applyTheme(id: ThemeId, scope: 'store-in-settings' | 'page-only' = 'store-in-settings'): Promise<void> {
  document.documentElement.setAttribute('data-theme', isDarkTheme(id) ? 'dark' : '');
  // storage may be unavailable; the settings file still carries the theme
  writeStored(THEME_STORAGE_KEY, id);
  if (scope === 'page-only') return Promise.resolve();
  return updateSettings({ theme: id }).then(
    () => undefined,
    () => undefined,
  );
}
