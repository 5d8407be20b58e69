// Lookup of one text: the key's text in the language, with "{name}" markers
// filled from the values in their insertion order.

import { stringTable, type Lang, type StringEntry } from './strings';

export type TranslateValues = Record<string, string | number>;
export type TranslateFn = (key: string, values?: TranslateValues) => string;

const table: Record<string, StringEntry | undefined> = stringTable;

/**
 * A key that is not in the table comes back as the key itself, in either
 * language. Each value replaces the first occurrence of its marker; a marker
 * without a value stays as it is.
 */
export function translate(lang: Lang, key: string, values?: TranslateValues): string {
  const entry = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  let text = entry?.[lang] ?? key;
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      // A function replacement keeps "$" sequences in the value literal.
      text = text.replace(`{${name}}`, () => String(value));
    }
  }
  return text;
}

/** The language a stored value stands for; anything but "zh" counts as English. */
export function languageFromStored(value: unknown): Lang {
  return value === 'zh' ? 'zh' : 'en';
}

export function isLang(value: unknown): value is Lang {
  return value === 'en' || value === 'zh';
}
