import { describe, expect, it, vi } from 'vitest';
import JSZip from 'jszip';
import { renderMarkdown } from '../render';
import { docxModel, type ParagraphModel, type RunModel, type TableModel } from './docxModel';
import { buildDocx } from './docx';
import { buildPptx } from './pptx';
import { inlineRuns, markdownToSlides } from './slides';
import { CODE_LINES_ALONE, CODE_LINES_BELOW_BULLETS, fitSlides } from './slideFit';
import { buildHtmlPage, escapeHtmlText } from './html';
import { exportNames, suggestedTarget } from './formats';
import { exportDocument, type BuildInput } from './exportDocument';
import {
  BAND_PAGES,
  bandEnd,
  PAGE_MARGIN,
  PDF_SCALE,
  pdfScale,
  pageCssHeight,
  pageSlices,
  renderBands,
  pictureGroups,
  MAX_PICTURE_PIXELS,
  sliceAt,
  type KeepTogether,
  type PdfSlice,
} from './pdfLayout';
import type { ExportIo } from './nativeWrite';

describe('names', () => {
  it.each([
    ['C:\\docs\\guide.md', 'PDF', 'C:\\docs\\guide.pdf', 'guide'],
    ['/home/u/notes/week.1.md', 'HTML', '/home/u/notes/week.1.html', 'week.1'],
    ['README', 'DOCX', 'README.docx', 'README'],
    ['', 'PPTX', 'document.pptx', 'document'],
    [null, 'PDF', 'document.pdf', 'document'],
    ['a/说明.md', 'PDF', 'a/说明.pdf', '说明'],
  ] as const)('%s as %s', (source, format, target, title) => {
    expect(suggestedTarget(source, format)).toBe(target);
    expect(exportNames(source).title).toBe(title);
  });
});

describe('slides', () => {
  const plain = (text: string, level = 0) => ({ runs: [{ text }], level });

  it('starts a slide per # and ##, keeps fences out of the bullets', () => {
    const text = [
      'intro line',
      '# First',
      '- one **bold** and `code`',
      '    - deep',
      '      - deeper',
      '  1. second level',
      '### minor',
      '```js',
      'let a = 1;',
      '- not a bullet',
      '```',
      'after the block',
      '| a | b |',
      '---',
      '## 第二页 **重点**',
      '```',
      '```',
    ].join('\n');
    expect(markdownToSlides(text)).toEqual([
      { title: '', bullets: [plain('intro line')], code: '' },
      {
        title: 'First',
        bullets: [
          { runs: [{ text: 'one ' }, { text: 'bold', bold: true }, { text: ' and ' }, { text: 'code', code: true }], level: 0 },
          plain('deep', 2),
          plain('deeper', 2),
          plain('second level', 1),
          plain('minor'),
          plain('after the block'),
        ],
        code: 'let a = 1;\n- not a bullet',
      },
      { title: '第二页 重点', bullets: [], code: '' },
    ]);
  });

  it('joins several code blocks of one slide and tolerates an unclosed fence', () => {
    expect(markdownToSlides('# T\n```\na\n```\n```\nb').at(0)?.code).toBe('a\nb');
  });

  it.each([
    ['*em* and ***both***', [{ text: 'em', italic: true }, { text: ' and ' }, { text: 'both', bold: true, italic: true }]],
    ['[site](https://example.com/a?b=1) next', [{ text: 'site', link: 'https://example.com/a?b=1' }, { text: ' next' }]],
    ['[mail](mailto:a@b.c)', [{ text: 'mail', link: 'mailto:a@b.c' }]],
    ['[rel](./other.md) [bad](javascript:alert(1))', [{ text: 'rel [bad](javascript:alert(1))' }]],
    ['~~gone~~ `a*b*c`', [{ text: 'gone', strike: true }, { text: ' ' }, { text: 'a*b*c', code: true }]],
    ['![picture](x.png) 中文 **粗**', [{ text: 'picture 中文 ' }, { text: '粗', bold: true }]],
  ])('formats %s', (source, runs) => {
    expect(inlineRuns(source)).toEqual(runs);
  });
});

