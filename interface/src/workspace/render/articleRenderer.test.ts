import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { ArticleRenderer, BlockCache, GROUP_HEIGHT, HEAD_PARSE_CHARS } from './articleRenderer';
import { loadLanguages } from './highlight';
import { renderMarkdown } from './renderMarkdown';

vi.mock('../../shell/platform', () => ({ convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}` }));

// Texts where rendering block by block could go wrong: references defined after
// their use, raw HTML spanning blocks, smart quotes, repeated headings, fences.
const CORPUS: [string, string][] = [
  ['a reference defined at the end', 'See [the guide][g] and [other].\n\n- item [g]\n\n[g]: https://example.com/guide "Guide"\n[other]: ./other.md'],
  ['raw HTML open across blocks', '<details>\n<summary>More</summary>\n\n**bold** inside\n\n- a list\n\n</details>\n\nafter'],
  ['a table around Markdown', '<table>\n<tr><td>\n\n*cell*\n\n</td></tr>\n</table>\n\ntail'],
  ['headings of the same name', '# Intro\n\ntext\n\n## Intro\n\n### Intro\n\n## Intro-1'],
  ['quotes, fences and lists', '"quoted" -- (c)\n\n```js\nconst a = "<b>";\n```\n\n1. one\n2. two\n\n   nested para\n\n> quote\n> more\n\n---\n\n    indented code'],
  ['a document of blank lines only', '\n\n\n'],
  ['forged block borders', 'a\n\n<hr data-velsor-block="guess">\n\nb'],
];

let article: HTMLElement;

/** The article's blocks as the whole-text rendering would give them: the groups they are kept in left out. */
function shownHtml(article: HTMLElement): string {
  return Array.from(article.children, (group) => {
    expect(group.hasAttribute('data-blocks')).toBe(true);
    return group.innerHTML;
  }).join('');
}
let renderer: ArticleRenderer;

function start(options: ConstructorParameters<typeof ArticleRenderer>[1] = {}) {
  article = document.createElement('article');
  document.body.appendChild(article);
  renderer = new ArticleRenderer(article, options);
}

afterEach(() => {
  renderer?.dispose();
  article?.remove();
  vi.useRealTimers();
});

beforeAll(() => loadLanguages(['js']));

describe('the article rendered in blocks', () => {
  it.each(CORPUS)('equals the whole-text rendering: %s', (_, text) => {
    start();
    renderer.update(text, '');
    const whole = document.createElement('article');
    whole.innerHTML = renderMarkdown(text);
    expect(shownHtml(article)).toBe(whole.innerHTML);
    expect(article.dataset.rendered).toBe('complete');
  });

  it('replaces only the blocks an edit changed', () => {
    start();
    const blocks = ['# Title', 'first paragraph', 'second paragraph', 'third paragraph'];
    renderer.update(blocks.join('\n\n'), '');
    const [h1, p1, p2, p3] = Array.from(article.querySelectorAll(':scope > [data-blocks] > *'));
    renderer.update(['# Title', 'first paragraph', 'second, edited', 'third paragraph'].join('\n\n'), '');
    const after = Array.from(article.querySelectorAll(':scope > [data-blocks] > *'));
    expect(after[0]).toBe(h1);
    expect(after[1]).toBe(p1);
    expect(after[2]).not.toBe(p2);
    expect(after[2].textContent).toBe('second, edited');
    expect(after[3]).toBe(p3);
  });

  it('gives a repeated block its own copy', () => {
    start();
    renderer.update('same\n\nsame\n\nsame', '');
    const paragraphs = Array.from(article.querySelectorAll('p'));
    expect(paragraphs.map((p) => p.textContent)).toEqual(['same', 'same', 'same']);
    expect(new Set(paragraphs).size).toBe(3);
  });

  it('renumbers the headings after a new one of the same name', () => {
    start();
    renderer.update('# A\n\ntext\n\n# A', '');
    renderer.update('# A\n\n# A\n\ntext\n\n# A', '');
    expect(Array.from(article.querySelectorAll('h1'), (h) => h.id)).toEqual(['user-content-a', 'user-content-a-1', 'user-content-a-2']);
  });

  it('renders the code again with its colours once its language has arrived', async () => {
    start();
    renderer.update('intro\n\n```ruby\nputs 1\n```\n\nbetween\n\n```ruby\nputs 2\n```\n\nafter', '');
    const paragraphs = Array.from(article.querySelectorAll('p'));
    expect(article.querySelector('pre.hljs code')!.innerHTML).toBe('puts 1\n');
    await vi.waitFor(() => expect(article.querySelectorAll('pre.hljs .hljs-number')).toHaveLength(2));
    // Only the code blocks were rendered again; the paragraphs between them stayed.
    expect(Array.from(article.querySelectorAll('p'))).toEqual(paragraphs);
    expect(Array.from(article.querySelectorAll(':scope > [data-blocks] > *'), (child) => child.tagName)).toEqual(['P', 'PRE', 'P', 'PRE', 'P']);
  });

  it('keeps what it rendered across articles sharing a cache', () => {
    const cache = new BlockCache();
    start({ cache });
    renderer.update('# Kept', '/w/a.md');
    const heading = article.querySelector('h1');
    renderer.dispose();
    article.remove();
    start({ cache });
    renderer.update('# Kept', '/w/a.md');
    expect(article.querySelector('h1')).toBe(heading);
    // Pictures depend on the document's folder, so another document starts afresh.
    renderer.update('# Kept', '/w/b.md');
    expect(article.querySelector('h1')).not.toBe(heading);
  });

  it('keeps the colours of code its language arrived for while an earlier article showed it', async () => {
    // A mode switch: the view's next article renders from the same cache.
    const cache = new BlockCache();
    const text = 'intro\n\n```go\nfunc main() { return 1 }\n```';
    start({ cache });
    renderer.update(text, '/w/a.md');
    expect(article.querySelector('.hljs-keyword')).toBeNull();
    await vi.waitFor(() => expect(article.querySelector('.hljs-keyword')).not.toBeNull());
    renderer.dispose();
    article.remove();
    start({ cache });
    renderer.update(text, '/w/a.md');
    expect(article.querySelector('.hljs-keyword')?.textContent).toBe('func');
  });
});

describe('the first screen', () => {
  it('is in the article at once; the rest follows in slices and an update cancels what is left', () => {
    vi.useFakeTimers();
    start();
    // Past the first chunk the article counts as filling the screen.
    vi.spyOn(article, 'getBoundingClientRect').mockImplementation(() => ({ bottom: article.querySelectorAll(':scope > [data-blocks] > *').length > 0 ? 10_000 : 0 }) as DOMRect);
    const text = Array.from({ length: 200 }, (_, i) => `paragraph ${i} ${'word '.repeat(20)}`).join('\n\n');
    let completed = 0;
    renderer = new ArticleRenderer(article, { onComplete: () => completed++ });
    renderer.update(text, '');
    const first = article.querySelectorAll('p').length;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(200);
    expect(article.dataset.rendered).toBe('partial');
    vi.runAllTimers();
    expect(article.querySelectorAll('p')).toHaveLength(200);
    expect(completed).toBe(1);

    renderer.update(`${text}\n\nlast`, '');
    expect(article.querySelectorAll('p')).toHaveLength(201);
    renderer.update('only this', '');
    vi.runAllTimers();
    expect(article.textContent?.trim()).toBe('only this');
  });

  it('shows a long new document from a parse of its start, then ends as the whole-text rendering', () => {
    vi.useFakeTimers();
    start();
    vi.spyOn(article, 'getBoundingClientRect').mockImplementation(() => ({ bottom: article.querySelectorAll(':scope > [data-blocks] > *').length > 0 ? 10_000 : 0 }) as DOMRect);
    // A list that runs across the cut, and a reference defined only at the end.
    const filler = Array.from({ length: 900 }, (_, i) => `- item ${i} [ref] ${'word '.repeat(12)}`).join('\n\n');
    const text = `# First heading\n\n${filler}\n\n## Last heading\n\n[ref]: https://example.com/r\n`;
    expect(text.length).toBeGreaterThan(HEAD_PARSE_CHARS);
    let completed = 0;
    renderer = new ArticleRenderer(article, { onComplete: () => completed++ });
    renderer.update(text, '/docs/long.md');
    expect(article.querySelector('h1')?.textContent).toBe('First heading');
    expect(article.dataset.rendered).toBe('partial');
    vi.runAllTimers();
    expect(completed).toBe(1);
    const whole = document.createElement('article');
    whole.innerHTML = renderMarkdown(text);
    expect(shownHtml(article)).toBe(whole.innerHTML);
  });
});

