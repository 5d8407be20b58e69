// Export and snapshot retention against the real program: a Markdown document
// with a heading, a list, a table, a code block and Chinese text is exported to
// every format through the toolbar and the save dialog, and each file is checked
// with tools that read the format; the Data tab's clean-up prunes the real store.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import JSZip from 'jszip';
import { JSDOM } from 'jsdom';
import { openPage, startVelsor } from './harness.mjs';
import { greyPages } from './pdfPages.mjs';
import { articleWords, shownWithoutPictures, wordParagraphs, wordsMissing } from './exportText.mjs';
import { realDocument } from './realDocument.mjs';

const FIXTURE = `# 导出测试 Export Test

Intro paragraph with **bold** text and 中文内容。

- parent item
  - child item 子项
- second item

| Name | 值 |
|------|----|
| alpha | 一 |

\`\`\`python
def greet():
    return "你好"
\`\`\`

## Second Slide 第二页

- point one
`;

async function waitFor(check, what, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

describe('export', () => {
  let root;
  let app;
  let view;
  const out = {};

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-'));
    const docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    writeFileSync(join(docs, 'guide.md'), FIXTURE);
    for (const ext of ['html', 'pdf', 'docx', 'pptx']) out[ext] = join(docs, `exported.${ext}`);
    app = await startVelsor({
      root,
      args: [join(docs, 'guide.md')],
      dialogs: [out.html, out.pdf, out.docx, out.pptx, null],
    });
    view = await openPage(app);
    await view.page.getByText('导出测试 Export Test').first().waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const exportAs = (label, file) => exportShown(view.page, label, file);

  test('HTML is one self-contained page with highlighted code and the Chinese text', async () => {
    await exportAs('Export as HTML', out.html);
    const html = readFileSync(out.html, 'utf8');
    const { document } = new JSDOM(html).window;
    assert.equal(document.documentElement.getAttribute('lang'), 'zh-CN');
    assert.equal(document.title, 'guide.md');
    const article = document.querySelector('article.md-body');
    assert.ok(article, 'the document article');
    assert.equal(article.querySelector('h1').textContent, '导出测试 Export Test');
    assert.ok(article.querySelector('pre.hljs code span[class^="hljs-"]'), 'highlighted code');
    assert.match(article.querySelector('pre').textContent, /return "你好"/);
    assert.equal(article.querySelectorAll('table tr').length, 2);
    assert.match(html, /\.hljs/, 'code colours are inlined');
    assert.doesNotMatch(html, /<link|<script/, 'nothing is loaded from outside');
  });

  test('PDF has A4 pages holding the text', async () => {
    await exportAs('Export as PDF', out.pdf);
    const info = execFileSync('pdfinfo', [out.pdf], { encoding: 'utf8' });
    assert.match(info, /Page size:\s+595\.\d+ x 841\.\d+ pts \(A4\)/);
    assert.ok(Number(/Pages:\s+(\d+)/.exec(info)[1]) >= 1);
    const text = execFileSync('pdftotext', [out.pdf, '-'], { encoding: 'utf8' });
    for (const expected of ['导出测试 Export Test', '中文内容', 'child item 子项', 'alpha', '值', 'return "你好"', 'Second Slide 第二页']) {
      assert.ok(text.includes(expected), `PDF text holds ${expected}`);
    }
    // the pages are images of the rendered document, not empty
    const png = join(root, 'page');
    execFileSync('pdftoppm', ['-r', '20', '-f', '1', '-l', '1', '-gray', '-png', out.pdf, png]);
    const stats = execFileSync('convert', [`${png}-1.png`, '-format', '%[fx:minima]', 'info:'], { encoding: 'utf8' });
    assert.ok(Number(stats) < 0.5, 'the first page shows dark ink');
  });

  test('Word document holds each paragraph once, a Word table, a Word list and the code', async () => {
    await exportAs('Export as Word', out.docx);
    const zip = await JSZip.loadAsync(readFileSync(out.docx));
    const xml = await zip.file('word/document.xml').async('string');
    const { document } = new JSDOM(xml, { contentType: 'text/xml' }).window;
    const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
    const all = (node, tag) => Array.from(node.getElementsByTagNameNS(W, tag));
    const textOf = (node) => all(node, 't').map((t) => t.textContent).join('');
    const paragraphs = all(document, 'p').map((p) => [all(p, 'pStyle')[0]?.getAttributeNS(W, 'val') ?? '', textOf(p), all(p, 'ilvl')[0]?.getAttributeNS(W, 'val')]);
    const texts = paragraphs.map(([, text]) => text);
    assert.deepEqual(paragraphs[0].slice(0, 2), ['Heading1', '导出测试 Export Test']);
    assert.deepEqual(
      paragraphs.filter(([, , level]) => level !== undefined).map(([, text, level]) => [text, level]),
      [['parent item', '0'], ['child item 子项', '1'], ['second item', '0'], ['point one', '0']],
    );
    assert.equal(texts.filter((text) => text.includes('child item')).length, 1);
    const tables = all(document, 'tbl');
    assert.equal(tables.length, 1);
    assert.deepEqual(all(tables[0], 'tr').map((row) => all(row, 'tc').map(textOf)), [['Name', '值'], ['alpha', '一']]);
    assert.ok(texts.includes('    return "你好"'));
  });

  test('PowerPoint has one slide per heading with bullets and the code box', async () => {
    await exportAs('Export as PPT', out.pptx);
    const zip = await JSZip.loadAsync(readFileSync(out.pptx));
    const slides = Object.keys(zip.files).filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name)).sort();
    assert.equal(slides.length, 2);
    const first = await zip.file('ppt/slides/slide1.xml').async('string');
    for (const expected of ['导出测试 Export Test', 'parent item', 'child item 子项', 'def greet():', '<a:t>bold</a:t>']) {
      assert.ok(first.includes(expected), `first slide holds ${expected}`);
    }
    assert.ok(!first.includes('**'), 'emphasis is formatting, not markers');
    const second = await zip.file('ppt/slides/slide2.xml').async('string');
    assert.ok(second.includes('Second Slide 第二页') && second.includes('point one'));
  });

  test('a cancelled save dialog writes nothing and shows no toast', async () => {
    const { page } = view;
    const before = await page.getByText(/^Exported as /).count();
    await page.getByRole('button', { name: /^Export/ }).first().click();
    await page.getByRole('menuitem', { name: /Export as HTML$/ }).click();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.ok((await page.getByText(/^Exported as /).count()) <= before);
    assert.equal(await page.getByText('Export failed, please retry').count(), 0);
  });
});

