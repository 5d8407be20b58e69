import { describe, expect, it } from 'vitest';
import { PARAGRAPH_PIECE_CHARS, PARSE_PIECE_CHARS, PieceParser, parseText, reparseEdit, type ParsedText } from './blocks';

const BASE = [
  '# Title',
  'first paragraph\nwith two lines',
  '- one\n- two\n\n  still two',
  '```js\nconst a = 1;\n```',
  '> quoted',
  // A repeated heading, whose id counts the first one.
  '# Title',
  'last paragraph',
].join('\n\n');

const shape = (parsed: ParsedText) => parsed.blocks.map((block) => [block.start, block.key]);

/** [what the edit does, the text after it, whether the local parse must be able to take it]. */
const EDITS: [string, string, boolean][] = [
  ['types into a paragraph', BASE.replace('first paragraph', 'first paragraphs'), true],
  ['types at the very end', `${BASE}x`, true],
  ['types into a list item', BASE.replace('- two', '- two and three'), true],
  ['joins two paragraphs by removing the blank line', BASE.replace('> quoted\n\nlast', '> quoted\nlast'), true],
  ['splits a paragraph in two', BASE.replace('first paragraph\nwith', 'first paragraph\n\nwith'), true],
  ['opens a fence that runs to the end', BASE.replace('> quoted', '```\n> quoted'), false],
  ['underlines a paragraph into a heading', BASE.replace('last paragraph', 'last paragraph\n==='), false],
  ['removes a whole block', BASE.replace('> quoted\n\n', ''), true],
  ['edits a heading', BASE.replace('# Title', '# Title two'), false],
  ['adds a reference definition', `${BASE}\n\n[r]: https://example.com`, false],
  ['starts the text with raw HTML left open', `<div>\n\n${BASE}`, false],
  ['brings a carriage return', BASE.replace('first', 'fi\r\nrst'), false],
];

describe('parsing again only around an edit', () => {
  it.each(EDITS)('gives the blocks of a whole parse when it %s', (_, text, local) => {
    const again = reparseEdit(parseText(BASE), text);
    if (local) expect(again).not.toBeNull();
    if (again) expect(shape(again)).toEqual(shape(parseText(text)));
  });

  it('keeps the untouched blocks of the previous parse, shifted where the text moved', () => {
    const before = parseText(BASE);
    const after = reparseEdit(before, BASE.replace('> quoted', '> quoted more'))!;
    before.blocks.slice(0, 3).forEach((block, at) => expect(after.blocks[at]).toBe(block));
    expect(after.blocks.at(-1)!.tokens).toBe(before.blocks.at(-1)!.tokens);
    expect(after.blocks.at(-1)!.start).toBe(before.blocks.at(-1)!.start + 5);
  });

  it('leaves a text with references to the whole parse', () => {
    const text = 'See [r].\n\npara\n\n[r]: https://example.com';
    expect(reparseEdit(parseText(text), text.replace('para', 'paragraph'))).toBeNull();
  });
});

/** A text of `count` repetitions of the unit, a few pieces long. */
const long = (unit: (n: number) => string) => {
  let text = '';
  for (let n = 0; text.length < 3.5 * PARSE_PIECE_CHARS; n++) text += unit(n);
  return text;
};

/** [what the text holds, the text, whether it has block borders to cut at]. */
const PIECE_TEXTS: [string, string, boolean][] = [
  ['repeated headings, whose ids count those of earlier pieces', long((n) => `## Notes\n\npara ${n} ${'word '.repeat(30)}\n\n`), true],
  ['one loose list across every cut', long((n) => `- item ${n} ${'word '.repeat(20)}\n\n  more of ${n}\n\n`), false],
  ['raw HTML open across cuts', `<div>\n\n${long((n) => `para ${n} ${'word '.repeat(20)}\n\n`)}</div>\n\n# End`, false],
  ['fences holding blank lines', long((n) => `\`\`\`js\nconst a${n} = 1;\n\n\nconst b = 2;\n\`\`\`\n\n# H\n`), true],
  [
    // Headings name a link through a definition further down, so their ids change with it; the first definition of a label wins.
    'references used before their definitions, in headings too, one label defined twice',
    `[later]: /first\n\n# [][r0]\n\n${long((n) => `## [Item][r${n % 3}] ${n % 2}\n\nsee [r${n % 3}] and [later] ${'word '.repeat(20)}\n\n`)}[r0]: /zero\n[r1]: /one "One"\n\n[later]: /second\n\n[r2]:\n  /two\n`,
    true,
  ],
];

