// PDF export in the real window under Xvfb, as a user makes it: the toolbar's
// Export menu, the GTK save dialog answered with the Enter key, then the file
// read back. The pictures beside the document must be drawn (they load through
// the asset scheme, another origin than the page), the text must read in order
// where a line wraps after a bold run, and the Chinese text must be there. The
// first page is kept as a PNG in VELSOR_SHOTS when it is set, to look at. Needs
// DISPLAY and a build that accepts --automation (VELSOR_AUTOMATION_BIN).

import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

const run = promisify(execFile);

const WRAPPED =
  'This sentence starts plainly, then has a bold run in its middle, and goes on long enough that it has to wrap onto a second line before it ends with omega.';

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
  writeFileSync(join(docs, 'guide.md'), `# 导出 Export\n\n中文段落，检查字形。\n\n![red](pics/red.png)\n\n${source}\n\n\`\`\`js\nconst greeting = "你好";\n\`\`\`\n`);
  driver = await startWindow(root, { args: [docs] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"guide.md\\"]")', 15000);
});

after(() => closeWindow(driver, root));

test('a PDF exported in the window has the picture, the Chinese text and the wrapped sentence in order', { skip }, async () => {
  await driver.script('document.querySelector(".file-tree-row[data-path=\\"guide.md\\"]").click(); return true;');
  await driver.waitFor('return document.querySelector(".md-body")?.getAttribute("data-rendered") === "complete"', 20000);
  await driver.script('document.querySelector("[aria-label=\\"Export\\"]").click(); return true;');
  await driver.waitFor(
    'const item = [...document.querySelectorAll(".toolbar-export-item")].find((b) => b.querySelector(".toolbar-export-badge").textContent === "PDF"); if (!item) return false; item.click(); return true;',
  );
  // The dialog opens in the document's folder with guide.pdf as the name: Enter saves there.
  const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Export PDF$'], { timeout: 20000 });
  const dialog = stdout.trim().split('\n')[0];
  await run('xdotool', ['windowfocus', '--sync', dialog]);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await run('xdotool', ['key', '--window', dialog, 'Return']);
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
  for (const expected of ['导出 Export', '中文段落，检查字形。', 'const greeting = "你好";']) assert.ok(text.includes(expected), `the text holds ${expected}`);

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