describe('the groups a long article is laid out in', () => {
  // Sections of a heading, paragraphs, a list, code and a rule, over many screens.
  const section = (n: number) => `## Part ${n}\n\n${'word '.repeat(60)}${n}\n\n- item ${n}\n- item\n\n\`\`\`\ncode ${n}\n\`\`\`\n\n---\n\n${'more '.repeat(40)}${n}`;
  const text = Array.from({ length: 300 }, (_, n) => section(n)).join('\n\n');
  const groups = () => Array.from(article.children) as HTMLElement[];

  it('bounds each group, starts none where margins would collapse across it, and gives each an estimated height', () => {
    vi.useFakeTimers();
    start();
    renderer.update(text, '');
    vi.runAllTimers();
    expect(groups().length).toBeGreaterThan(4);
    for (const group of groups()) {
      expect(group.hasAttribute('data-blocks')).toBe(true);
      expect(group.textContent!.length).toBeLessThan(40_000);
      expect(Number.parseFloat(group.style.getPropertyValue(GROUP_HEIGHT))).toBeGreaterThan(0);
    }
    // A heading or a rule has a top margin: a group never starts with one.
    for (const group of groups().slice(1)) expect(['P', 'UL', 'OL', 'TABLE', 'BLOCKQUOTE', 'PRE', 'DIV']).toContain(group.firstElementChild!.tagName);
  });

  it('leaves no empty group behind when an edit removes every block of one', () => {
    vi.useFakeTimers();
    start();
    renderer.update(text, '');
    vi.runAllTimers();
    const [, second] = groups();
    const parts = Array.from(second.textContent!.matchAll(/code (\d+)/g), (match) => Number(match[1]));
    // Drop every section the second group shows a part of, so all its blocks go.
    const [from, to] = [Math.min(...parts) - 1, Math.max(...parts) + 1];
    const edited = Array.from({ length: 300 }, (_, n) => n).filter((n) => n < from || n > to).map(section).join('\n\n');
    renderer.update(edited, '');
    vi.runAllTimers();
    expect(groups().every((group) => group.firstChild !== null)).toBe(true);
    const whole = document.createElement('article');
    whole.innerHTML = renderMarkdown(edited);
    expect(shownHtml(article)).toBe(whole.innerHTML);
  });
});