describe('slide continuation', () => {
  const long = (i: number) => ({ runs: [{ text: `Point ${i}: ` + 'a sentence that takes most of a line on the slide '.repeat(2) }], level: 0 });

  it('spreads bullets that overflow the box over numbered continuation slides, in order', () => {
    const bullets = Array.from({ length: 30 }, (_, i) => long(i));
    const fitted = fitSlides([{ title: 'Many', bullets, code: '' }]);
    expect(fitted.length).toBeGreaterThan(2);
    expect(fitted.map((slide) => slide.title)).toEqual(fitted.map((_, i) => (i === 0 ? 'Many' : `Many (${i + 1}/${fitted.length})`)));
    expect(fitted.flatMap((slide) => slide.bullets)).toEqual(bullets);
    // a box of 5 in holds about ten such two-line bullets at 16 pt
    for (const slide of fitted) expect(slide.bullets.length).toBeLessThanOrEqual(10);
  });

  it('puts code under bullets that leave room for it and continues long code on slides of its own', () => {
    const code = Array.from({ length: 70 }, (_, i) => `line ${i}`).join('\n');
    const fitted = fitSlides([{ title: 'Code', bullets: [long(0)], code }]);
    expect(fitted[0].bullets).toHaveLength(1);
    expect(fitted[0].code.split('\n')).toHaveLength(CODE_LINES_BELOW_BULLETS);
    expect(fitted.slice(1).every((slide) => slide.bullets.length === 0)).toBe(true);
    expect(fitted.slice(1, -1).every((slide) => slide.codeLines === CODE_LINES_ALONE)).toBe(true);
    expect(fitted.map((slide) => slide.code).join('\n')).toBe(code);
    // a full box of bullets sends its code to the next slide; a small slide stays as it is
    const full = fitSlides([{ title: '', bullets: Array.from({ length: 7 }, (_, i) => long(i)), code: 'x = 1' }]);
    expect(full.map((slide) => [slide.bullets.length, slide.code, slide.title])).toEqual([[7, '', ''], [0, 'x = 1', '']]);
    expect(fitSlides([{ title: 'T', bullets: [long(1)], code: 'y' }])).toEqual([{ title: 'T', bullets: [long(1)], code: 'y', codeLines: 1 }]);
  });

  it('counts Chinese text as wide when it wraps', () => {
    const chinese = { runs: [{ text: '这是一个很长的中文要点。'.repeat(12) }], level: 0 };
    const latin = { runs: [{ text: 'x'.repeat(144) }], level: 0 };
    expect(fitSlides([{ title: '', bullets: Array(12).fill(chinese), code: '' }]).length).toBeGreaterThan(
      fitSlides([{ title: '', bullets: Array(12).fill(latin), code: '' }]).length,
    );
  });
});

const FIXTURE = [
  '# 标题 Title',
  '',
  '- parent item',
  '  - child item',
  '    - grandchild',
  '- second',
  '',
  '| Name | 值 |',
  '|------|----|',
  '| a | 一 |',
  '',
  '```python',
  'print("你好")',
  '',
  'x = 1',
  '```',
  '',
  '> quoted **strong**',
  '',
  '---',
  '',
  'Plain *em* [link](https://example.com) `code`.',
].join('\n');

