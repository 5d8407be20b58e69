// The file tree by keyboard in the real window under Xvfb, with real X key
// events, as a desktop program's file tree: Up and Down move between rows,
// Right opens a folder and enters it, Left leaves and closes it, Home and End,
// Enter opens a file, F2 renames, Shift+F10 and the Menu key open the row's
// menu with the focus in it, the arrows move in the menu, and Escape closes
// it back to the row. The screenshots go to VELSOR_SHOTS, else the system's
// temporary folder. Needs DISPLAY and a build that accepts --automation
// (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';

let driver;
let root;
let workspace;

before(async () => {
  if (skip) return;
  root = windowRoot('window-tree');
  workspace = join(root, 'home', 'project');
  mkdirSync(join(workspace, 'docs'), { recursive: true });
  writeFileSync(join(workspace, 'docs', 'guide.md'), '# Guide\n');
  writeFileSync(join(workspace, 'docs', 'notes.md'), '# Notes\n');
  writeFileSync(join(workspace, 'readme.md'), '# Readme\n');
  writeFileSync(join(workspace, 'todo.md'), '# Todo\n');
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=docs]")', 15000);
});

after(() => closeWindow(driver, root));

// The row (its path) or the menu entry (its text) that has the focus.
const focused = () => driver.script('const e = document.activeElement; return e?.dataset.path ?? e?.textContent ?? null');

async function press(key, expected) {
  windowKeys(key);
  await driver.waitFor(`return (document.activeElement?.dataset.path ?? document.activeElement?.textContent) === ${JSON.stringify(expected)}`).catch(async () =>
    assert.fail(`${key} should focus ${expected}, the focus is on ${await focused()}`),
  );
}

test('the arrows move between rows and open and close folders, Home and End reach the ends, Enter opens a file', { skip }, async () => {
  await driver.script('document.querySelector(".file-tree-row[data-path=docs]").focus()');
  await press('Down', 'readme.md');
  await press('Down', 'todo.md');
  await press('Home', 'docs');
  await press('End', 'todo.md');
  await press('Up', 'readme.md');
  await press('Up', 'docs');
  windowKeys('Right');
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=docs]").getAttribute("aria-expanded") === "true"');
  await press('Right', 'docs/guide.md');
  await press('Down', 'docs/notes.md');
  await driver.keepScreenshot('tree-keys-open-folder');
  await press('Left', 'docs');
  windowKeys('Left');
  await driver.waitFor('return !document.querySelector(".file-tree-row[data-path=\\"docs/guide.md\\"]")');
  // One Tab stop for the whole tree: the next Tab leaves it.
  assert.deepEqual(
    await driver.script('return [...document.querySelectorAll(".file-tree-row")].filter((r) => r.tabIndex === 0).map((r) => r.dataset.path)'),
    ['docs'],
  );
  await press('Down', 'readme.md');
  windowKeys('Return');
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete] h1")?.textContent === "Readme"', 15000);
});

test('F2 renames the row; the file has its new name on disk and the focus is back in the tree', { skip }, async () => {
  await driver.script('document.querySelector(".file-tree-row[data-path=\\"todo.md\\"]").focus()');
  windowKeys('F2');
  await driver.waitFor('return document.activeElement?.classList.contains("rename-input")');
  // The stem is selected: typing replaces it.
  windowType('later');
  windowKeys('Return');
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"later.md\\"]")');
  assert.ok(existsSync(join(workspace, 'later.md')) && !existsSync(join(workspace, 'todo.md')));
  await driver.waitFor('return !!document.activeElement?.closest(".file-tree")');
});

test("Shift+F10 and the Menu key open the row's menu with the focus in it; the arrows move in it, Escape goes back to the row, Return runs an entry", { skip }, async () => {
  for (const key of ['shift+F10', 'Menu']) {
    await driver.script('document.querySelector(".file-tree-row[data-path=\\"readme.md\\"]").focus()');
    await press(key, 'New File');
    await press('Down', 'New Folder');
    await press('Down', 'Rename');
    await press('Up', 'New Folder');
    await press('End', 'Copy Path');
    await press('Home', 'New File');
    // Tab stays in the menu rather than walking on to the rows behind it.
    await press('Tab', 'New Folder');
    await driver.keepScreenshot(`tree-keys-menu-${key.replace('+', '-')}`);
    await press('Escape', 'readme.md');
    assert.equal(await driver.script('return !!document.querySelector("[data-testid=tree-context-menu]")'), false);
  }
  await press('Menu', 'New File');
  await press('Down', 'New Folder');
  await press('Down', 'Rename');
  windowKeys('Return');
  await driver.waitFor('return document.activeElement?.classList.contains("rename-input")');
  await press('Escape', 'readme.md');
});