describe('a long text parsed in pieces', () => {
  it.each(PIECE_TEXTS)('gives the blocks of a whole parse: %s', (_, text, cuttable) => {
    const parser = new PieceParser(text);
    let steps = 0;
    while (!parser.done) {
      parser.step();
      steps++;
    }
    expect(steps > 1).toBe(cuttable);
    const whole = parseText(text);
    expect(shape(parser.result())).toEqual(shape(whole));
    expect(parser.result().env).toEqual(whole.env);
    // Settled a few blocks a task, as a long text is, it comes to the same.
    const stepwise = new PieceParser(text);
    while (!stepwise.done) stepwise.step();
    let tasks = 1;
    while (!stepwise.settle(0)) tasks++;
    expect(shape(stepwise.result())).toEqual(shape(whole));
    if (whole.env.references) expect(tasks).toBeGreaterThan(2);
  });

  it('leaves texts with carriage returns or NUL to the whole parse', () => {
    expect(PieceParser.suits('a\r\nb')).toBe(false);
    expect(PieceParser.suits('a\0b')).toBe(false);
    expect(PieceParser.suits('[a]\n\n[a]: /x')).toBe(true);
  });
});

/** A server log: lines of text with no blank line between them, one paragraph to Markdown. */
const LOG = Array.from({ length: 6000 }, (_, n) => `2026-01-01T00:00:${String(n % 60).padStart(2, '0')}Z INFO [worker-${n % 8}] GET /docs/page-${n} 200 ${n * 7}ms`).join('\n');

describe('a long paragraph', () => {
  const paragraphs = (parsed: ParsedText) => parsed.blocks.map((block) => block.tokens.find((token) => token.type === 'inline')!.content);

  it('is cut at line ends into pieces of whole lines that together hold its text', () => {
    const parsed = parseText(`# Log\n\n${LOG}\n\nafter`);
    const pieces = parsed.blocks.slice(1, -1);
    expect(pieces.length).toBeGreaterThan(LOG.length / (2 * PARAGRAPH_PIECE_CHARS));
    expect(paragraphs({ ...parsed, blocks: pieces }).join('\n')).toBe(LOG);
    // The pieces' sources follow each other, and only the inner borders are marked.
    pieces.slice(1).forEach((piece, at) => expect(piece.start).toBe(pieces[at].start + pieces[at].size));
    expect(pieces.map((piece) => [piece.tokens[0].attrGet('data-continued'), piece.tokens[0].attrGet('data-continues')])).toEqual(
      pieces.map((_, at) => [at === 0 ? null : '', at === pieces.length - 1 ? null : '']),
    );
  });

  it.each([
    ['a short one', 'two lines\nof a paragraph'],
    ['one that may hold raw HTML across a cut', `${LOG}\n<span title="x">\n${LOG}</span>`],
    ['one with an autolink', `${LOG}\n<https://example.com>`],
  ])('stays whole: %s', (_, text) => {
    expect(parseText(text).blocks).toHaveLength(1);
  });

  it('gives the blocks of a whole parse when parsed in pieces or again after an edit inside it', () => {
    const text = `# Log\n\n${LOG}\n\nafter`;
    const parser = new PieceParser(text);
    while (!parser.done) parser.step();
    expect(shape(parser.result())).toEqual(shape(parseText(text)));
    const edited = text.replace('page-3000 ', 'page-3000 and more ');
    const again = reparseEdit(parseText(text), edited);
    expect(again).not.toBeNull();
    expect(shape(again!)).toEqual(shape(parseText(edited)));
  });
});