describe('snapshot retention', () => {
  let app;
  let view;

  before(async () => {
    app = await startVelsor();
    view = await openPage(app);
    await view.page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0);
  });

  after(async () => {
    await view?.close();
    await app?.stop();
  });

  test('values below 1 fall back, and Clean Up Now keeps one snapshot per document', async () => {
    const doc = join(app.home, 'notes.md');
    writeFileSync(doc, 'x');
    for (const content of ['one', 'two', 'three']) await app.call('create_snapshot', { filePath: doc, content });
    assert.equal((await app.call('get_snapshot_stats')).count, 3);

    const { page } = view;
    await app.menu('settings');
    await page.getByRole('tab', { name: 'Data' }).click();
    await page.getByText('3 snapshots, 11 B').waitFor();
    const days = page.getByRole('spinbutton').nth(0);
    const count = page.getByRole('spinbutton').nth(1);
    await days.fill('-5');
    assert.equal(await days.inputValue(), '30');
    await count.fill('0');
    assert.equal(await count.inputValue(), '100');
    // With the fallbacks nothing is old or over the cap: nothing goes.
    await page.getByRole('button', { name: 'Clean Up Now' }).click();
    await page.getByText('Cleaned up 0 snapshots').waitFor();
    assert.equal((await app.call('get_snapshot_stats')).count, 3);

    await days.fill('1');
    await count.fill('1');
    await page.getByRole('button', { name: 'Clean Up Now' }).click();
    await page.getByText('Cleaned up 2 snapshots').waitFor();
    assert.equal((await app.call('get_snapshot_stats')).count, 1);
    await page.getByText(/1 snapshot, [35] B/).waitFor();

    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Settings saved').waitFor();
    const settings = JSON.parse(readFileSync(join(app.dataDir, 'settings.json'), 'utf8'));
    assert.equal(settings.retention_days, 1);
    assert.equal(settings.retention_count, 1);
  });
});

/** Exports the shown document through the Export menu's `label` item and waits for the file and the toast. */
async function exportShown(page, label, file) {
  await page.getByRole('button', { name: /^Export/ }).first().click();
  await page.getByRole('menuitem', { name: new RegExp(`${label}$`) }).click();
  await waitFor(() => existsSync(file), `${file} to be written`, 120000);
  await page.getByText(/^Exported as /).first().waitFor({ timeout: 120000 });
}

/** Heights of the runs of rows with dark ink on a grey page (greyPages). */
function inkRuns({ width, height, pixels }) {
  const inked = (y) => {
    for (let x = 0; x < width; x++) if (pixels[y * width + x] < 110) return true;
    return false;
  };
  const runs = [];
  let run = 0;
  for (let y = 0; y < height; y++) {
    if (inked(y)) run++;
    // One pale row inside a line (the top of a Chinese glyph standing above
    // the Latin letters, where the page image falls between the rendering's
    // pixels) does not end it.
    else if (run > 0 && y + 1 < height && inked(y + 1)) run++;
    else if (run > 0) {
      runs.push(run);
      run = 0;
    }
  }
  if (run > 0) runs.push(run);
  return runs;
}

// Page breaks: every page of a long document ends between two lines. Each
// page is drawn in grey and split into runs of rows holding dark ink (one run
// per line of text); a line cut in two would leave a short run at the foot of
// one page and the head of the next.
describe('PDF pages', () => {
  let root;
  let app;
  let view;
  let pdf;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-pages-'));
    const docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    const lines = Array.from({ length: 160 }, (_, i) => (i % 40 === 0 ? `## Part ${i / 40} 第${i / 40}部分\n\n` : '') + `Paragraph ${i} — **bold** words and 中文 to fill one line of the page.`);
    writeFileSync(join(docs, 'pages.md'), '# Pages\n\n' + lines.join('\n\n'));
    pdf = join(docs, 'pages.pdf');
    app = await startVelsor({ root, args: [join(docs, 'pages.md')], dialogs: [pdf] });
    view = await openPage(app);
    await view.page.getByText('Paragraph 3 —', { exact: false }).first().waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('end between lines, with the text on them and a size near 100 KB a page', async () => {
    await exportShown(view.page, 'Export as PDF', pdf);
    const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
    assert.ok(pages >= 3, `${pages} pages`);
    assert.ok(readFileSync(pdf).length / pages < 150 * 1024, `${readFileSync(pdf).length / pages} bytes a page`);
    const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    for (const i of [0, 37, 80, 159]) assert.ok(text.includes(`Paragraph ${i} —`), `paragraph ${i} in the text`);

    const all = greyPages(pdf, 100).map(inkRuns);
    const heights = all.flat().sort((a, b) => a - b);
    const line = heights[Math.floor(heights.length / 2)];
    all.forEach((runs, i) => {
      const edges = [runs[0], runs.at(-1)];
      for (const edge of edges) assert.ok(edge >= line * 0.75, `page ${i + 1}: a run of ${edge} rows at its edge, lines take ${line} (runs ${runs.join(" ")})`);
    });
  });
});

