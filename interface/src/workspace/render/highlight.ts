// highlight.js, shared by the renderer, the code viewer and the HTML source
// view. Only the core is in the start-up script: each language is fetched the
// first time a text needs it, with the languages it embeds, so the first screen
// never waits for the hundreds of grammars nobody has asked for yet.
import hljs from 'highlight.js/lib/core';
import { HIGHLIGHT_LANGUAGES } from './highlightLanguages';

export { hljs };

/** Escapes the four characters that matter inside element content and attributes. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Later names win an alias both claim, as in highlight.js's own registration order.
const CANONICAL = new Map<string, string>();
for (const [name, entry] of Object.entries(HIGHLIGHT_LANGUAGES)) {
  CANONICAL.set(name, name);
  for (const alias of entry.aliases) CANONICAL.set(alias, name);
}

/** The language's own name for a name or alias in any letter case, or undefined when highlight.js has none. */
export function canonicalLanguage(language: string): string | undefined {
  return language === '' ? undefined : CANONICAL.get(language.toLowerCase());
}

/** highlight.js has this language (loaded or not). */
export function isKnownLanguage(language: string): boolean {
  return canonicalLanguage(language) !== undefined;
}

/** The language can be highlighted now, without waiting. */
export function isLanguageLoaded(language: string): boolean {
  const name = canonicalLanguage(language);
  return name !== undefined && hljs.getLanguage(name) !== undefined;
}

const loading = new Map<string, Promise<void>>();
const listeners = new Set<() => void>();
let registered = 0;

/**
 * Counts the languages registered so far. Code rendered under one count is
 * coloured by the same languages wherever it is rendered, so rendered code
 * may be kept by it, across every article that shows it.
 */
export function languagesRegistered(): number {
  return registered;
}

function loadCanonical(name: string): Promise<void> {
  let pending = loading.get(name);
  if (!pending) {
    pending = HIGHLIGHT_LANGUAGES[name]
      .load()
      .then((module) => {
        if (hljs.getLanguage(name)) return;
        hljs.registerLanguage(name, module.default);
        registered++;
      })
      .catch((error) => {
        // A chunk that failed to arrive may be asked for again later.
        loading.delete(name);
        console.error(`Loading the highlighting of ${name} failed:`, error);
      });
    loading.set(name, pending);
  }
  return pending;
}

/** The languages with every language they embed, and those embed, and so on (HTML and script embed each other). */
function withEmbedded(names: Iterable<string>): Set<string> {
  const all = new Set<string>();
  const visit = (name: string) => {
    if (all.has(name) || !HIGHLIGHT_LANGUAGES[name]) return;
    all.add(name);
    HIGHLIGHT_LANGUAGES[name].embeds.forEach(visit);
  };
  for (const name of names) visit(name);
  return all;
}

function notify(): void {
  for (const listener of listeners) listener();
}

/** Loads the languages (names or aliases; unknown ones are skipped) and resolves when they can be used. */
export async function loadLanguages(languages: Iterable<string>): Promise<void> {
  const names = new Set<string>();
  for (const language of languages) {
    const name = canonicalLanguage(language);
    if (name !== undefined && !hljs.getLanguage(name)) names.add(name);
  }
  if (names.size === 0) return;
  await Promise.all([...withEmbedded(names)].map(loadCanonical));
  notify();
}

/** Every language, for automatic detection. */
export function loadAllLanguages(): Promise<void> {
  return loadLanguages(Object.keys(HIGHLIGHT_LANGUAGES));
}

/** Calls back whenever more languages have become usable; returns the unsubscribe function. */
export function onLanguagesLoaded(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const FENCE_INFO = /^[ \t]{0,3}(?:`{3,}|~{3,})[ \t]*([^\s`]+)/gm;

/** The first words of the fences' info strings: the languages a Markdown text highlights. */
export function fenceLanguages(markdown: string): Set<string> {
  const found = new Set<string>();
  for (const match of markdown.matchAll(FENCE_INFO)) found.add(match[1]);
  return found;
}