describe('word document model', () => {
  const model = docxModel(renderMarkdown(FIXTURE));
  const paragraphs = model.blocks.filter((block): block is ParagraphModel => block.kind !== 'table');
  const text = (p: { runs: RunModel[] }) => p.runs.map((r) => r.text).join('');

  it('gives each list item its own text once, at its depth, each numbered list counting on its own', () => {
    const items = paragraphs.filter((p) => p.kind === 'listItem');
    expect(items.map((p) => [text(p), p.list])).toEqual([
      ['parent item', { numbered: null, level: 0 }],
      ['child item', { numbered: null, level: 1 }],
      ['grandchild', { numbered: null, level: 2 }],
      ['second', { numbered: null, level: 0 }],
    ]);
    const numbered = docxModel(renderMarkdown('3. three\n   1. inner\n   2. inner two\n4. four\n\ntext\n\n1. again'));
    expect(numbered.numberedLists).toEqual([{ start: 3 }, { start: 1 }, { start: 1 }]);
    expect(numbered.blocks.filter((b) => b.kind === 'listItem').map((b) => (b as ParagraphModel).list)).toEqual([
      { numbered: 0, level: 0 },
      { numbered: 1, level: 1 },
      { numbered: 1, level: 1 },
      { numbered: 0, level: 0 },
      { numbered: 2, level: 0 },
    ]);
  });

  // Each paragraph as [text, list level] when it carries a bullet or number, else [text, kind, indent].
  const placed = (source: string) =>
    docxModel(renderMarkdown(source)).blocks.map((block) =>
      block.kind === 'table' ? ['table'] : block.list ? [text(block), block.list.level] : [text(block), block.kind, block.indentLeft ?? 0],
    );

  it.each([
    [
      'later paragraphs after the nested list they follow',
      '- `input`: what to read.\n  On the server:\n\n    - one\n    - two\n\n  In the browser:\n\n    - three\n\n- next',
      [['input: what to read. On the server:', 0], ['one', 1], ['two', 1], ['In the browser:', 'normal', 720], ['three', 1], ['next', 0]],
    ],
    [
      'code apart from the text around it, loose or tight',
      '- Loose:\n\n  ```\n  a\n\n  b\n  ```\n\n  After.\n\n1. Tight\n   ```\n   c\n   ```\n   after',
      [['Loose:', 0], ['a', 'code', 720], [' ', 'code', 720], ['b', 'code', 720], ['After.', 'normal', 720], ['Tight', 0], ['c', 'code', 720], ['after', 'normal', 720]],
    ],
    [
      'a nested item\'s own paragraphs at its depth',
      '- outer\n  - inner\n\n    inner more\n\n    > quoted\n- last',
      [['outer', 0], ['inner', 1], ['inner more', 'normal', 1440], ['quoted', 'quote', 2160], ['last', 0]],
    ],
    ['a bullet of its own for an item that opens with a list', '- - deep\n  - deeper', [['', 0], ['deep', 1], ['deeper', 1]]],
  ])('keeps a list item\'s blocks in order: %s', (_, source, expected) => {
    expect(placed(source)).toEqual(expected);
  });

  // A hard break shows as a line break in the text.
  const lines = (p: { runs: RunModel[] }) => p.runs.map((r) => (r.lineBreak ? '\n' : '') + r.text).join('');
  const shapes = (source: string) =>
    docxModel(renderMarkdown(source)).blocks.map((block) =>
      block.kind === 'table' ? ['table', ...block.rows.map((row) => row.cells.map(lines).join(' | '))] : block.list ? [lines(block), block.list.level] : [lines(block), block.kind, block.indentLeft ?? 0],
    );

  it.each([
    [
      'details and its summary',
      '<details><summary>More</summary>\n\n- item one:\n  ```\n  code line\n  ```\n\n</details>\n',
      [['More', 'normal', 0], ['item one:', 0], ['code line', 'code', 720]],
    ],
    [
      'a div holding a heading, a paragraph and code',
      '<div align="center">\n\n## Install\n\nWith npm (installed):\n\n```sh\ngit clone x\ncd x\n```\n\nOr normally:\n\n    cd y\n\n</div>\n',
      [['Install', 'heading2', 0], ['With npm (installed):', 'normal', 0], ['git clone x', 'code', 0], ['cd x', 'code', 0], ['Or normally:', 'normal', 0], ['cd y', 'code', 0]],
    ],
    [
      'loose text in an HTML block, beside a picture and a break',
      '<img src="p.png" width="60"/>\n<br/>\nCaption text under the picture.\n\nAfter.',
      [['Caption text under the picture.', 'normal', 0], ['After.', 'normal', 0]],
    ],
    [
      'code inside a quote',
      '> Quoted words.\n>\n>     quoted code one\n>     quoted code two\n>\n> Quoted after.',
      [['Quoted words.', 'quote', 720], ['quoted code one', 'code', 720], ['quoted code two', 'code', 720], ['Quoted after.', 'quote', 720]],
    ],
    ['hard line breaks', 'line one  \nline two\\\nline three\nsoft', [['line one\nline two\nline three soft', 'normal', 0]]],
    [
      'a div in a list item, its first text with the bullet',
      '- <div>in a div</div>\n\n  after\n- next',
      [['in a div', 0], ['after', 'normal', 720], ['next', 0]],
    ],
    [
      "an HTML table's cells with paragraphs, breaks and code",
      '<table><tr><th>a</th><th>b</th></tr><tr><td><p>one</p><p>two</p></td><td>x<br>y<pre>p  q\nr</pre></td></tr></table>',
      [['table', 'a | b', 'one\ntwo | x\ny\np  q\nr']],
    ],
  ])('reads containers block by block: %s', (_, source, expected) => {
    expect(shapes(source)).toEqual(expected);
  });

  it('writes a hard break as a Word break', async () => {
    const zip = await JSZip.loadAsync(await buildDocx('t', docxModel(renderMarkdown('line one  \nline two'))));
    const xml = await zip.file('word/document.xml')!.async('string');
    expect(xml).toMatch(/line one<\/w:t><\/w:r><w:r><w:br\/>(<w:t[^>]*><\/w:t>)?<\/w:r><w:r><w:t[^>]*>line two</);
  });

  it('reads a table as rows of cells with their formatting, header and alignment', () => {
    const { blocks } = docxModel(renderMarkdown('| Name | **值** | n |\n|:--|:-:|--:|\n| a `x` | 一 | 1 |\n| short |'));
    expect(blocks).toHaveLength(1);
    const table = blocks[0] as TableModel;
    expect(table.columns).toBe(3);
    expect(table.rows.map((row) => row.header)).toEqual([true, false, false]);
    expect(table.rows[0].cells.map((cell) => [text(cell), cell.align])).toEqual([['Name', 'left'], ['值', 'center'], ['n', 'right']]);
    expect(table.rows[0].cells[1].runs).toEqual([{ text: '值', bold: true }]);
    expect(table.rows[1].cells[0].runs).toEqual([{ text: 'a ' }, { text: 'x', font: 'Courier New', size: 20 }]);
    expect(table.rows[2].cells.map(text)).toEqual(['short', '', '']);
  });

  it('writes code lines, rule and runs as the document has them', () => {
    expect(paragraphs[0]).toMatchObject({ kind: 'heading1', runs: [{ text: '标题 Title' }] });
    const code = paragraphs.filter((p) => p.kind === 'code');
    expect(code.map((p) => p.runs[0].text)).toEqual(['print("你好")', ' ', 'x = 1']);
    expect(code[0].runs[0]).toMatchObject({ font: 'Courier New', size: 20 });
    expect(paragraphs.find((p) => p.kind === 'quote')?.runs).toEqual([
      { text: 'quoted ' },
      { text: 'strong', bold: true },
    ]);
    expect(paragraphs.some((p) => p.kind === 'rule')).toBe(true);
    expect(paragraphs.at(-1)!.runs).toEqual([
      { text: 'Plain ' },
      { text: 'em', italics: true },
      { text: ' ' },
      { text: 'link', color: '2563EB', underline: true },
      { text: ' ' },
      { text: 'code', font: 'Courier New', size: 20 },
      { text: '.' },
    ]);
  });

  const wordParagraphs = async (source: string) => {
    const zip = await JSZip.loadAsync(await buildDocx('t', docxModel(renderMarkdown(source))));
    const doc = new DOMParser().parseFromString(await zip.file('word/document.xml')!.async('string'), 'application/xml');
    const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
    const all = (node: Document | Element, tag: string) => Array.from(node.getElementsByTagNameNS(W, tag));
    const value = (node: Element | undefined) => node?.getAttributeNS(W, 'val') ?? null;
    return { all, value, paragraphs: all(doc, 'p').filter((p) => all(p, 't').some((t) => t.textContent !== '')), text: (p: Element) => all(p, 't').map((t) => t.textContent).join('') };
  };

  it('raises and lowers what <sup> and <sub> raise and lower, and strikes what the view strikes', async () => {
    const { all, value, paragraphs } = await wordParagraphs('H<sub>2</sub>O and x<sup>2</sup>, ~~gone~~ and <u>under</u>.');
    const runs = all(paragraphs[0], 'r').map((r) => [all(r, 't')[0]?.textContent, value(all(r, 'vertAlign')[0]), all(r, 'strike').length, all(r, 'u').length]);
    expect(runs).toEqual([
      ['H', null, 0, 0],
      ['2', 'subscript', 0, 0],
      ['O and x', null, 0, 0],
      ['2', 'superscript', 0, 0],
      [', ', null, 0, 0],
      ['gone', null, 1, 0],
      [' and ', null, 0, 0],
      ['under', null, 0, 1],
      ['.', null, 0, 0],
    ]);
  });

  it("gives a quote's list items and code lines the quote's bar and indent, as its paragraphs have", async () => {
    const { all, value, paragraphs, text } = await wordParagraphs('> Quoted words.\n>\n> - quoted item\n>   - nested quoted item\n>\n> ```\n> quoted code\n> ```\n\n- plain item\n\n    plain code');
    const shape = paragraphs.map((p) => [text(p), all(p, 'left').some((edge) => edge.parentElement?.localName === 'pBdr'), Number(all(p, 'ind')[0]?.getAttributeNS('http://schemas.openxmlformats.org/wordprocessingml/2006/main', 'left') ?? 0), value(all(p, 'ilvl')[0])]);
    expect(shape).toEqual([
      ['Quoted words.', true, 720, null],
      ['quoted item', true, 1440, '0'],
      ['nested quoted item', true, 2160, '1'],
      ['quoted code', true, 720, null],
      ['plain item', false, 0, '0'],
      ['plain code', false, 720, null],
    ]);
  });

  it('packs Word tables and Word lists into the .docx', async () => {
    const source = FIXTURE + '\n\n2. two\n   1. nested one\n';
    const zip = await JSZip.loadAsync(await buildDocx('t', docxModel(renderMarkdown(source))));
    const xml = await zip.file('word/document.xml')!.async('string');
    const numbering = await zip.file('word/numbering.xml')!.async('string');
    const doc = new DOMParser().parseFromString(xml, 'application/xml');
    const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
    const all = (node: Document | Element, tag: string) => Array.from(node.getElementsByTagNameNS(W, tag));
    const paragraphText = (p: Element) => all(p, 't').map((t) => t.textContent).join('');

    expect(xml.split('child item').length - 1).toBe(1);
    const [tbl] = all(doc, 'tbl');
    const rows = all(tbl, 'tr');
    expect(rows.map((row) => all(row, 'tc').map(paragraphText))).toEqual([['Name', '值'], ['a', '一']]);
    expect(all(rows[0], 'tblHeader')).toHaveLength(1);
    expect(all(tbl, 'gridCol')).toHaveLength(2);

    const listed = all(doc, 'p')
      .filter((p) => all(p, 'numPr').length > 0)
      .map((p) => [paragraphText(p), all(p, 'ilvl')[0].getAttributeNS(W, 'val')]);
    expect(listed).toEqual([['parent item', '0'], ['child item', '1'], ['grandchild', '2'], ['second', '0'], ['two', '0'], ['nested one', '1']]);
    expect(numbering).toContain('w:val="bullet"');
    expect(numbering).toMatch(/<w:start w:val="2"\/>/);
    expect(xml).toContain('print("你好")'.replace(/"/g, '&quot;'));
  });
});

describe('presentation', () => {
  async function slideXml(markdownText: string) {
    const zip = await JSZip.loadAsync(await buildPptx('deck', fitSlides(markdownToSlides(markdownText))));
    const names = Object.keys(zip.files).filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name));
    const read = (name: string) => zip.file(name)!.async('string');
    return { zip, names, read };
  }

  it('writes one slide per heading with the Chinese text intact', async () => {
    const { names, read } = await slideXml(FIXTURE + '\n## 第二页\n- 要点');
    expect(names).toHaveLength(2);
    const second = await read('ppt/slides/slide2.xml');
    expect(second).toContain('第二页');
    expect(second).toContain('要点');
  });

  it('writes inline formatting as runs, links as hyperlinks, one paragraph property set per paragraph', async () => {
    const { read } = await slideXml('# T\n- plain **bold** *it* `code` [link](https://example.com)\n- next');
    const xml = await read('ppt/slides/slide1.xml');
    const rels = await read('ppt/slides/_rels/slide1.xml.rels');
    expect(xml).not.toContain('**');
    expect(xml).toMatch(/<a:rPr[^>]* b="1"[^>]*>(?:(?!<\/a:r>).)*<a:t>bold<\/a:t>/);
    expect(xml).toMatch(/<a:rPr[^>]* i="1"[^>]*>(?:(?!<\/a:r>).)*<a:t>it<\/a:t>/);
    expect(xml).toMatch(/typeface="Courier New"(?:(?!<\/a:r>).)*<a:t>code<\/a:t>/);
    expect(xml).toMatch(/<a:hlinkClick r:id="(rId\d+)"(?:(?!<\/a:r>).)*<a:t>link<\/a:t>/);
    expect(rels).toContain('Target="https://example.com"');
    const paragraphs = xml.match(/<a:p>.*?<\/a:p>/g)!;
    for (const paragraph of paragraphs) {
      expect(paragraph.match(/<a:pPr\b/g)?.length ?? 0).toBeLessThanOrEqual(1);
      expect(paragraph).toMatch(/^<a:p>(?:<a:pPr|<a:r>|<a:endParaRPr)/);
    }
    const bulleted = paragraphs.filter((p) => p.includes('<a:buChar'));
    expect(bulleted.map((p) => [...p.matchAll(/<a:t>(.*?)<\/a:t>/g)].map((m) => m[1]).join(''))).toEqual(['plain bold it code link', 'next']);
  });
});

