export { LanguageProvider, useLanguage, LANGUAGE_STORAGE_KEY, type LanguageContextValue } from './LanguageProvider';
export { stringTable, type Lang, type StringKey, type StringEntry } from './strings';
export { translate, translateCount, isLang, languageFromStored, type TranslateFn, type TranslateCountFn, type TranslateValues } from './translate';
export { isMacPlatform, shortcutPrefix, shortcutWord, shiftMark, shortcutRows, type ShortcutRow } from './shortcuts';
