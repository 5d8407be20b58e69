// Lets a view wait for the highlighting it needs without holding up its first paint.
import { useEffect, useState } from 'react';
import { isKnownLanguage, isLanguageLoaded, loadAllLanguages, loadLanguages } from './highlight';
import { HIGHLIGHT_LANGUAGES } from './highlightLanguages';

function ready(language: string): boolean {
  return isKnownLanguage(language) ? isLanguageLoaded(language) : Object.keys(HIGHLIGHT_LANGUAGES).every(isLanguageLoaded);
}

/**
 * True once the language can be highlighted; for a language highlight.js does
 * not know, once every language is there for automatic detection.
 */
export function useHighlighting(language: string, wanted = true): boolean {
  const [, setVersion] = useState(0);
  const usable = ready(language);
  useEffect(() => {
    if (!wanted || usable) return;
    let live = true;
    const loading = isKnownLanguage(language) ? loadLanguages([language]) : loadAllLanguages();
    void loading.then(() => {
      if (live) setVersion((version) => version + 1);
    });
    return () => {
      live = false;
    };
  }, [language, wanted, usable]);
  return usable;
}