describe('html page', () => {
  it('marks the dark theme, escapes the title and inlines the given rules', () => {
    const page = buildHtmlPage({
      bodyHtml: '<p>x</p>',
      themeId: 'dark',
      dark: true,
      base: 'a<b>&"c".md',
      styleRules: ['.theme-dark h1{color:red}'],
    });
    const lines = page.split('\n');
    expect(lines[1]).toBe('<html lang="zh-CN" data-theme="dark">');
    expect(page).toContain(`<title>${escapeHtmlText('a<b>&"c".md')}</title>`);
    expect(page).toContain('<title>a&lt;b&gt;&amp;&quot;c&quot;.md</title>');
    expect(page).toContain('<article class="md-body theme-dark">\n<p>x</p>\n</article>');
    expect(page).toContain('.theme-dark h1{color:red}');
    const light = buildHtmlPage({ bodyHtml: '', themeId: 'github', dark: false, base: 'x', styleRules: [] });
    expect(light.split('\n')[1]).toBe('<html lang="zh-CN">');
    expect(light).not.toContain('--bg:#1a1918');
  });
});

describe('pdf layout', () => {
  const page = pageCssHeight();
  const room = page - 2 * PAGE_MARGIN;

  function check(total: number, spans: KeepTogether[]) {
    const slices = pageSlices(total, spans);
    // contiguous from the top margin to the bottom margin, no page overfull
    expect(slices[0].top).toBe(PAGE_MARGIN);
    slices.slice(1).forEach((slice, i) => expect(slice.top).toBeCloseTo(slices[i].top + slices[i].height, 6));
    const last = slices.at(-1)!;
    expect(last.top + last.height).toBeCloseTo(Math.max(PAGE_MARGIN + 1, total - PAGE_MARGIN), 6);
    for (const slice of slices) expect(slice.height).toBeLessThanOrEqual(room + 1e-6);
    return slices;
  }
  const cuts = (slices: PdfSlice[]) => slices.slice(1).map((slice) => slice.top);

  it('ends every page between lines, never through one', () => {
    // lines 18 px high every 24 px, as a paragraph of 15 px text lays them out
    const lines = Array.from({ length: 400 }, (_, i) => ({ top: PAGE_MARGIN + 24 * i + 3, bottom: PAGE_MARGIN + 24 * i + 21 }));
    const slices = check(PAGE_MARGIN * 2 + 24 * 400, lines);
    // a page gives up at most the line it would have cut
    for (const slice of slices.slice(0, -1)) expect(slice.height).toBeGreaterThan(room - 24);
    for (const cut of cuts(slices)) {
      expect(lines.some((line) => line.top < cut && line.bottom > cut)).toBe(false);
      expect(cut).toBeGreaterThan(PAGE_MARGIN);
    }
  });

  it.each([
    // the end keeps 8 px of room above the line it moved down, or half the gap above it
    ['a line across the page end moves to the next page', [{ top: room + 30, bottom: room + 50 }], [room + 22]],
    ['overlapping spans move the end above all of them', [{ top: room + 20, bottom: room + 45 }, { top: room + 35, bottom: room + 60 }], [room + 12]],
    ['a narrow gap is split in the middle', [{ top: room, bottom: room + 36 }, { top: room + 40, bottom: room + 60 }], [room + 38]],
    ['a picture taller than most of a page is cut where the page ends', [{ top: 100, bottom: 3000 }], [room + PAGE_MARGIN, 2 * room + PAGE_MARGIN]],
    ['a span touching the end is not cut', [{ top: room + PAGE_MARGIN - 20, bottom: room + PAGE_MARGIN }], [room + PAGE_MARGIN]],
  ])('%s', (_, spans, expected) => {
    const slices = check(3200, spans);
    expect(cuts(slices).slice(0, expected.length)).toEqual(expected);
  });

  it('gives one page to an empty content and finds the page of a point', () => {
    expect(check(0, [])).toHaveLength(1);
    const slices = pageSlices(page * 3);
    expect(sliceAt(slices, PAGE_MARGIN)).toBe(0);
    expect(sliceAt(slices, slices[2].top + 1)).toBe(2);
    expect(sliceAt(slices, 1)).toBe(-1);
    expect(sliceAt(slices, page * 3)).toBe(-1);
  });

  it('groups pages into bands whose canvas stays a few pages tall', () => {
    const slices = pageSlices(page * 40 + 10);
    const bands = renderBands(slices);
    expect(bands.flat()).toEqual(slices);
    for (const band of bands) {
      const height = band.reduce((sum, s) => sum + s.height, 0) * PDF_SCALE;
      expect(height).toBeLessThanOrEqual(BAND_PAGES * page * PDF_SCALE);
    }
  });

  it('draws bands from pictures that span several of them, each within the height bound', () => {
    const bands = renderBands(pageSlices(page * 40 + 10));
    const span = (group: PdfSlice[][]) => (bandEnd(group[group.length - 1]) - group[0][0].top) * PDF_SCALE;
    const groups = pictureGroups(bands);
    expect(groups.flat()).toEqual(bands);
    expect(groups.length).toBeLessThan(bands.length / 3);
    for (const group of groups) expect(span(group)).toBeLessThanOrEqual(MAX_PICTURE_PIXELS);
    // A band taller than the bound is still drawn, from a picture of its own.
    const tall = [[{ top: 0, height: 30000 }], [{ top: 30000, height: 100 }], [{ top: 30100, height: 100 }]];
    expect(pictureGroups(tall, 1000, 1)).toEqual([[tall[0]], [tall[1], tall[2]]]);
  });
});

