// Holds the current theme id for the whole interface and keeps the page and
// both stores in step with it.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { applyTheme, isDarkTheme, settingsTheme, storedTheme, type ThemeId } from './themes';

export interface ThemeContextValue {
  themeId: ThemeId;
  isDark: boolean;
  setThemeId: (id: ThemeId) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [themeId, setThemeState] = useState<ThemeId>(storedTheme);
  // A choice made before settings.json answers wins over the stored one. Only
  // a choice is written to settings.json: a window's start never writes its
  // own page's theme over the one another window chose since.
  const chosen = useRef(false);

  useEffect(() => {
    let live = true;
    void settingsTheme().then((theme) => {
      if (live && theme && !chosen.current) setThemeState(theme);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    void applyTheme(themeId, chosen.current ? 'store-in-settings' : 'page-only');
  }, [themeId]);

  const setThemeId = useCallback((id: ThemeId) => {
    chosen.current = true;
    setThemeState(id);
  }, []);

  const value = useMemo(() => ({ themeId, isDark: isDarkTheme(themeId), setThemeId }), [themeId, setThemeId]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used inside ThemeProvider');
  return value;
}
