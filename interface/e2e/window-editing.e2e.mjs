// Editing in the real window under Xvfb, with real X key events: another
// program's append to an open subfolder document survives the auto-save, and
// undo works after typing and after a toolbar edit, by key and from the Edit
// menu. Needs DISPLAY and a build that accepts --automation
// (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let driver;
let root;
let workspace;

// The editor's lines as it draws them (a small document is drawn whole).
const editorText = () => driver.script('return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent).join("\\n")');

async function waitForText(expected, what) {
  const end = Date.now() + 8000;
  let seen;
  while (Date.now() < end) {
    seen = await editorText();
    if (seen === expected) return;
    await sleep(100);
  }
  assert.equal(seen, expected, what);
}

async function clickRow(path) {
  await driver.waitFor(`return document.querySelector('.file-tree-row[data-path="${path}"]')`);
  await driver.click(await driver.find(`.file-tree-row[data-path="${path}"]`));
}

async function edit(path) {
  await clickRow(path);
  const name = path.split('/').pop();
  await driver.waitFor(`return document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith(${JSON.stringify(name)})`);
  windowKeys('ctrl+e');
  await driver.waitFor('return document.querySelector(".cm-content")');
  await driver.click(await driver.find('.cm-content'));
  windowKeys('ctrl+End');
}

before(async () => {
  if (skip) return;
  root = windowRoot('window-editing');
  workspace = join(root, 'home', 'project');
  mkdirSync(join(workspace, 'docs'), { recursive: true });
  writeFileSync(join(workspace, 'docs', 'log.md'), '# Log\n\nfirst entry\n');
  writeFileSync(join(workspace, 'notes.md'), 'plain words');
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=docs]")');
  await clickRow('docs');
  // The folder is watched from 1 s after it became the workspace.
  await sleep(1200);
});

after(() => closeWindow(driver, root));

test('an outside append to an open subfolder document survives the next auto-save', { skip }, async () => {
  const file = join(workspace, 'docs', 'log.md');
  await edit('docs/log.md');
  windowType('mine');
  await waitForText('# Log\n\nfirst entry\nmine', 'the typed text');
  appendFileSync(file, 'appended outside\n');
  await driver.waitFor('return document.body.innerText.includes("File Modified Externally")');
  await sleep(3500);
  assert.equal(readFileSync(file, 'utf8'), '# Log\n\nfirst entry\nappended outside\n');
  await driver.script('[...document.querySelectorAll("button")].find((b) => b.textContent === "Load External Version").click()');
  await waitForText('# Log\n\nfirst entry\nappended outside\n', 'the outside text in the editor');
  windowKeys('Escape');
});

test('undo and redo after typing and after a toolbar edit, by key and from the Edit menu', { skip }, async () => {
  await edit('notes.md');
  windowType(' typed');
  await waitForText('plain words typed', 'the typed text');
  windowKeys('ctrl+z');
  await waitForText('plain words', 'undo of the typing');
  windowKeys('ctrl+shift+z');
  await waitForText('plain words typed', 'redo of the typing');

  windowKeys('ctrl+Home', 'Right', 'Right', 'Right', 'Right', 'Right', 'Right', 'shift+Right', 'shift+Right', 'shift+Right', 'shift+Right', 'shift+Right');
  await driver.click(await driver.find('button[title="Bold"]'));
  await waitForText('plain **words** typed', 'the toolbar edit');
  windowKeys('ctrl+z');
  await waitForText('plain words typed', 'undo of the toolbar edit');

  // The Edit menu through the keyboard: F10 opens the menu bar at "Velsor".
  windowKeys('F10', 'Right', 'Right', 'Down', 'Return');
  await waitForText('plain words', 'Undo from the Edit menu');
  windowKeys('F10', 'Right', 'Right', 'Down', 'Down', 'Return');
  await waitForText('plain words typed', 'Redo from the Edit menu');

  const shot = await driver.screenshot();
  writeFileSync(join(tmpdir(), 'velsor-window-editing.png'), Buffer.from(shot, 'base64'));
  windowKeys('Escape');
});
