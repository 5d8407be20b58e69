// In the real window under Xvfb, with real X key events: the document changes
// on disk while the user types on, and the question that comes up takes none
// of the keys typed as it appears; typed brackets and quotes reach the file as
// typed. Needs DISPLAY and a build that accepts --automation
// (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, shotsFolder, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let driver;
let root;
let workspace;

before(async () => {
  if (skip) return;
  root = windowRoot('window-outside-change');
  workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'note.md'), '# Note\n');
  writeFileSync(join(workspace, 'typed.md'), '');
  driver = await startWindow(root, { args: [workspace] });
});

after(() => closeWindow(driver, root));

async function edit(name) {
  const row = `.file-tree-row[data-path="${name}"]`;
  await driver.waitFor(`return document.querySelector('${row}')`);
  await driver.click(await driver.find(row));
  await driver.waitFor(`return document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith('${name}')`);
  windowKeys('ctrl+e');
  await driver.waitFor('return document.querySelector(".cm-content")');
  await driver.click(await driver.find('.cm-content'));
  windowKeys('ctrl+End');
  await sleep(300);
}

const editorText = () => driver.script('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString()');

test('the question about an outside change takes no key typed as it appears', { skip, timeout: 120000 }, async () => {
  const file = join(workspace, 'note.md');
  await edit('note.md');
  windowType('Mine so far');
  writeFileSync(file, '# Note\n\nWritten by another program.\n');
  await driver.waitFor('return document.querySelector("[data-testid=external-change-dialog]")', 30000);
  // The very next keys: a space and the words after it.
  windowType(' and more words');
  await sleep(500);
  writeFileSync(join(shotsFolder(), 'velsor-window-outside-change.png'), Buffer.from(await driver.screenshot(), 'base64'));
  assert.equal(await editorText(), '# Note\nMine so far and more words');
  assert.equal(await driver.script('return !!document.querySelector("[data-testid=external-change-dialog]")'), true, 'still asking');
  assert.equal(readFileSync(file, 'utf8'), '# Note\n\nWritten by another program.\n');
  // Tab turns to it at its safe answer; Return gives that answer.
  windowKeys('Tab');
  assert.equal(await driver.script('return document.activeElement.textContent'), 'Decide Later');
  windowKeys('Return');
  await driver.waitFor('return document.querySelector("[data-testid=conflict-notice]")');
  writeFileSync(join(shotsFolder(), 'velsor-window-conflict-notice.png'), Buffer.from(await driver.screenshot(), 'base64'));
  // Decided from the notice: my text goes to disk, the other program's into the history.
  await driver.click(await driver.find('[data-testid=conflict-notice] button'));
  await driver.waitFor('return document.querySelector("[data-testid=external-change-dialog]")');
  await driver.script('[...document.querySelectorAll("[data-testid=external-change-dialog] button")].find((b) => b.textContent === "Keep My Changes").click()');
  const end = Date.now() + 20000;
  while (Date.now() < end && readFileSync(file, 'utf8') !== '# Note\nMine so far and more words') await sleep(200);
  assert.equal(readFileSync(file, 'utf8'), '# Note\nMine so far and more words');
  windowKeys('Escape');
});

test('typed brackets and quotes reach the file as typed', { skip, timeout: 120000 }, async () => {
  const file = join(workspace, 'typed.md');
  await edit('typed.md');
  for (const line of ["It isn't it?", 'Range [1, 2) is half-open.', 'Price is 5$ (approx.']) {
    windowType(line);
    windowKeys('Return');
  }
  windowKeys('ctrl+s');
  const expected = "It isn't it?\nRange [1, 2) is half-open.\nPrice is 5$ (approx.\n";
  const end = Date.now() + 20000;
  while (Date.now() < end && readFileSync(file, 'utf8') !== expected) await sleep(200);
  writeFileSync(join(shotsFolder(), 'velsor-window-typed.png'), Buffer.from(await driver.screenshot(), 'base64'));
  assert.equal(readFileSync(file, 'utf8'), expected);
});
