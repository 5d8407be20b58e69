import { beforeAll, describe, expect, it } from 'vitest';
import { renderMarkdown, renderMarkdownComplete } from './renderMarkdown';
import { loadLanguages } from './highlight';

function parse(markdown: string): HTMLElement {
  const article = document.createElement('article');
  article.innerHTML = renderMarkdown(markdown);
  return article;
}

describe('renderMarkdown', () => {
  beforeAll(() => loadLanguages(['js', 'py', 'typescript']));

  it.each([
    ['```js\nconst a = 1;\n```', 'const'],
    ['```py title=x\ndef f(): pass\n```', 'def'],
    ['```typescript\nlet x: number;\n```', 'let'],
  ])('highlights a fenced block by the first word of its info string: %j', (markdown, keyword) => {
    const pre = parse(markdown).querySelector('pre')!;
    expect(pre.className).toBe('hljs');
    expect(pre.children).toHaveLength(1);
    const code = pre.firstElementChild!;
    expect(code.tagName).toBe('CODE');
    expect(code.className).toBe('');
    expect(code.querySelector('.hljs-keyword')?.textContent).toBe(keyword);
  });

  it.each([
    ['made-up language', '```klingon\n<b> & "q"\n```'],
    ['no language', '```\n<b> & "q"\n```'],
  ])('keeps the %s as escaped text in the same wrapper', (_, markdown) => {
    const html = renderMarkdown(markdown);
    expect(html).toContain('<pre class="hljs"><code>&lt;b&gt; &amp; "q"\n</code></pre>');
    expect(parse(markdown).querySelector('pre b')).toBeNull();
  });

  it('leaves an indented code block without the highlight class', () => {
    const pre = parse('para\n\n    indented code\n').querySelector('pre')!;
    expect(pre.className).toBe('');
    expect(pre.querySelector('code')!.textContent).toBe('indented code\n');
  });

  it.each([
    ['a script element', 'hi <script>alert(1)</script>', 'script'],
    ['an inline event handler', '<img src="x.png" onerror="alert(1)">', '[onerror]'],
    ['a script link address', '<a href="javascript:alert(1)">x</a>', 'a[href]'],
    ['a script link in Markdown', '[x](javascript:alert(1))', 'a[href^="javascript"]'],
    ['an iframe', '<iframe src="https://example.com"></iframe>', 'iframe'],
  ])('removes %s', (_, markdown, selector) => {
    expect(parse(markdown).querySelector(selector)).toBeNull();
  });

  it('passes safe raw HTML and classes through', () => {
    const article = parse('<details class="box"><summary>More</summary>Hidden</details>');
    expect(article.querySelector('details.box summary')?.textContent).toBe('More');
  });

  it('links bare web addresses and makes quotes typographic', () => {
    const article = parse('See https://example.com/page and "quoted" text -- done (c)');
    const link = article.querySelector('a')!;
    expect(link.getAttribute('href')).toBe('https://example.com/page');
    expect(article.textContent).toContain('\u201cquoted\u201d');
    expect(article.textContent).toContain('\u00a9');
  });

  it('gives headings unique ids by the common slug rule, prefixed so they cannot clobber the page', () => {
    const article = parse('# Release Types\n\n## Release *types*\n\n## 版本 说明!\n\n### `a_b` & C++\n\n# Release Types');
    expect(Array.from(article.querySelectorAll('h1, h2, h3'), (h) => h.id)).toEqual([
      'user-content-release-types',
      'user-content-release-types-1',
      'user-content-版本-说明',
      'user-content-a_b--c',
      'user-content-release-types-2',
    ]);
  });

  it('prefixes ids and names of raw HTML too', () => {
    const article = parse('<a name="cookie">x</a> <span id="location">y</span>');
    expect(article.querySelector('a')!.getAttribute('name')).toBe('user-content-cookie');
    expect(article.querySelector('span')!.id).toBe('user-content-location');
  });

  it.each([
    ['a form and its controls', '<form action="/x"><input name="q"><button formaction="/y">Go</button><select><option>1</option></select><textarea>t</textarea></form>', 'form, input, button, select, option, textarea'],
    ['a lone button', '<button>Go</button>', 'button'],
  ])('drops %s', (_, markdown, selector) => {
    const article = parse(markdown);
    expect(article.querySelector(selector)).toBeNull();
  });

  it('leaves task markers literal and picture addresses as written', () => {
    const article = parse('- [ ] task\n\n![pic](img/a.png)');
    expect(article.querySelector('li')!.textContent).toBe('[ ] task');
    expect(article.querySelector('img')!.getAttribute('src')).toBe('img/a.png');
  });

  it('waits for the languages of the text when asked to be complete', async () => {
    const html = await renderMarkdownComplete('```rust\nfn main() {}\n```');
    expect(html).toContain('<span class="hljs-keyword">fn</span>');
  });
});