describe('exportDocument', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  function fakeIo(path: string | null) {
    const io: ExportIo & { written: [string, Uint8Array][]; dialogs: unknown[] } = {
      written: [],
      dialogs: [],
      saveDialog: async (options) => {
        io.dialogs.push(options);
        return path;
      },
      writeFile: async (p, bytes) => {
        io.written.push([p, bytes]);
      },
    };
    return io;
  }
  const bytes = async () => new Uint8Array([1, 2, 3]);

  it('asks with the format title, filter and suggested path, then writes once', async () => {
    const io = fakeIo('/out/guide.pdf');
    const progress = vi.fn();
    const build = vi.fn<(input: BuildInput) => Promise<Uint8Array>>(bytes);
    const message = await exportDocument('PDF', '# hi', 'dark', '/docs/guide.md', progress, undefined, io, build);
    expect(message).toBe('Exported as PDF');
    expect(progress).toHaveBeenCalledWith('Rendering...');
    expect(io.dialogs).toEqual([{ title: 'Export PDF', defaultPath: '/docs/guide.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }]);
    expect(build.mock.calls[0][0]).toMatchObject({ dark: true, title: 'guide', base: 'guide.md' });
    expect(io.written).toEqual([['/out/guide.pdf', new Uint8Array([1, 2, 3])]]);
  });

  it.each([
    ['empty text', '   \n', 'HTML', null, 'Cannot export empty document'],
    ['unknown format', '# x', 'ODT', null, 'Unsupported format: ODT'],
    ['failed build', '# x', 'DOCX', new Error('boom'), 'Export failed, please retry'],
    ['empty result', '# x', 'DOCX', new Uint8Array(), 'Export failed, please retry'],
  ] as const)('%s fails with its message and writes nothing', async (_, text, format, outcome, expected) => {
    const io = fakeIo('/out/x');
    const build = async () => {
      if (outcome instanceof Error) throw outcome;
      return outcome ?? new Uint8Array([1]);
    };
    await expect(exportDocument(format, text, 'github', 'x.md', () => {}, undefined, io, build)).rejects.toThrow(expected);
    expect(io.written).toEqual([]);
  });

  it('writes nothing when the dialog is cancelled or the export aborted', async () => {
    const cancelled = fakeIo(null);
    await expect(exportDocument('HTML', '# x', 'github', 'x.md', () => {}, undefined, cancelled, bytes)).resolves.toBeNull();
    expect(cancelled.written).toEqual([]);

    const aborted = fakeIo('/out/x.pdf');
    const controller = new AbortController();
    const build = async () => {
      controller.abort();
      return new Uint8Array([1]);
    };
    await expect(exportDocument('PDF', '# x', 'github', 'x.md', () => {}, controller.signal, aborted, build)).rejects.toThrow(
      'Export cancelled',
    );
    expect(aborted.written).toEqual([]);
  });

  it('passes on the refusal of a chosen name that is not UTF-8 and writes nothing', async () => {
    const io = fakeIo(null);
    const refused = 'name-not-utf8: This name is not valid UTF-8';
    io.saveDialog = async () => {
      throw refused;
    };
    const refusal = exportDocument('HTML', '# x', 'github', 'x.md', () => {}, undefined, io, bytes);
    await expect(refusal).rejects.toBe(refused);
    expect(io.written).toEqual([]);
  });

  it('turns a refused write into the retry message', async () => {
    const io = fakeIo('/etc/shadow');
    io.writeFile = async () => {
      throw 'Access denied';
    };
    await expect(exportDocument('HTML', '# x', 'github', 'x.md', () => {}, undefined, io, bytes)).rejects.toThrow(
      'Export failed, please retry',
    );
  });
});

describe('PDF scale', () => {
  it.each([
    [1, 1],
    [0.5, 1],
    [1.3, 1.25],
    [2, 2],
    [3, 2],
    [Number.NaN, 1],
  ])('a screen of %s device pixels a CSS pixel draws %s image pixels', (ratio, scale) => {
    expect(pdfScale(ratio)).toBe(scale);
  });
});