// A picture is never cut by a page end when it fits a page: pictures and short
// paragraphs in turn put many of them across the places pages would end.
describe('PDF pictures at page ends', () => {
  let root;
  let app;
  let view;
  let pdf;
  const PICTURE_ROWS = Math.round((300 * 210 * 100) / (820 * 25.4)); // 300 CSS px at 100 dpi

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-pictures-'));
    const docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    execFileSync('convert', ['-size', '240x300', 'xc:#202020', join(docs, 'dark.png')]);
    const blocks = Array.from({ length: 16 }, (_, i) => `Paragraph ${i} before a picture.\n\n![dark ${i}](dark.png)`);
    writeFileSync(join(docs, 'pictures.md'), '# Pictures\n\n' + blocks.join('\n\n'));
    pdf = join(docs, 'pictures.pdf');
    app = await startVelsor({ root, args: [join(docs, 'pictures.md')], dialogs: [pdf] });
    view = await openPage(app);
    await view.page.getByText('Paragraph 3 before', { exact: false }).first().waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('every picture stays whole on one page', async () => {
    await exportShown(view.page, 'Export as PDF', pdf);
    const pictures = greyPages(pdf, 100)
      .flatMap(inkRuns)
      .filter((run) => run > 40);
    assert.equal(pictures.length, 16, `picture runs ${pictures.join(' ')}`);
    for (const run of pictures) assert.ok(Math.abs(run - PICTURE_ROWS) <= 6, `a picture drawn ${run} rows tall, whole it is ${PICTURE_ROWS} (runs ${pictures.join(' ')})`);
  });
});

// What the preview shows comes out in the PDF: pictures beside the document
// and in a folder next to it, and text that reads in order where a line wraps
// after a bold run or inside a hyphenated word.
describe('PDF as the preview shows it', () => {
  let root;
  let app;
  let view;
  let pdf;
  const WRAPPED =
    'This sentence starts plainly, then has a bold run in its middle, and goes on long enough that it has to wrap onto a second line before it ends with omega.';
  const HYPHENATED = 'Then comes a-very-long-hyphenated-chain-of-words-that-cannot-fit-on-one-line-of-the-page-and-so-breaks-at-one-of-its-many-hyphens-somewhere-near-here.';

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-preview-'));
    const notes = join(root, 'home', 'docs', 'notes');
    mkdirSync(join(notes, 'pics'), { recursive: true });
    mkdirSync(join(root, 'home', 'docs', 'shared'), { recursive: true });
    execFileSync('convert', ['-size', '240x120', 'xc:#e02020', join(notes, 'pics', 'red.png')]);
    execFileSync('convert', ['-size', '240x120', 'xc:#2040e0', join(root, 'home', 'docs', 'shared', 'blue dot.png')]);
    const source = WRAPPED.replace('a bold run in its middle', '**a bold run in its middle**');
    // A table that a word longer than the text column would widen (in the
    // PDF the word breaks inside its cell), and a paragraph its own style
    // moves to the right, into the side margin.
    const table = `| Key | Value |\n|---|---|\n| wide | ${'M'.repeat(64)} |`;
    const shifted = `<p style="position: relative; left: 36px">${'Shifted words reach into the margin. '.repeat(24)}</p>`;
    writeFileSync(
      join(notes, 'guide.md'),
      `# Pictures and runs\n\n![red](pics/red.png)\n\n![blue](../shared/blue%20dot.png)\n\n${source}\n\n${HYPHENATED}\n\n${table}\n\n${shifted}\n`,
    );
    pdf = join(notes, 'guide.pdf');
    app = await startVelsor({ root, args: [join(notes, 'guide.md')], dialogs: [pdf] });
    view = await openPage(app);
    await view.page.getByText('Pictures and runs').first().waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('has the pictures and reads the wrapped sentences in order', async () => {
    await exportShown(view.page, 'Export as PDF', pdf);

    // one line of text after another, a line broken after a hyphen joined without a space
    const raw = execFileSync('pdftotext', ['-raw', pdf, '-'], { encoding: 'utf8' });
    const text = raw.replace(/-\n/g, '-').replace(/\s+/g, ' ');
    assert.ok(text.includes(WRAPPED), `the wrapped sentence in order, got: ${raw}`);
    assert.ok(text.includes(HYPHENATED), `the hyphenated chain in order, got: ${raw}`);
    assert.ok(raw.replace(/\s+/g, '').includes('M'.repeat(64)), `the table's long word whole, got: ${raw}`);

    const image = join(root, 'first');
    execFileSync('pdftoppm', ['-r', '30', '-f', '1', '-l', '1', pdf, image]);
    const data = readFileSync(`${image}-1.ppm`);
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(data.subarray(0, 40).toString('latin1'));
    const pixels = data.subarray(header[0].length);
    let red = 0;
    let blue = 0;
    for (let i = 0; i + 2 < pixels.length; i += 3) {
      const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
      if (r > 180 && g < 90 && b < 90) red++;
      if (b > 180 && r < 90 && g < 120) blue++;
    }
    // each picture is about 240 x 120 CSS px, some 700 pixels at this resolution
    assert.ok(red > 300, `the picture beside the document is drawn (${red} red pixels)`);
    assert.ok(blue > 300, `the picture in the folder next to it is drawn (${blue} blue pixels)`);

    // what reaches out of the text column into the side margin is drawn there too
    const [{ width, height, pixels: rows }] = greyPages(pdf, 100, 1);
    let inMargin = 0;
    // the right margin is the last 40 of the page's 820 CSS px
    for (let y = 0; y < height; y++) for (let x = Math.ceil((width * 782) / 820); x < Math.floor((width * 818) / 820); x++) if (rows[y * width + x] < 110) inMargin++;
    assert.ok(inMargin > 20, `the shifted paragraph's text in the right margin (${inMargin} dark pixels)`);
  });
});

