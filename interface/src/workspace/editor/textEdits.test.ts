import { describe, expect, it } from 'vitest';
import {
  codeBlockEdit,
  horizontalRuleEdit,
  imageMarkdown,
  linkMarkdown,
  makeTableMarkdown,
  toggleLinePrefixEdit,
  toggleWrapEdit,
  type TextEdit,
} from './textEdits';

/** Text with the selection marked by "[" and "]" (or "|" for a caret), as a compact form for the tables. */
function marked(edit: TextEdit): string {
  const { text, selectionStart: s, selectionEnd: e } = edit;
  return s === e ? text.slice(0, s) + '|' + text.slice(s) : text.slice(0, s) + '[' + text.slice(s, e) + ']' + text.slice(e);
}

function unmark(input: string): [string, number, number] {
  const caret = input.indexOf('|');
  if (caret >= 0) return [input.replace('|', ''), caret, caret];
  const start = input.indexOf('[');
  const end = input.indexOf(']') - 1;
  return [input.replace('[', '').replace(']', ''), start, end];
}

describe('toggleWrapEdit', () => {
  it.each([
    ['empty selection gets the placeholder, selected', 'a |b', '**', 'a **[text]**b'],
    ['second Bold removes the markers around the placeholder', 'a **[text]**b', '**', 'a [text]b'],
    ['selection that carries the markers is unwrapped', 'x [**bold**] y', '**', 'x [bold] y'],
    ['italic inside bold removes one asterisk each side', '**[word]**', '*', '*[word]*'],
    ['plain selection is wrapped', 'say [hi]', '~~', 'say ~~[hi]~~'],
    ['marker only on one side wraps', '**[word] end', '**', '****[word]** end'],
    ['at the very start nothing is read before the text', '[*]', '*', '*[*]*'],
    ['inline code', 'run [ls]', '`', 'run `[ls]`'],
  ])('%s', (_, input, marker, expected) => {
    const [text, start, end] = unmark(input);
    expect(marked(toggleWrapEdit(text, start, end, marker))).toBe(expected);
  });
});

describe('toggleLinePrefixEdit', () => {
  it.each([
    ['adds a bullet to the caret line', 'one\ntw|o\nthree', '- ', 'one\n- [two]\nthree'],
    ['removes an existing bullet', 'one\n- tw|o', '- ', 'one\n[two]'],
    ['replaces level 2 by level 3', '## Ti|tle', '### ', '### [Title]'],
    ['same level twice removes it', '### Ti|tle', '### ', '[Title]'],
    ['level 1 on a level 3 heading', '### T|', '# ', '# [T]'],
    ['quote on an empty text', '|', '> ', '> |'],
    ['only the first selected line is prefixed', 'a[b\nc]d', '1. ', '1. [ab\ncd]'],
    ['caret right after a line break starts that line', 'a\n|b', '> ', 'a\n> [b]'],
    ['leading line break and caret at 0', '|\nb', '- ', '- |\nb'],
  ])('%s', (_, input, prefix, expected) => {
    const [text, start, end] = unmark(input);
    expect(marked(toggleLinePrefixEdit(text, start, end, prefix))).toBe(expected);
  });
});

describe('block insertions', () => {
  it.each([
    ['code block around a selection, caret on its first inner line', codeBlockEdit, 'x [code] y', 'x ```\n|code\n``` y'],
    ['empty code block', codeBlockEdit, '|', '```\n|\n```'],
    ['rule in the middle of a line starts a new line first', horizontalRuleEdit, 'ab|cd', 'ab\n\n---\n\n|cd'],
    ['rule at the very beginning does not', horizontalRuleEdit, '|text', '\n---\n\n|text'],
    ['rule right after a line break does not', horizontalRuleEdit, 'a\n|', 'a\n\n---\n\n|'],
  ])('%s', (_, edit, input, expected) => {
    const [text, start, end] = unmark(input);
    expect(marked(edit(text, start, end))).toBe(expected);
  });

  it('builds a 3 x 3 table: header, separator and two body lines', () => {
    expect(makeTableMarkdown(3, 3)).toBe(
      '\n| Header 1 | Header 2 | Header 3 |\n| --- | --- | --- |\n|     |     |     |\n|     |     |     |\n',
    );
    expect(makeTableMarkdown(1, 2)).toBe('\n| Header 1 | Header 2 |\n| --- | --- |\n');
  });
});

describe('link and image text', () => {
  it.each([
    ['https://a.io', 'Site', '[Site](https://a.io)'],
    ['  https://a.io  ', '  ', '[https://a.io](https://a.io)'],
    ['', 'x', null],
    ['   ', 'x', null],
    ['JavaScript:alert(1)', 'x', null],
    ['  DATA:text/html,hi', 'x', null],
    ['vbscript:x', 'x', null],
    ['notes/javascript:x.md', 'x', '[x](notes/javascript:x.md)'],
  ])('address %j with text %j', (address, text, expected) => {
    expect(linkMarkdown(address, text)).toBe(expected);
  });

  it.each([
    ['photo-1.png', '![](photo-1.png)'],
    ['My Photo.png', '![](<My Photo.png>)'],
    ['a(1).png', '![](<a(1).png>)'],
  ])('image reference to %s', (name, expected) => {
    expect(imageMarkdown(name)).toBe(expected);
  });
});
