// Closing the real window under Xvfb with a text that nothing could keep: the
// document's folder is gone, so neither its file nor its version history takes
// the typing. Ctrl+Q (a real X key, through GTK's accelerator) then asks, as
// opening another document does; the window stays until the user lets the
// text go. Needs DISPLAY and a build that accepts --automation
// (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { closeWindow, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';

const run = promisify(execFile);

let driver;
let root;
let workspace;

before(async () => {
  if (skip) return;
  root = windowRoot('window-close');
  workspace = join(root, 'home', 'project');
  mkdirSync(join(workspace, 'docs'), { recursive: true });
  writeFileSync(join(workspace, 'docs', 'note.md'), '# Note\n');
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"docs\\"]")');
});

after(() => closeWindow(driver, root));

/** The visible windows titled "Velsor": the main one, and a native question while one is shown. */
async function velsorWindows() {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Velsor$'], { timeout: 10000 });
    return stdout.trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool finds none
  }
}

async function waitForWindows(count, what) {
  const end = Date.now() + 60000;
  for (;;) {
    const windows = await velsorWindows();
    if (windows.length === count) return windows;
    if (Date.now() > end) throw new Error(`${what}: ${windows.length} windows`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Sends `key` to the native question (not the main window) and waits for it to go. */
async function answerQuestion(main, key) {
  const [question] = (await waitForWindows(2, 'the question')).filter((id) => id !== main);
  await run('xdotool', ['windowfocus', '--sync', question]);
  if (process.env.VELSOR_SHOTS) await run('import', ['-window', 'root', join(process.env.VELSOR_SHOTS, `question-${key}.png`)]);
  await run('xdotool', ['key', key]);
}

test('Ctrl+Q with a text that neither its file nor its history could keep asks, and stays until the user lets it go', { skip }, async () => {
  await driver.script('document.querySelector(".file-tree-row[data-path=\\"docs\\"]").click(); return true;');
  await driver.waitFor('const row = document.querySelector(".file-tree-row[data-path=\\"docs/note.md\\"]"); if (row) row.click(); return !!row;');
  await driver.waitFor('return document.querySelector(".md-body")?.textContent.includes("Note")');
  const [main] = await waitForWindows(1, 'the main window');
  windowKeys('ctrl+e');
  await driver.waitFor('const editor = document.querySelector(".cm-content"); if (editor) editor.focus(); return !!editor && document.activeElement === editor;');
  // Another program removes the folder; what is typed after has nowhere to go.
  rmSync(join(workspace, 'docs'), { recursive: true, force: true });
  windowKeys('ctrl+End');
  windowType('typed after the folder went');
  await driver.waitFor('return document.querySelector(".cm-content").textContent.includes("folder went")');
  // Told by the auto-save that cannot write, or by the watcher that sees the
  // file go first (on a busy machine): both say that nothing holds the text.
  await driver.waitFor('return [...document.querySelectorAll(".velsor-toast")].some((t) => /nor keep a copy in its version history|no copy of your text could be kept in its history/.test(t.textContent))');

  windowKeys('ctrl+q');
  await answerQuestion(main, 'Escape');
  // The user stayed: the window and the text are there, and a key still edits.
  await waitForWindows(1, 'the question gone');
  await driver.script('document.querySelector(".cm-content").focus(); return true;');
  windowKeys('ctrl+End');
  windowType('!');
  await driver.waitFor('return document.querySelector(".cm-content").textContent.includes("folder went!")');
  assert.deepEqual(await velsorWindows(), [main]);
  await driver.keepScreenshot('velsor-window-close-stayed');

  windowKeys('ctrl+q');
  await answerQuestion(main, 'alt+o'); // OK: the focus starts on Cancel, the safe answer
  await waitForWindows(0, 'the window closed once the text was let go');
});