// Exports keep every word of the document, wherever the file goes: code
// lines longer than the page wrap in the PDF (they ran off its edge and out
// of its text), and the HTML page is opened from another folder than the
// document's, where its pictures must still show and its code must be
// monospaced without the window's bundled code faces. The Chinese line makes
// the page carry the serif subset that also covers Latin letters.
describe('exports keep every word', () => {
  let root;
  let app;
  let view;
  let docs;
  let elsewhere;
  const LONG_LINE = Array.from({ length: 40 }, (_, i) => `word${i}`).join(' ');
  const LONG_TOKEN = `https://example.invalid/${'segment'.repeat(30)}/end`;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-words-'));
    docs = join(root, 'home', 'docs');
    elsewhere = join(root, 'home', 'elsewhere');
    mkdirSync(join(docs, 'pics'), { recursive: true });
    mkdirSync(elsewhere, { recursive: true });
    execFileSync('convert', ['-size', '240x120', 'xc:#e02020', join(docs, 'pics', 'red.png')]);
    const fixture = `# Words 中文

中文段落，日月新。

Code widths: \`iiiiiiiiiiiiiiii\` and \`MMMMMMMMMMMMMMMM\`.

![red](pics/red.png)

![missing](pics/missing.png)

\`\`\`js
const line = "${LONG_LINE}";
fetch("${LONG_TOKEN}");
\`\`\`

The end.
`;
    writeFileSync(join(docs, 'words.md'), fixture);
    app = await startVelsor({ root, args: [join(docs, 'words.md')], dialogs: [join(docs, 'words.pdf'), join(elsewhere, 'words.html')] });
    view = await openPage(app);
    await view.page.getByText('The end.').first().waitFor({ timeout: 15000 });
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // What the reading view shows: a closed <details> shows only its summary, in the PDF as on screen.
  const shownText = () => view.page.locator('.md-body').first().evaluate((article) => article.innerText);

  test('the PDF holds every word of a code line longer than the page, and the page shows its end', async () => {
    const source = await shownText();
    assert.ok(source.includes('word39') && source.includes(LONG_TOKEN), 'the fixture has its long lines');
    const pdf = join(docs, 'words.pdf');
    await exportShown(view.page, 'Export as PDF', pdf);
    const text = execFileSync('pdftotext', ['-raw', pdf, '-'], { encoding: 'utf8' });
    assert.deepEqual(wordsMissing(source, text), [], `every word in the PDF's text, got: ${text}`);
    // The text layer is placed where the page image draws: nothing of it lies past the page's right edge.
    const boxes = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
    const pageWidth = Number(/<page width="([\d.]+)"/.exec(boxes)[1]);
    const right = Math.max(...Array.from(boxes.matchAll(/xMax="([\d.]+)"/g), (match) => Number(match[1])));
    assert.ok(right <= pageWidth, `the text ends ${right} pt from the left of a ${pageWidth} pt page`);
  });

  test('the HTML page saved in another folder shows its pictures and monospaced code, and says which picture it could not take', async () => {
    const file = join(elsewhere, 'words.html');
    await exportShown(view.page, 'Export as HTML', file);
    await view.page.getByText(/pics\/missing\.png/).first().waitFor({ timeout: 10000 });
    const html = readFileSync(file, 'utf8');
    const { document } = new JSDOM(html).window;
    const red = document.querySelector('img[alt="red"]').getAttribute('src');
    assert.match(red, /^data:image\/png;base64,/);
    assert.deepEqual(Buffer.from(red.slice(red.indexOf(',') + 1), 'base64'), readFileSync(join(docs, 'pics', 'red.png')));
    assert.equal(document.querySelector('img[alt="missing"]').getAttribute('src'), 'pics/missing.png', 'an unreadable picture keeps its address');
    assert.deepEqual(wordsMissing(await shownText(), document.querySelector('article').textContent), []);

    // Opened as a file, in a browser that has none of the named code faces.
    const context = await view.browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(`file://${file}`);
      await page.waitForFunction(() => document.querySelector('img[alt="red"]').complete);
      const shown = await page.evaluate(() => {
        const [narrow, wide] = Array.from(document.querySelectorAll('p code'), (code) => code.getBoundingClientRect().width);
        return { picture: document.querySelector('img[alt="red"]').naturalWidth, narrow, wide };
      });
      assert.equal(shown.picture, 240, 'the picture shows');
      assert.ok(Math.abs(shown.narrow - shown.wide) < 1, `sixteen i and sixteen M are as wide in code: ${shown.narrow} and ${shown.wide} px`);
    } finally {
      await context.close();
    }
  });
});

