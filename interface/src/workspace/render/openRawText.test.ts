import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './renderMarkdown';
import { parseText, renderBlock, sanitizeBatch } from './blocks';

const TAGS = ['script', 'style', 'title', 'xmp', 'iframe', 'plaintext', 'textarea', 'noembed', 'noframes'];

/** Where prose names the tag: each Markdown block that reads inline text. */
const PLACES: [string, (tag: string) => string][] = [
  ['a paragraph', (tag) => `The replacement for a path is "${tag}".`],
  ['a list item', (tag) => `- the ${tag} element\n- second item`],
  ['a table cell', (tag) => `| Tag | Use |\n| --- | --- |\n| ${tag} | raw text |`],
  ['a quote', (tag) => `> Write ${tag} here.`],
  ['a line of its own', (tag) => tag],
  ['a line that starts with it', (tag) => `${tag} opens the element.`],
  ['an HTML block', (tag) => `<div>\n${tag}\n</div>`],
];

const AFTER = '\n\nA paragraph after it.\n\n## A heading after it\n\n- a list after it\n';

function article(html: string): HTMLElement {
  const holder = document.createElement('article');
  holder.innerHTML = html;
  return holder;
}

function expectRestShown(shown: HTMLElement, tag: string) {
  expect(shown.querySelector('h2')?.textContent).toBe('A heading after it');
  expect(shown.textContent).toContain('A paragraph after it.');
  expect(shown.querySelector('ul:last-of-type li')?.textContent).toBe('a list after it');
  // The tag is shown, or at worst dropped alone: never an element that took the rest.
  expect(shown.querySelector(TAGS.join(','))).toBeNull();
  if (!shown.textContent!.includes(`<${tag}>`)) expect(shown.textContent).not.toContain('</');
}

describe('a raw-text start tag that its block does not close', () => {
  const cases = TAGS.flatMap((name) => PLACES.map(([place, make]): [string, string, string] => [name, place, make(`<${name}>`)]));

  it.each(cases)('<%s> in %s leaves every later block shown', (name, _, snippet) => {
    const text = `# Fixture\n\n${snippet}${AFTER}`;
    const whole = article(renderMarkdown(text));
    expectRestShown(whole, name);
    // The reading view renders block by block: the same rest in every block.
    const parsed = parseText(text);
    const pieces = sanitizeBatch(parsed.blocks.map((block) => renderBlock(block, parsed.env)));
    const byBlocks = document.createElement('article');
    byBlocks.append(...pieces.flat());
    expect(byBlocks.innerHTML).toBe(whole.innerHTML);
  });

  it.each([
    ['a prose tag', 'The "<script>" tag.', '<script>'],
    ['a tag at a line start', '<style> rules', '<style>'],
    ['a tag with attributes', 'See <iframe src="x"> there.', '<iframe src="x">'],
  ])('shows %s as the text it is', (_, snippet, shown) => {
    expect(article(renderMarkdown(`${snippet}${AFTER}`)).querySelector('p')!.textContent).toContain(shown);
  });
});

describe('markup that only looks open', () => {
  it.each([
    ['a closed pair inside a paragraph', 'Run <title>T</title> now.', 'p', 'Run T now.'],
    ['a closed script block', '<script>\nlet a = 1;\n</script>', 'h2', 'A heading after it'],
    ['a closed style block', '<style>\np { color: red }\n</style>', 'h2', 'A heading after it'],
    ['a textarea closed in its block', '<div><textarea>x</textarea></div>', 'h2', 'A heading after it'],
    ['a closed comment block', '<!-- a\nnote -->', 'h2', 'A heading after it'],
    ['a pre block', '<pre>\n  kept  \n</pre>', 'pre', '  kept  \n'],
    ['an inline comment', 'a <!-- c --> b', 'p', 'a  b'],
  ])('keeps %s as HTML', (_, snippet, selector, text) => {
    const shown = article(renderMarkdown(`${snippet}${AFTER}`));
    expect(shown.querySelector(selector)!.textContent).toBe(text);
    expect(shown.textContent).toContain('A paragraph after it.');
    expect(shown.textContent).not.toMatch(/<(title|script|style|textarea|noscript)/);
  });

  it.each([
    ['a comment opened at a line start', '<!-- never closed'],
    ['a comment opened inside an HTML block', '<div>\n<!-- never closed\n</div>'],
    ['CDATA opened at a line start', '<![CDATA[ never closed'],
    ['a processing instruction', '<? never closed'],
    ['a script opened at a line start inside a quote', '> <script>\n> quoted'],
  ])('shows the rest after %s', (_, snippet) => {
    const shown = article(renderMarkdown(`${snippet}${AFTER}`));
    expect(shown.querySelector('h2')?.textContent).toBe('A heading after it');
    expect(shown.textContent).toContain('A paragraph after it.');
  });
});
