import { describe, expect, it } from 'vitest';
import { commonEnds, editorText, restoreLineEndings } from './lineEndings';

const MIXED = '# Title\r\nlf line\nlone cr\rcrlf again\r\nlast';

describe('restoreLineEndings', () => {
  // file, the editor's text after the edit, what goes back to the file
  const cases: Array<[string, string, string, string]> = [
    ['LF: a typed character', 'a\nb\n', 'a\nbX\n', 'a\nbX\n'],
    ['CRLF: a typed character', '# Title\r\nbody\r\n', '# Title\nbodyX\n', '# Title\r\nbodyX\r\n'],
    ['CRLF: a new line takes CRLF', 'one\r\ntwo\r\n', 'one\nnew\ntwo\n', 'one\r\nnew\r\ntwo\r\n'],
    ['lone CR: a typed character', 'a\rb\r', 'aX\nb\n', 'aX\rb\r'],
    ['mixed: an edited line keeps its ending, the others theirs', MIXED, '# Title\nlf line!\nlone cr\ncrlf again\nlast', '# Title\r\nlf line!\nlone cr\rcrlf again\r\nlast'],
    ['mixed: a new line takes the dominant ending', MIXED, '# Title\nlf line\nlone cr\nnew\ncrlf again\nlast', '# Title\r\nlf line\nlone cr\rnew\r\ncrlf again\r\nlast'],
    ['mixed: a joined line keeps the ending after it', MIXED, '# Title\nlf line lone cr\ncrlf again\nlast', '# Title\r\nlf line lone cr\rcrlf again\r\nlast'],
    ['mixed: every line changed, none added', MIXED, '# TITLE\nLF LINE\nLONE CR\nCRLF AGAIN\nLAST', '# TITLE\r\nLF LINE\nLONE CR\rCRLF AGAIN\r\nLAST'],
    [
      'mixed: edits at both ends, a line added at the start',
      'a\r\nb\nc\rd\ne\r\nf\n',
      'added\na\nb\nc\nd\ne\nF\n',
      'added\na\r\nb\nc\rd\ne\r\nF\n',
    ],
    ['mixed: a line removed between edits', 'A\r\nb\nc\rd\r\ne\n', 'A!\nb\nd\ne!\n', 'A!\r\nb\nd\r\ne!\n'],
    ['CR before CRLF', 'a\r\r\nb', 'aX\n\nb', 'aX\r\r\nb'],
    // A lone CR that would come to stand right before an LF is written CRLF:
    // "\r\n" would read back as one break where the editor holds two.
    ['old-Mac: the line between a CR and an LF emptied', 'x\ry\rz\n', 'x\ny\n\n', 'x\ry\r\n\n'],
    ['old-Mac: the line after a CR emptied at the file start', 'a\rb\nc', 'a\n\nc', 'a\r\n\nc'],
    ['mixed: an empty line typed between a CR and an LF', 'a\rb\r\nc\nd\ne', 'a\nb\nc\n\nd\ne', 'a\rb\r\nc\n\nd\ne'],
    ['old-Mac: two lines emptied, the CR before the LF alone changes', 'a\rb\rc\n', 'a\n\n\n', 'a\r\r\n\n'],
  ];

  it.each(cases)('%s', (_name, file, edited, expected) => {
    expect(restoreLineEndings(file, edited)).toBe(expected);
  });

  it.each([
    ['LF', 'a\nb\n'],
    ['CRLF', '# Title\r\nbody\r\n'],
    ['lone CR', 'a\rb\r'],
    ['mixed', MIXED],
  ])('gives the file back once a typed line is undone, saved in between or not (%s)', (_name, file) => {
    const text = editorText(file);
    const typed = text.slice(0, 1) + 'X\n' + text.slice(1);
    expect(restoreLineEndings(file, typed)).not.toBe(file);
    expect(restoreLineEndings(file, text)).toBe(file);
    expect(restoreLineEndings(restoreLineEndings(file, typed), text)).toBe(file);
  });

  it('takes "\\r" the editor never holds as a line break of the edit', () => {
    expect(restoreLineEndings('a\r\nb\r\n', 'a\r\nb\r\nc\n')).toBe('a\r\nb\r\nc\r\n');
  });

  it('reads back as the editor holds it after any edit of a mixed file, saved after each (seeded random edits)', () => {
    // A small generator of its own keeps the run the same on every machine.
    let seed = 0x5eed;
    const random = (n: number) => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return (seed >>> 8) % n;
    };
    const pieces = ['a', 'bc', '\n', '\r', '\r\n', '\r\r\n', '\n\r'];
    const inserted = ['', 'x', '\n', '\n\n', 'y\nz'];
    const failures: string[] = [];
    for (let run = 0; run < 2000 && failures.length < 5; run++) {
      let file = '';
      for (let i = random(12); i > 0; i--) file += pieces[random(pieces.length)];
      for (let edit = 0; edit < 10; edit++) {
        const text = editorText(file);
        const at = random(text.length + 1);
        const edited = text.slice(0, at) + inserted[random(inserted.length)] + text.slice(at + random(4));
        const saved = restoreLineEndings(file, edited);
        if (editorText(saved) !== edited) failures.push(JSON.stringify({ file, edited, saved }));
        file = saved;
      }
    }
    expect(failures).toStrictEqual([]);
  });

  it('maps an edit of a long mixed file with lines added far apart', () => {
    const lines = Array.from({ length: 20000 }, (_, i) => `line ${i}`);
    const file = lines.map((line, i) => line + (i % 7 === 0 ? '\r\n' : '\n')).join('');
    const edited = [...lines.slice(0, 10), 'new', ...lines.slice(10, 19000), 'other', ...lines.slice(19000)];
    const restored = restoreLineEndings(file, edited.join('\n') + '\n');
    expect(restored.split(/\r?\n/)).toEqual([...edited, '']);
    const kept = file.split('\n').filter((line) => line.endsWith('\r')).length;
    expect(restored.split('\n').filter((line) => line.endsWith('\r')).length).toBe(kept);
  });
});

describe('commonEnds', () => {
  const long = 'abcdefghij'.repeat(900);
  // a, b, common start, common end
  it.each([
    ['equal', long, long, long.length, 0],
    ['a change one past the first block', long, long.slice(0, 4097) + '#' + long.slice(4098), 4097, long.length - 4098],
    ['an insertion in the middle', long, long.slice(0, 4500) + 'new' + long.slice(4500), 4500, long.length - 4500],
    ['one text the start of the other', long, long.slice(0, 5000), 5000, 0],
    ['nothing in common', 'abc', 'xyz', 0, 0],
    ['a repeated letter removed', 'aaaa', 'aaa', 3, 0],
  ])('%s', (_name, a, b, prefix, suffix) => {
    expect(commonEnds(a, b)).toEqual({ prefix, suffix });
  });
});
