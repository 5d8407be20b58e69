// Typing into a large document in the real window under Xvfb, with real X key
// events, while auto-saves run between the bursts: the file on disk ends up
// holding every key, in the order typed. Needs DISPLAY and a build that
// accepts --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** About `bytes` of Markdown: headed sections of prose, lists and code. */
function largeDocument(bytes) {
  const section = (n) =>
    `## Section ${n}\n\nThe release ${n} changes the reader, the editor and the exporter; ` +
    `see **the notes** and [the list](https://example.org/${n}).\n\n- one\n- two\n\n` +
    '```js\nconst answer = 42;\n```\n\n';
  let text = '# Large\n\n';
  for (let n = 1; text.length < bytes; n++) text += section(n);
  return text;
}

let driver;
let root;
let workspace;

before(async () => {
  if (skip) return;
  root = windowRoot('window-typing');
  workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  driver = await startWindow(root, { args: [workspace] });
});

after(() => closeWindow(driver, root));

test('bursts typed into a 1 MB document while auto-saves run all reach the file, in order', { skip, timeout: 240000 }, async () => {
  const file = join(workspace, 'large.md');
  const original = largeDocument(1024 * 1024);
  writeFileSync(file, original);
  const row = '.file-tree-row[data-path="large.md"]';
  await driver.waitFor(`return document.querySelector('${row}')`);
  await driver.click(await driver.find(row));
  await driver.waitFor(
    `return document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith('large.md') && !document.querySelector('[data-testid=loading-overlay]')`,
    30000,
  );
  windowKeys('ctrl+e');
  await driver.waitFor('return document.querySelector(".cm-content")');
  await driver.click(await driver.find('.cm-content'));
  windowKeys('ctrl+End');
  await sleep(300);

  // Pauses short enough to fall inside a report or a commit of the last
  // burst, and long enough for the auto-save to write between bursts.
  const pauses = [80, 250, 450, 3300];
  let typed = '';
  for (let n = 1; n <= 24; n++) {
    const burst = `[E${n}:quick${n}]`;
    windowType(burst);
    typed += burst;
    await sleep(pauses[n % pauses.length]);
  }

  const expected = original + typed;
  const end = Date.now() + 30000;
  let disk = '';
  while (Date.now() < end) {
    disk = readFileSync(file, 'utf8');
    if (disk === expected) break;
    await sleep(250);
  }
  const shot = await driver.screenshot();
  writeFileSync(join(tmpdir(), 'velsor-window-typing.png'), Buffer.from(shot, 'base64'));
  // The tail tells what went wrong; the whole text must match.
  assert.equal(disk.slice(original.length - 20), expected.slice(original.length - 20), 'the typed end of the file');
  assert.equal(disk.length, expected.length);
  assert.ok(disk === expected, 'the file holds the document and every key typed');
  windowKeys('Escape');
});
