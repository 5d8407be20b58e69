// The language context: the current language, its lookup `t` and `setLang`.
// The first paint uses the language kept in local storage; the settings record
// wins once it has been read.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { loadSettings } from '../commands';
import { updateSettings } from '../settingsStore';
import { readStored, writeStored } from '../storage';
import type { Lang } from './strings';
import { isLang, languageFromStored, translate, translateCount, type TranslateCountFn, type TranslateFn } from './translate';

export const LANGUAGE_STORAGE_KEY = 'velsor-language';

export interface LanguageContextValue {
  lang: Lang;
  setLang: (code: Lang) => void;
  t: TranslateFn;
  /** `t` for a text that counts something, in the count's plural form. */
  tn: TranslateCountFn;
}

const LanguageContext = createContext<LanguageContextValue>({
  lang: 'en',
  setLang: () => {},
  t: (key) => key,
  tn: (key) => key,
});

function readStoredLanguage(): Lang {
  return languageFromStored(readStored(LANGUAGE_STORAGE_KEY));
}

/** Storage may be unavailable; the settings record still carries the choice. */
function storeLanguage(code: Lang) {
  writeStored(LANGUAGE_STORAGE_KEY, code);
}

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [lang, setCurrent] = useState<Lang>(readStoredLanguage);
  const startupRead = useRef(false);
  // A choice the user makes while the start-up read is under way wins over it.
  const chosenByUser = useRef(false);

  useEffect(() => {
    if (startupRead.current) return;
    startupRead.current = true;
    loadSettings().then(
      (settings) => {
        const stored = (settings as { language?: unknown } | null)?.language;
        if (chosenByUser.current || !isLang(stored)) return;
        setCurrent(stored);
        storeLanguage(stored);
      },
      () => {},
    );
  }, []);

  const setLang = useCallback((code: Lang) => {
    chosenByUser.current = true;
    setCurrent(code);
    storeLanguage(code);
    updateSettings({ language: code }).catch(() => {});
  }, []);

  const t = useCallback<TranslateFn>((key, values) => translate(lang, key, values), [lang]);
  const tn = useCallback<TranslateCountFn>((key, count, values) => translateCount(lang, key, count, values), [lang]);
  const value = useMemo(() => ({ lang, setLang, t, tn }), [lang, setLang, t, tn]);

  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export function useLanguage(): LanguageContextValue {
  return useContext(LanguageContext);
}