// The two endings without a file: Cancel in the loading overlay while the PDF
// is drawn, and a document that holds only blanks.
// A table and an HTML block wider than the page, and blocks inside
// containers. The PDF must keep every column and every line (their words in
// the text layer and drawn on the page, nothing past the page's right edge); Word must give each block inside a container
// a paragraph of its own, keep loose text, code lines and hard breaks. A
// collapsed <details> stays closed in the PDF, as on screen.
describe('exports keep every column and every block inside a container', () => {
  let root;
  let app;
  let view;
  let docs;
  const FIXTURE = `# Containers

| c0 | c1 | c2 | c3 | c4 |
|---|---|---|---|---|
| \`AlphaIdentifierNumber0\` | \`BravoIdentifierNumber1\` | \`CharlieIdentifierNumber2\` | \`DeltaIdentifierNumber3\` | \`EchoIdentifierNumber4\` |

<div style="width: 1600px">A block that gives itself a width of its own, far wider than the page, so that the words at the end of its one long line would stand past the right edge: FarRightWord.</div>

<details><summary>More</summary>

- item one:
  \`\`\`
  code line
  \`\`\`

</details>

<div>

Install it (installed):

\`\`\`sh
git clone x
cd x
\`\`\`

</div>

<img src="p.png" width="60"/>
<br/>
Caption text under the picture.

> Quoted words.
>
>     quoted code one
>     quoted code two

Line one  
line two.
`;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-containers-'));
    docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    execFileSync('convert', ['-size', '60x30', 'xc:#3060c0', join(docs, 'p.png')]);
    writeFileSync(join(docs, 'containers.md'), FIXTURE);
    app = await startVelsor({ root, args: [join(docs, 'containers.md')], dialogs: [join(docs, 'containers.pdf'), join(docs, 'containers.docx')] });
    view = await openPage(app);
    await view.page.getByText('Caption text under the picture.').first().waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('the PDF keeps every column of a wide table and every line of a wide block, in its text and on its page', async () => {
    const file = join(docs, 'containers.pdf');
    await exportShown(view.page, 'Export as PDF', file);
    const shown = await view.page.locator('.md-body').first().evaluate((article) => article.innerText);
    const text = execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' });
    assert.deepEqual(wordsMissing(shown, text), [], `every shown word in the PDF's text, got: ${text}`);
    for (const word of ['c4', 'EchoIdentifierNumber4', 'FarRightWord.']) assert.ok(text.replace(/\s+/g, '').includes(word), `${word} in the PDF's text`);
    // The text layer lies where the page image draws each word: all of it on
    // the page, and the last column's words drawn in ink there.
    const boxes = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', file, '-'], { encoding: 'utf8' });
    const pageWidth = Number(/<page width="([\d.]+)"/.exec(boxes)[1]);
    const words = Array.from(boxes.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g), (m) => ({
      box: m.slice(1, 5).map(Number),
      text: m[5],
    }));
    const right = Math.max(...words.map(({ box }) => box[2]));
    assert.ok(right <= pageWidth, `the text ends ${right} pt from the left of a ${pageWidth} pt page`);
    const [page] = greyPages(file, 72, 1);
    const inked = ([x0, y0, x1, y1]) => {
      let darkest = 255;
      for (let y = Math.floor(y0); y < Math.ceil(y1); y++) for (let x = Math.floor(x0); x < Math.ceil(x1); x++) darkest = Math.min(darkest, page.pixels[y * page.width + x]);
      return darkest < 128;
    };
    for (const part of ['c4', 'Echo', 'FarRight']) {
      const word = words.find(({ text }) => text.toLowerCase().startsWith(part.toLowerCase()));
      assert.ok(word && inked(word.box), `${part} drawn on the page at ${word?.box}`);
    }
  });

  test('Word gives each block inside a container its own paragraph, keeps loose text, code lines and hard breaks', async () => {
    const file = join(docs, 'containers.docx');
    await exportShown(view.page, 'Export as Word', file);
    const paragraphs = await wordParagraphs(file);
    const cells = paragraphs.filter((p) => p.inTable).map((p) => p.text);
    assert.deepEqual(cells, ['c0', 'c1', 'c2', 'c3', 'c4', 'AlphaIdentifierNumber0', 'BravoIdentifierNumber1', 'CharlieIdentifierNumber2', 'DeltaIdentifierNumber3', 'EchoIdentifierNumber4']);
    assert.deepEqual(
      paragraphs.filter((p) => !p.inTable && p.text !== '').map((p) => (p.level === undefined ? p.text : [p.text, `level ${p.level}`])),
      [
        'Containers',
        'A block that gives itself a width of its own, far wider than the page, so that the words at the end of its one long line would stand past the right edge: FarRightWord.',
        'More',
        ['item one:', 'level 0'],
        'code line',
        'Install it (installed):',
        'git clone x',
        'cd x',
        'Caption text under the picture.',
        'Quoted words.',
        'quoted code one',
        'quoted code two',
        'Line one\nline two.',
      ],
    );
  });
});

// Real READMEs (tables, nested lists, HTML blocks, code in many languages, a
// Chinese chapter): the HTML and Word exports hold every word the reading
// view shows, in its order (Word holds the text of collapsed <details> too;
// the PDF's check is the window test's, over the same documents).
describe('exports of real documents keep every word in order', () => {
  let root;
  let app;
  let view;
  let docs;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-real-'));
    docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    writeFileSync(join(docs, 'real.md'), realDocument(200 * 1024));
    app = await startVelsor({ root, args: [join(docs, 'real.md')], dialogs: [join(docs, 'real.html'), join(docs, 'real.docx')] });
    view = await openPage(app);
    await view.page.waitForFunction(() => document.querySelector('.md-body')?.getAttribute('data-rendered') === 'complete', undefined, { timeout: 120000 });
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const shownText = () => view.page.locator('.md-body').first().evaluate(shownWithoutPictures);

  test('the HTML page holds every shown word in order', async () => {
    const file = join(docs, 'real.html');
    await exportShown(view.page, 'Export as HTML', file);
    const { document } = new JSDOM(readFileSync(file, 'utf8')).window;
    const missing = wordsMissing(await shownText(), document.querySelector('article').textContent);
    assert.deepEqual(missing, [], `${missing.length} shown words missing from the HTML page`);
  });

  test('the Word document holds every shown word in order, none glued to the next', async () => {
    const file = join(docs, 'real.docx');
    await exportShown(view.page, 'Export as Word', file);
    const paragraphs = await wordParagraphs(file);
    const missing = wordsMissing(await shownText(), paragraphs.map((p) => p.text).join('\n'));
    assert.deepEqual(missing, [], `${missing.length} shown words missing from the Word document`);
    // Words are compared without white space: a word glued to the next one
    // would still be found, so each word of the paragraphs must also be one
    // of the document's own (collapsed <details> included).
    const known = new Set(await view.page.locator('.md-body').first().evaluate(articleWords));
    const glued = paragraphs.flatMap((p) => p.text.split(/\s+/)).filter((word) => word !== '' && !known.has(word));
    assert.deepEqual(glued.slice(0, 20), [], `${glued.length} words of the Word document that are no word of the document (two run together)`);
  });
});

