// An HTML file's preview in the real window under Xvfb: the frame shows the
// page's own text, runs none of its scripts, and draws the pictures the page
// names relative to its file. Needs DISPLAY and a build that accepts
// --automation (VELSOR_AUTOMATION_BIN); skipped otherwise. The screenshots are
// kept in VELSOR_SHOTS when set, else in the system's temporary folder.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window-html');
  const workspace = join(root, 'home', 'project');
  mkdirSync(join(workspace, 'site', 'pics'), { recursive: true });
  mkdirSync(join(workspace, 'shared'));
  writeFileSync(
    join(workspace, 'page.html'),
    `<!DOCTYPE html><html><head><style>h1 { color: #b00020 }</style></head><body>
      <h1>Release notes</h1><p>Every HTML file shows its page in the preview.</p>
      <script>document.body.append('a script ran')</script></body></html>`,
  );
  execFileSync('convert', ['-size', '240x120', 'xc:#e02020', join(workspace, 'site', 'pics', 'red.png')]);
  execFileSync('convert', ['-size', '90x60', 'xc:#2040e0', join(workspace, 'shared', 'blue dot.png')]);
  writeFileSync(
    join(workspace, 'site', 'index.html'),
    `<html><body><p>A page with two pictures beside its file.</p>
      <img id="red" src="pics/red.png" alt="red"><img id="blue" src="../shared/blue%20dot.png" alt="blue"></body></html>`,
  );
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"page.html\\"]")');
});

after(() => closeWindow(driver, root));

/** Opens the file from the tree (`row`: a selector without single quotes) and, once its preview frame is there, runs `inFrame` (a script's source) inside it until it answers. */
async function previewOf(row, inFrame) {
  await driver.waitFor(`return document.querySelector('${row}')`);
  await driver.click(await driver.find(row));
  await driver.waitFor('return document.querySelector(\'iframe[title="HTML Preview"]\')');
  await driver.frame(await driver.find('iframe[title="HTML Preview"]'));
  try {
    return await driver.waitFor(inFrame);
  } finally {
    await driver.parentFrame();
  }
}

test("the preview shows the page's text and runs none of its scripts", { skip }, async () => {
  const text = await previewOf('.file-tree-row[data-path="page.html"]', 'return document.body && document.body.innerText.trim()');
  assert.equal(text, 'Release notes\n\nEvery HTML file shows its page in the preview.');
  // The page cannot look into the frame, nor the frame into the page.
  assert.equal(await driver.script('return document.querySelector(\'iframe[title="HTML Preview"]\').contentDocument'), null);
  await driver.keepScreenshot('velsor-window-html-page');
});

test('the preview draws the pictures named relative to the file', { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="site"]'));
  const sizes = await previewOf(
    '.file-tree-row[data-path="site/index.html"]',
    `const pictures = [...document.images];
     return pictures.length === 2 && pictures.every((p) => p.complete) && pictures.map((p) => [p.id, p.naturalWidth, p.naturalHeight]);`,
  );
  assert.deepEqual(sizes, [['red', 240, 120], ['blue', 90, 60]]);
  await driver.keepScreenshot('velsor-window-html-pictures');
});