describe('a document whose rest is still arriving', () => {
  it('shows the first screen of its start without the block the cut may have split, then the whole as the whole-text rendering, keeping what it showed', () => {
    vi.useFakeTimers();
    start();
    vi.spyOn(article, 'getBoundingClientRect').mockImplementation(() => ({ bottom: article.querySelectorAll(':scope > [data-blocks] > *').length > 3 ? 10_000 : 0 }) as DOMRect);
    const filler = Array.from({ length: 900 }, (_, i) => `paragraph ${i} ${'word '.repeat(12)}`).join('\n\n');
    const text = `# First heading\n\nintro\n\n${filler}\n\n\`\`\`\nfence\n\nacross the cut\n\`\`\`\n\nend\n`;
    // Cut inside the fence, and inside the first piece the parser takes.
    const partial = text.slice(0, text.indexOf('across'));
    const shortStart = 'x'.repeat(10) + '\n\n# First heading\n\n```\nopen fence';
    let completed = 0;
    renderer = new ArticleRenderer(article, { onComplete: () => completed++ });

    renderer.update(shortStart, '/docs/long.md', true);
    expect(article.querySelector('pre')).toBeNull();
    expect(article.querySelector('h1')?.textContent).toBe('First heading');

    renderer.update(partial, '/docs/long.md', true);
    vi.runAllTimers();
    const heading = article.querySelector('h1');
    expect(heading?.textContent).toBe('First heading');
    expect(article.querySelectorAll('p').length).toBeLessThan(200);
    expect(article.dataset.rendered).toBe('partial');
    expect(completed).toBe(0);

    renderer.update(text, '/docs/long.md');
    expect(article.querySelector('h1')).toBe(heading);
    vi.runAllTimers();
    expect(completed).toBe(1);
    const whole = document.createElement('article');
    whole.innerHTML = renderMarkdown(text);
    expect(shownHtml(article)).toBe(whole.innerHTML);
  });
});

describe('pictures and links of a document', () => {
  it('loads relative pictures from the document folder and shows remote ones as their text', () => {
    start();
    renderer.update('![a](./doc_img/x.png) ![b](../up/y%20z.png) ![c](https://example.com/c.png) ![d](data:image/png;base64,AAAA)\n\n<img src="//cdn.example.com/e.png" alt="e">', '/w/docs/guide.md');
    const sources = Array.from(article.querySelectorAll('img'), (img) => img.getAttribute('src'));
    expect(sources).toEqual([
      `asset://localhost/${encodeURIComponent('/w/docs/doc_img/x.png')}`,
      `asset://localhost/${encodeURIComponent('/w/up/y z.png')}`,
      'data:image/png;base64,AAAA',
    ]);
    expect(Array.from(article.querySelectorAll('.md-image-blocked'), (span) => span.textContent)).toEqual(['c', 'e']);
  });

  it('leaves relative pictures alone in a document without a path', () => {
    start();
    renderer.update('![a](x.png)', '');
    expect(article.querySelector('img')!.getAttribute('src')).toBe('x.png');
  });
});