describe('export endings without a file', () => {
  let root;
  let docs;
  let app;
  let view;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-end-'));
    docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    // Many pictures of bands long, so that the drawing goes on well past its first band.
    const paragraphs = Array.from({ length: 6000 }, (_, i) => `Paragraph ${i} with **bold** words to fill a line of the page.`);
    writeFileSync(join(docs, 'long.md'), '# Long\n\n' + paragraphs.join('\n\n'));
    writeFileSync(join(docs, 'blank.md'), '   \n \t\n');
    app = await startVelsor({ root, args: [docs], dialogs: [join(docs, 'long.pdf'), join(docs, 'blank.html')] });
    view = await openPage(app);
    await view.page.getByText('long.md', { exact: true }).first().waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  async function startExport(label) {
    const { page } = view;
    await page.getByRole('button', { name: /^Export/ }).first().click();
    await page.getByRole('menuitem', { name: new RegExp(`${label}$`) }).click();
  }

  test('Cancel while the PDF is drawn writes no file and says "Export cancelled"', async () => {
    const { page } = view;
    await page.getByText('long.md', { exact: true }).first().click();
    await page.getByText('Paragraph 3 with', { exact: false }).first().waitFor();
    // Cancel is pressed as the first band of pages is drawn, in the page's own
    // turn: the drawing is under way, where a band used to hold the answer up
    // for a minute, and nearly all of it is still to come however fast the
    // machine draws.
    await page.evaluate(() => {
      const observer = new PerformanceObserver((marks) => {
        if (marks.getEntriesByName('velsor:pdf-band-painted').length === 0) return;
        observer.disconnect();
        const overlay = document.querySelector('[data-testid=loading-overlay]');
        const cancel = [...(overlay?.querySelectorAll('button') ?? [])].find((button) => button.textContent === 'Cancel');
        window.cancelPressed = { at: Date.now(), shown: overlay?.textContent ?? '' };
        cancel?.click();
      });
      observer.observe({ type: 'mark' });
    });
    await startExport('Export as PDF');
    const { at: pressed, shown } = await (await page.waitForFunction(() => window.cancelPressed, null, { timeout: 60000 })).jsonValue();
    assert.equal(shown, 'Rendering...Cancel', 'the progress and Cancel while the first band is drawn');
    await page.getByText('Export cancelled', { exact: true }).waitFor({ timeout: 60000 });
    const waited = Date.now() - pressed;
    // The answer waits at most for the piece of a band being drawn: about a
    // second on a quiet machine, a few on one loaded many times over; it
    // waited for a whole band of seven pages, a minute and more, before.
    assert.ok(waited < 10000, `"Export cancelled" came ${waited} ms after Cancel`);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(existsSync(join(docs, 'long.pdf')), false);
  });

  test('a document of blanks is not exported: "Export failed, please retry"', async () => {
    const { page } = view;
    await page.getByText('blank.md', { exact: true }).first().click();
    await waitFor(async () => (await page.locator('.md-body').count()) > 0 && !(await page.getByText('Paragraph 3 with').count()), 'blank.md open');
    await startExport('Export as HTML');
    await page.getByText('Export failed, please retry', { exact: true }).waitFor();
    assert.equal(existsSync(join(docs, 'blank.html')), false);
  });
});

// The views that exports start from: their panes must fill the content area
// and scroll inside it, or split view has nothing to keep in step.
describe('document views in the content area', () => {
  let root;
  let app;
  let view;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-views-'));
    const docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    writeFileSync(join(docs, 'long.md'), '# Long\n\n' + Array.from({ length: 300 }, (_, i) => `Line ${i}\n`).join('\n'));
    writeFileSync(join(docs, 'page.html'), '<html><body><h1>A page with enough visible text</h1></body></html>');
    app = await startVelsor({ root, args: [docs] });
    view = await openPage(app);
    await view.page.getByText('long.md', { exact: true }).first().waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('in split view the wheel over the editor scrolls its pane, and the preview follows to its end', async () => {
    const { page } = view;
    await page.getByText('long.md', { exact: true }).first().click();
    await page.getByText('Line 3', { exact: true }).first().waitFor();
    await page.keyboard.press('Control+e');
    await page.keyboard.press('Control+e');
    const editor = page.locator('.cm-content').first();
    await editor.waitFor();
    const panes = () =>
      editor.evaluate((content) => {
        const box = content.closest('.cm-scroller');
        const left = content.closest('.overflow-y-auto');
        const right = left.nextElementSibling;
        return { area: [box.scrollHeight, box.clientHeight], left: [left.scrollTop, left.scrollHeight - left.clientHeight], right: [right.scrollTop, right.scrollHeight - right.clientHeight] };
      });
    const start = await panes();
    assert.ok(start.area[0] <= start.area[1] + 1, 'the editor shows its whole text, without a scroll bar of its own');
    assert.ok(start.left[1] > 1000 && start.right[1] > 1000, 'both panes scroll inside the content area');
    await editor.hover();
    await page.mouse.wheel(0, 100000);
    await waitFor(async () => {
      const { left, right } = await panes();
      return left[1] - left[0] < 2 && right[1] - right[0] < 2;
    }, 'both panes at their end', 5000);
    await page.keyboard.press('Control+e');
  });

  test('the HTML preview frame fills the content area', async () => {
    const { page } = view;
    await page.getByText('page.html', { exact: true }).first().click();
    const frame = page.locator('iframe[title="HTML Preview"]');
    await frame.waitFor();
    const [frameHeight, areaHeight] = await frame.evaluate((element) => [
      element.getBoundingClientRect().height,
      element.closest('.content-view').getBoundingClientRect().height,
    ]);
    assert.ok(frameHeight > areaHeight - 60, `frame ${frameHeight}px of ${areaHeight}px`);
  });
});

