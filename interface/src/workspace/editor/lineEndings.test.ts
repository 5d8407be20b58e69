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
