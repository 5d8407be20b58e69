import { describe, expect, it } from 'vitest';
import { languageTable } from '../../../scripts/highlight-languages.mjs';
import { HIGHLIGHT_LANGUAGES } from './highlightLanguages';
import { canonicalLanguage } from './highlight';

describe('the table of highlighting languages', () => {
  it('matches the installed highlight.js (run scripts/highlight-languages.mjs after an upgrade)', () => {
    const installed = languageTable();
    const ours = Object.fromEntries(Object.entries(HIGHLIGHT_LANGUAGES).map(([name, { aliases, embeds }]) => [name, { aliases, embeds }]));
    expect(ours).toEqual(installed);
  });

  it.each([
    ['js', 'javascript'],
    ['PY', 'python'],
    ['html', 'xml'],
    ['ls', 'livescript'],
    ['klingon', undefined],
    ['', undefined],
  ])('names %j as %j', (alias, name) => {
    expect(canonicalLanguage(alias)).toBe(name);
  });
});