// Exports follow the document's order: a list item's later paragraphs stay
// after its nested list, and its code stays apart from its text, in Word; in
// the PDF's text layer a word runs on whole across inline formatting.
describe('exports in document order', () => {
  let root;
  let app;
  let view;
  let docs;
  const GLUED = 'Glued: DocumentFragments, boldly, emphasis, links and reloaded.';
  const FIXTURE = `# Order

- \`input\`: what to read.
  On the server, these inputs:

    - server input one
    - server input two

  In the browser, this input:

    - browser input

- Item with code:

  \`\`\`js
  const inItem = 1;
  \`\`\`

  After the code.

1. Tight item
   \`\`\`
   tight code
   \`\`\`
   tight after

${GLUED.replace('DocumentFragments', '`DocumentFragment`s').replace('boldly', '**bold**ly').replace('emphasis', '*em*phasis').replace('links', '[link](x)s').replace('reloaded', 're`load`ed')}
`;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-order-'));
    docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    writeFileSync(join(docs, 'order.md'), FIXTURE);
    app = await startVelsor({ root, args: [join(docs, 'order.md')], dialogs: [join(docs, 'order.docx'), join(docs, 'order.pdf')] });
    view = await openPage(app);
    await view.page.getByText('tight after').first().waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('Word keeps each paragraph, nested list and code line of a list item apart, in order, at its depth', async () => {
    const file = join(docs, 'order.docx');
    await exportShown(view.page, 'Export as Word', file);
    const zip = await JSZip.loadAsync(readFileSync(file));
    const { document } = new JSDOM(await zip.file('word/document.xml').async('string'), { contentType: 'text/xml' }).window;
    const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
    const all = (node, tag) => Array.from(node.getElementsByTagNameNS(W, tag));
    const attribute = (node, tag, name) => all(node, tag)[0]?.getAttributeNS(W, name) ?? '';
    // Each paragraph as its text and where it stands: its list level, or its own indent.
    const paragraphs = all(document, 'p').map((p) => {
      const text = all(p, 't').map((t) => t.textContent).join('');
      const level = attribute(p, 'ilvl', 'val');
      return level ? [text, `level ${level}`] : [text, `indent ${attribute(p, 'ind', 'left') || 0}`];
    });
    assert.deepEqual(paragraphs.slice(1, -1), [
      ['input: what to read. On the server, these inputs:', 'level 0'],
      ['server input one', 'level 1'],
      ['server input two', 'level 1'],
      ['In the browser, this input:', 'indent 720'],
      ['browser input', 'level 1'],
      ['Item with code:', 'level 0'],
      ['const inItem = 1;', 'indent 720'],
      ['After the code.', 'indent 720'],
      ['Tight item', 'level 0'],
      ['tight code', 'indent 720'],
      ['tight after', 'indent 720'],
    ]);
    assert.deepEqual(paragraphs.at(-1), [GLUED, 'indent 0']);
  });

  test("the PDF's text layer reads a word glued to inline code, emphasis or a link as one word", async () => {
    const file = join(docs, 'order.pdf');
    await exportShown(view.page, 'Export as PDF', file);
    // The words as a reader finds them: -bbox lists each word pdftotext sees, apart from the next by a gap.
    const boxes = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
    const words = Array.from(boxes.matchAll(/<word [^>]*>([^<]*)<\/word>/g), (match) => match[1]).join(' ');
    assert.ok(words.includes(GLUED), `the glued words whole, got: ${words}`);
    const text = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
    assert.ok(text.includes(GLUED), `the glued words whole in the plain text, got: ${text}`);
  });
});

