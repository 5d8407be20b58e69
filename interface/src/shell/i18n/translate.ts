// Lookup of one text: the key's text in the language, with "{name}" markers
// filled from the values in their insertion order.

import { stringTable, type Lang, type StringEntry } from './strings';

export type TranslateValues = Record<string, string | number>;
export type TranslateFn = (key: string, values?: TranslateValues) => string;
/** A counting text: `count` fills its "{count}" marker and picks the plural form. */
export type TranslateCountFn = (key: string, count: number, values?: TranslateValues) => string;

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

const pluralRules: Partial<Record<Lang, Intl.PluralRules>> = {};

/**
 * The text of `key` for `count` things: the form "<key>.<category>" for the
 * count's plural category in the language when the table has one (English
 * "one" for 1), else the key's own text. Chinese has no plural forms, so its
 * texts need none.
 */
export function translateCount(lang: Lang, key: string, count: number, values?: TranslateValues): string {
  const rules = (pluralRules[lang] ??= new Intl.PluralRules(lang));
  const form = `${key}.${rules.select(count)}`;
  const chosen = Object.prototype.hasOwnProperty.call(table, form) ? form : key;
  return translate(lang, chosen, { count, ...values });
}

/** The language a stored value stands for; anything but "zh" counts as English. */
export function languageFromStored(value: unknown): Lang {
  return value === 'zh' ? 'zh' : 'en';
}

export function isLang(value: unknown): value is Lang {
  return value === 'en' || value === 'zh';
}
