// PDF export in the real window under Xvfb, as a user makes it: the toolbar's
// Export menu, the GTK save dialog answered with the Enter key, then the file
// read back. The pictures beside the document must be drawn (they load through
// the asset scheme, another origin than the page), the text must read in order
// where a line wraps after a bold run and whole where a word runs on from
// inline code, and the Chinese text must be there. The
// first page is kept as a PNG in VELSOR_SHOTS when it is set, to look at. A
// long export must have every page drawn: past a few bands, pictures handed
// between threads have come out empty in WebKitGTK and left black pages. Its
// pictures must each come out once, in order, on the page the text puts them
// on, large ones too (the engine once left them blank). Needs
// DISPLAY and a build that accepts --automation (VELSOR_AUTOMATION_BIN).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { emptyPdfPages } from './pdfPages.mjs';
import { realDocument } from './realDocument.mjs';
import { wordsMissing } from './exportText.mjs';
import { answerDialog, closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

const WRAPPED =
  'This sentence starts plainly, then has a bold run in its middle, and goes on long enough that it has to wrap onto a second line before it ends with omega.';
// Words glued to inline code, emphasis and a link, read back whole.
const GLUED = 'Glued: DocumentFragments, boldly and links.';
const GLUED_SOURCE = 'Glued: `DocumentFragment`s, **bold**ly and [link](x)s.';

// Pictures of one colour each, told apart in a page image: every channel low,
// middle or high, never all three alike (text and code are greys).
const COLOURS = [20, 120, 220].flatMap((r) => [20, 120, 220].flatMap((g) => [20, 120, 220].map((b) => [r, g, b]))).filter(([r, g, b]) => !(r === g && g === b));

let driver;
let root;
let docs;

before(async () => {
  if (skip) return;
  root = windowRoot('window-export');
  docs = join(root, 'home', 'docs');
  mkdirSync(join(docs, 'pics'), { recursive: true });
  execFileSync('convert', ['-size', '240x120', 'xc:#e02020', join(docs, 'pics', 'red.png')]);
  const source = WRAPPED.replace('a bold run in its middle', '**a bold run in its middle**');
  writeFileSync(join(docs, 'long.md'), realDocument(200 * 1024));
  mkdirSync(join(docs, 'colours'));
  const filler = 'Words to fill the page between two pictures, so that they fall on pages far apart. '.repeat(36);
  writeFileSync(
    join(docs, 'colours.md'),
    '# Colours\n\n' +
      COLOURS.map((colour, i) => {
        execFileSync('convert', ['-size', '240x600', `xc:rgb(${colour.join(',')})`, join(docs, 'colours', `${i}.png`)]);
        return `## Picture ${i}\n\n${filler}\n\n![colour ${i}](colours/${i}.png)`;
      }).join('\n\n') +
      // A photograph ends it: too many colours for a palette, its band is a JPEG.
      '\n\n## Photograph\n\n![noise](colours/noise.png)\n',
  );
  execFileSync('convert', ['-size', '240x240', 'xc:', '+noise', 'Random', join(docs, 'colours', 'noise.png')]);
  writeFileSync(join(docs, 'guide.md'), `# 导出 Export\n\n中文段落，检查字形。\n\n![red](pics/red.png)\n\n${source}\n\n${GLUED_SOURCE}\n\n\`\`\`js\nconst greeting = "你好";\n\`\`\`\n`);
  driver = await startWindow(root, { args: [docs] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"guide.md\\"]")');
});

after(() => closeWindow(driver, root));

/** The shown document through the Export menu's `format` item; the save dialog opens in its folder with its name, and Enter saves there. */
async function exportShownAs(format) {
  await driver.script('document.querySelector("[aria-label=\\"Export\\"]").click(); return true;');
  await driver.waitFor(
    `const item = [...document.querySelectorAll(".toolbar-export-item")].find((b) => b.querySelector(".toolbar-export-badge").textContent === "${format}"); if (!item) return false; item.click(); return true;`,
  );
  await answerDialog(`Export ${format}`);
}

test('a PDF exported in the window has the picture, the Chinese text, the wrapped sentence in order and glued words whole', { skip }, async () => {
  await driver.script('document.querySelector(".file-tree-row[data-path=\\"guide.md\\"]").click(); return true;');
  await driver.waitFor('return document.querySelector(".md-body")?.getAttribute("data-rendered") === "complete"');
  await exportShownAs('PDF');
  const pdf = join(docs, 'guide.pdf');
  await driver.waitFor('return [...document.querySelectorAll("*")].some((e) => e.childElementCount === 0 && /^Exported as PDF/.test(e.textContent))', 120000);
  assert.ok(existsSync(pdf));

  if (process.env.VELSOR_SHOTS) {
    mkdirSync(process.env.VELSOR_SHOTS, { recursive: true });
    copyFileSync(pdf, join(process.env.VELSOR_SHOTS, 'window-export.pdf'));
  }
  const raw = execFileSync('pdftotext', ['-raw', pdf, '-'], { encoding: 'utf8' });
  const text = raw.replace(/\s+/g, ' ');
  assert.ok(text.includes(WRAPPED), `the wrapped sentence in order, got: ${raw}`);
  for (const expected of ['导出 Export', '中文段落，检查字形。', 'const greeting = "你好";', GLUED]) assert.ok(text.includes(expected), `the text holds ${expected}`);

  const image = join(root, 'first');
  execFileSync('pdftoppm', ['-r', '60', '-f', '1', '-l', '1', '-png', pdf, image]);
  if (process.env.VELSOR_SHOTS) {
    copyFileSync(`${image}-1.png`, join(process.env.VELSOR_SHOTS, 'window-export-page-1.png'));
  }
  execFileSync('pdftoppm', ['-r', '30', '-f', '1', '-l', '1', pdf, image]);
  const data = readFileSync(`${image}-1.ppm`);
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(data.subarray(0, 40).toString('latin1'));
  const pixels = data.subarray(header[0].length);
  let red = 0;
  for (let i = 0; i + 2 < pixels.length; i += 3) if (pixels[i] > 180 && pixels[i + 1] < 90 && pixels[i + 2] < 90) red++;
  assert.ok(red > 300, `the picture is drawn (${red} red pixels)`);
});

test('an HTML page exported in the window carries its picture inside it', { skip }, async () => {
  // guide.md is shown since the first test.
  await exportShownAs('HTML');
  const html = join(docs, 'guide.html');
  for (const end = Date.now() + 60000; !existsSync(html); ) {
    assert.ok(Date.now() < end, 'the HTML export finishes');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  const picture = /<img src="([^"]*)" alt="red"/.exec(readFileSync(html, 'utf8'))?.[1] ?? '';
  assert.equal(Buffer.from(picture.replace(/^data:image\/png;base64,/, ''), 'base64').compare(readFileSync(join(docs, 'pics', 'red.png'))), 0, `the picture as data: ${picture.slice(0, 40)}`);
});

test('exporting over a file that is there asks before replacing it', { skip }, async () => {
  // The first test left guide.pdf beside the document, where the dialog suggests saving again.
  const pdf = join(docs, 'guide.pdf');
  assert.ok(existsSync(pdf));
  const before = statSync(pdf).mtimeMs;
  await exportShownAs('PDF');
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.equal(statSync(pdf).mtimeMs, before, 'nothing written before the question is answered');
  // The question's default answer is to replace.
  execFileSync('xdotool', ['key', 'Return']);
  for (const end = Date.now() + 60000; statSync(pdf).mtimeMs === before; ) {
    assert.ok(Date.now() < end, 'the file is replaced once the question is answered');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
});

/** Opens the document whose first heading is `heading`, exports it as PDF beside it and waits for the file. */
async function exportedPdf(name, heading) {
  await driver.script(`document.querySelector('.file-tree-row[data-path="${name}.md"]').click(); return true;`);
  await driver.waitFor(`return document.querySelector(".md-body")?.getAttribute("data-rendered") === "complete" && document.querySelector(".md-body h1")?.textContent === "${heading}"`, 60000);
  await exportShownAs('PDF');
  const pdf = join(docs, `${name}.pdf`);
  // The file is written whole and renamed into place, so once it is there it is complete.
  for (const end = Date.now() + 300000; !existsSync(pdf); ) {
    assert.ok(Date.now() < end, `the export of ${name}.md finishes`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return pdf;
}

test('every page of a long PDF export is drawn, and its text holds every word the reading view shows', { skip }, async () => {
  const pdf = await exportedPdf('long', 'Benchmark document');
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
  assert.ok(pages > 80, `a long export (${pages} pages)`);
  assert.deepEqual(emptyPdfPages(pdf), [], `no page drawn empty of ${pages}`);
  // Real READMEs, code lines longer than the page among them; what the
  // reading view shows (a closed <details> its summary only). Emoji are in
  // the page images only: the text layer's font has the Basic Multilingual Plane.
  const shown = await driver.script('return document.querySelector(".md-body").innerText;');
  const text = execFileSync('pdftotext', ['-raw', pdf, '-'], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  const missing = wordsMissing(shown, text, { astral: false });
  assert.deepEqual(missing, [], `${missing.length} words of the document missing from the PDF's text`);
  // Compared with white space removed, a word broken across two lines
  // ("captur" "e") still counts as found: outside code, where a line longer
  // than the page breaks anywhere, each short word of the view stands inside
  // one word of the PDF's text.
  const prose = await driver.script(`const article = document.querySelector('.md-body');
    const copy = article.cloneNode(true);
    copy.querySelectorAll('pre, code, img').forEach((element) => element.remove());
    Object.assign(copy.style, { position: 'absolute', left: '-100000px', top: '0', width: article.clientWidth + 'px' });
    article.parentElement.appendChild(copy);
    try { return copy.innerText; } finally { copy.remove(); }`);
  const bare = (word) => word.replace(/^[^A-Za-z0-9]+|[^A-Za-z0-9]+$/g, '').toLowerCase();
  const pdfWords = `\n${text.toLowerCase().split(/\s+/).join('\n')}\n`;
  const broken = [...new Set(prose.split(/\s+/).map(bare))].filter((word) => /^[a-z0-9]{2,14}$/.test(word) && !pdfWords.includes(word));
  assert.deepEqual(broken.slice(0, 20).map((word) => [word, where(word)]), [], `${broken.length} short words of the view broken in the PDF's text`);
});

test('the pictures of a long PDF export come out once each, in order, where their pages are', { skip }, async () => {
  const pdf = await exportedPdf('colours', 'Colours');
  const pages = join(root, 'colours');
  execFileSync('pdftoppm', ['-r', '20', pdf, pages]);
  const files = readdirSync(root).filter((name) => name.startsWith('colours-') && name.endsWith('.ppm')).sort();
  assert.ok(files.length > 30, `a long export (${files.length} pages)`);
  // Which pictures each page shows, read from its image; a picture is some
  // 48 x 120 pixels at this resolution.
  const seen = files.flatMap((name, page) => {
    const data = readFileSync(join(root, name));
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(data.subarray(0, 40).toString('latin1'));
    const pixels = data.subarray(header[0].length);
    const counts = COLOURS.map(() => 0);
    for (let i = 0; i + 2 < pixels.length; i += 3) {
      const found = COLOURS.findIndex(([r, g, b]) => Math.abs(pixels[i] - r) < 30 && Math.abs(pixels[i + 1] - g) < 30 && Math.abs(pixels[i + 2] - b) < 30);
      if (found >= 0) counts[found]++;
    }
    return counts.flatMap((count, colour) => (count > 1500 ? [{ page: page + 1, colour }] : []));
  });
  assert.deepEqual(
    seen.map(({ colour }) => colour),
    COLOURS.map((_, i) => i),
    `each picture once and in order, seen: ${seen.map(({ page, colour }) => `${colour} on page ${page}`).join(', ')}`,
  );
  // And where the text layer, placed from the page itself, says they are.
  for (const { page, colour } of seen) {
    const text = execFileSync('pdftotext', ['-f', String(page - 1 || 1), '-l', String(page), pdf, '-'], { encoding: 'utf8' });
    assert.ok(text.includes(`Picture ${colour}`), `the heading of picture ${colour} comes on page ${page} or the one before`);
  }
  // Every band's image is drawn as many pixels down a page as across it, the
  // photograph's JPEG too: an image taller than its band would be squeezed into it.
  const listed = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
  const bands = listed.map((line) => line.trim().split(/\s+/)).map((cells) => ({ page: cells[0], type: cells[8], across: Number(cells[12]), down: Number(cells[13]) }));
  assert.ok(bands.some(({ type }) => type === 'jpeg'), 'the photograph is a JPEG');
  const squeezed = bands.filter(({ across, down }) => Math.abs(across - down) > 1);
  assert.deepEqual(squeezed, [], 'no image squeezed or stretched down its page');
});