describe('a raw-text tag named in prose hides nothing', () => {
  let root;
  let app;
  let view;
  let docs;
  const TAGS = ['script', 'style', 'title', 'xmp', 'iframe', 'plaintext', 'textarea', 'noembed', 'noframes'];
  // Each tag inside a paragraph, a list item, a table cell and a quote, each followed by a sentence of its own.
  const fixture = `# Raw text tags\n\n${TAGS.map(
    (tag, i) => `## Section ${i} of ${tag}

The replacement for the ${tag} path is "<${tag}>". After paragraph ${tag}.

- the <${tag}> element
- after item ${tag}

| Tag | Use |
| --- | --- |
| <${tag}> | after cell ${tag} |

> Write <${tag}> here.

After quote ${tag}.
`,
  ).join('\n')}\n## The end\n\nEvery block shown.\n`;
  const sentinels = TAGS.flatMap((tag) => [`After paragraph ${tag}.`, `after item ${tag}`, `after cell ${tag}`, `After quote ${tag}.`]).concat(['Every block shown.']);

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-raw-'));
    docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    writeFileSync(join(docs, 'tags.md'), fixture);
    const outs = ['html', 'pdf', 'docx', 'pptx'].map((ext) => join(docs, `tags.${ext}`));
    app = await startVelsor({ root, args: [join(docs, 'tags.md')], dialogs: outs });
    view = await openPage(app);
    await view.page.getByText('Every block shown.').first().waitFor({ timeout: 30000 });
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const missingFrom = (text) => sentinels.filter((sentinel) => !text.replace(/\s+/g, ' ').includes(sentinel));

  test('the reading view shows every block after each tag, and each tag as text', async () => {
    const shown = await view.page.locator('.md-body').first().evaluate((article) => article.innerText);
    assert.deepEqual(missingFrom(shown), []);
    for (const tag of TAGS) assert.ok(shown.includes(`path is “<${tag}>”`), `the paragraph shows <${tag}>`);
  });

  test('HTML, PDF, Word and presentation exports hold every block after each tag', async () => {
    await exportShown(view.page, 'Export as HTML', join(docs, 'tags.html'));
    const { document } = new JSDOM(readFileSync(join(docs, 'tags.html'), 'utf8')).window;
    assert.deepEqual(missingFrom(document.querySelector('article').textContent), [], 'HTML');

    await exportShown(view.page, 'Export as PDF', join(docs, 'tags.pdf'));
    const pdfText = execFileSync('pdftotext', ['-raw', join(docs, 'tags.pdf'), '-'], { encoding: 'utf8' });
    assert.deepEqual(missingFrom(pdfText), [], 'PDF');

    await exportShown(view.page, 'Export as Word', join(docs, 'tags.docx'));
    const paragraphs = await wordParagraphs(join(docs, 'tags.docx'));
    assert.deepEqual(missingFrom(paragraphs.map((p) => p.text).join('\n')), [], 'Word');

    await exportShown(view.page, 'Export as PPT', join(docs, 'tags.pptx'));
    const zip = await JSZip.loadAsync(readFileSync(join(docs, 'tags.pptx')));
    const slideNames = Object.keys(zip.files).filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name));
    const slides = await Promise.all(slideNames.map((name) => zip.file(name).async('string')));
    const slideText = slides.map((xml) => Array.from(xml.matchAll(/<a:t>([^<]*)<\/a:t>/g), (m) => m[1]).join(' ')).join('\n');
    assert.ok(slideText.includes('Every block shown.'), 'the presentation reaches the last slide');
    for (const tag of TAGS) assert.ok(slideText.includes(`After paragraph ${tag}.`), `the presentation holds the paragraph after <${tag}>`);
  });
});

describe('the PDF keeps words whole and its text layer holds what the page shows', () => {
  let root;
  let app;
  let view;
  let docs;
  const SHORT = ['capture', 'boolean', 'OPTION', 'process.cwd()', 'String', '(required)', 'default', 'callback'];
  const LONG_URL = `https://example.invalid/${'very-long-path-segment-'.repeat(8)}end`;
  // A long last column: a table laid out by the letters of its words rather than the words squeezed the short ones.
  const DESCRIPTION = 'Whether the callback runs in the capture phase of the event, before any handler below it sees the event at all, and whether it is removed after it ran once. '.repeat(2).trim();
  const fixture = `# Words in tables

| Option | Type | Default | Description |
| --- | --- | --- | --- |
| capture | boolean | false | ${DESCRIPTION} |
| OPTION | String (required) | none | The name given to process.cwd() when the default is absent. ${DESCRIPTION} |

| Name | Where |
| --- | --- |
| callback | ${LONG_URL} |

<details>
<summary>Shown summary line</summary>

Hiddenwordalpha hiddenwordbeta under the closed summary.

</details>

The paragraph after the details.
`;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-export-whole-'));
    docs = join(root, 'home', 'docs');
    mkdirSync(docs, { recursive: true });
    writeFileSync(join(docs, 'whole.md'), fixture);
    app = await startVelsor({ root, args: [join(docs, 'whole.md')], dialogs: [join(docs, 'whole.pdf')] });
    view = await openPage(app);
    await view.page.getByText('The paragraph after the details.').first().waitFor({ timeout: 15000 });
    await exportShown(view.page, 'Export as PDF', join(docs, 'whole.pdf'));
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('a short word in a table stays whole, a word too long for its column breaks, and none lies past the page', () => {
    const text = execFileSync('pdftotext', ['-raw', join(docs, 'whole.pdf'), '-'], { encoding: 'utf8' });
    const words = new Set(text.split(/\s+/));
    assert.deepEqual(SHORT.filter((word) => !words.has(word)), [], `words of the tables, whole, in: ${text}`);
    // The address cannot fit its column whole: its letters are all there, in order, on several lines.
    assert.ok(text.replace(/\s+/g, '').includes(LONG_URL), 'the long address is kept');
    const boxes = execFileSync('pdftotext', ['-bbox', join(docs, 'whole.pdf'), '-'], { encoding: 'utf8' });
    const pageWidth = Number(/<page width="([\d.]+)"/.exec(boxes)[1]);
    const right = Math.max(...Array.from(boxes.matchAll(/xMax="([\d.]+)"/g), (match) => Number(match[1])));
    assert.ok(right <= pageWidth, `the text ends ${right} pt from the left of a ${pageWidth} pt page`);
  });

  test("a collapsed details' words are not in the text layer; its summary and what follows are, in order", () => {
    const text = execFileSync('pdftotext', ['-raw', join(docs, 'whole.pdf'), '-'], { encoding: 'utf8' });
    assert.doesNotMatch(text, /hiddenword/i);
    const summary = text.indexOf('Shown summary line');
    assert.ok(summary >= 0 && text.indexOf('The paragraph after the details.') > summary, text);
  });
});
