import { describe, expect, it } from 'vitest';
import { facesFor, selectorSubjects } from './bandPicture';
import { parseUnicodeRange } from './fontSources';

interface Face {
  name: string;
  family: string;
  ranges: Array<[number, number]>;
}

const LATIN: Array<[number, number]> = [
  [0x0, 0xff],
  [0x2000, 0x206f],
];
const FACES: Face[] = [
  { name: 'sans', family: 'Sans', ranges: LATIN },
  { name: 'mono', family: 'Mono', ranges: [[0x0, 0x7f]] },
  { name: 'cjk-a', family: 'CJK', ranges: [[0x4e00, 0x4eff], [0x2000, 0x206f]] },
  { name: 'cjk-b', family: 'CJK', ranges: [[0x4f00, 0x4fff]] },
  { name: 'cjk-c', family: 'CJK', ranges: [[0x5000, 0x50ff]] },
];
const codes = (text: string) => new Set(Array.from(text, (c) => c.codePointAt(0)!));

describe('the faces written into a band picture', () => {
  it('wants the fallback family only for characters no other face covers', () => {
    const cases: Array<[string, string, string[]]> = [
      ['Latin text with curly quotes, which the fallback also covers', 'say \u201chi\u201d', ['mono', 'sans']],
      ['ASCII only', 'plain', ['mono', 'sans']],
      ['Chinese text reaches only the fallback subset that holds it', 'a\u4e00', ['cjk-a', 'mono', 'sans']],
      ['characters of two subsets and no Latin', '\u4e00\u4f00', ['cjk-a', 'cjk-b']],
    ];
    for (const [what, text, expected] of cases) {
      expect(facesFor(FACES, codes(text), 'CJK').map((face) => face.name).sort(), what).toEqual(expected);
    }
  });

  it('reads unicode-range values, wildcards included', () => {
    expect(parseUnicodeRange('U+0000-00FF, U+4E??, u+2019')).toEqual([
      [0, 0xff],
      [0x4e00, 0x4eff],
      [0x2019, 0x2019],
    ]);
    expect(parseUnicodeRange('')).toEqual([]);
  });
});

describe('the subjects a style rule is kept for', () => {
  it.each([
    ['.md-body p', ['p']],
    ['[data-theme="dark"] .md-body.theme-dark pre > code', ['code']],
    ['.md-body h2 + p, .md-body li ~ li', ['p', 'li']],
    // pseudo-classes and pseudo-elements are left out, escaped colons kept
    ['.md-body a:hover::after', ['a']],
    ['.hover\\:bg-red:hover', ['.hover\\:bg-red']],
    // combinators and commas inside functions, attribute values and quotes belong to their compound
    [".md-body :is(th, td)", ['']],
    ["a[title='x > y, z']", ["a[title='x > y, z']"]],
    ['*, ::before, ::after', ['', '', '']],
    ['.md-body\n  li', ['li']],
  ])('%s', (selector, subjects) => {
    expect(selectorSubjects(selector)).toEqual(subjects);
  });
});
