// The assistant's Allow/Deny question in the real window under Xvfb: what
// WebKitGTK draws is what will run (a bidi override shows as its escape, not
// as reordered text), a second command pushed down by dozens of line feeds is
// in sight at once, a long text says that more lies below, and the buttons
// stay in view. The question arrives the way the
// native side delivers every event; a question about a secret in a result has
// its own title. Needs DISPLAY and a build that accepts
// --automation (VELSOR_AUTOMATION_BIN); skipped otherwise. The screenshot is
// kept in VELSOR_SHOTS when set, else in the system's temporary folder.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';

let driver;
let root;
let workspace;

before(async () => {
  if (skip) return;
  root = windowRoot('window-confirm');
  workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'notes.md'), '# Notes');
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector("[data-content-column]")');
});

after(() => closeWindow(driver, root));

const ask = (payload) =>
  driver.script('window.__VELSOR__.deliverBatch(arguments[0], "");', [JSON.stringify([['shell-confirm', payload, null, 0]])]);

// Where the block, the line after it and the buttons are drawn, and whether
// the block's last text is drawn inside the block's visible part.
const layout = () =>
  driver.script(`
    const block = document.querySelector('[data-testid="shell-confirm-text"]');
    const buttons = [...document.querySelectorAll('[data-testid="shell-confirm"] button')].filter((b) => !b.hasAttribute("aria-label"));
    const box = (e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; };
    const last = document.createRange();
    last.selectNodeContents(block.lastChild);
    const tail = last.getBoundingClientRect();
    const shown = block.getBoundingClientRect();
    const more = document.querySelector('[data-testid="shell-confirm-more"]');
    return { text: block.innerText, tailInSight: tail.height > 0 && tail.top >= shown.top && tail.bottom <= shown.bottom,
             more: more ? more.innerText : null, block: box(block),
             buttons: buttons.map((b) => ({ label: b.textContent, ...box(b) })), height: window.innerHeight };`);

function assertButtonsInView(shown) {
  assert.deepEqual(shown.buttons.map((b) => b.label), ['Deny', 'Allow']);
  for (const button of shown.buttons) {
    assert.ok(button.top >= shown.block.bottom && button.bottom <= shown.height, `${button.label} in view below the block`);
  }
}

test('a bidi override is shown as its escape, and a command after a run of blank lines is in sight', { skip }, async () => {
  await ask({ command: '# \u202E~ R- 777 domhc ;', id: 'w1' });
  await driver.waitFor('return document.querySelector("[data-testid=shell-confirm-text]")');
  assert.equal((await layout()).text, '# \\u202E~ R- 777 domhc ;');
  await driver.keepScreenshot('velsor-window-confirm-bidi');

  await ask({ command: `ls${'\n'.repeat(60)}${' '.repeat(400)}; rm -rf ~`, id: 'w2' });
  await driver.waitFor('return document.querySelector("[data-testid=shell-confirm-text]").textContent.endsWith("rm -rf ~")');
  const shown = await layout();
  assert.equal(shown.text, 'ls↵\n… 59 blank lines …\n… 400 spaces …; rm -rf ~');
  assert.ok(shown.tailInSight, 'the second command is drawn in the visible part of the block');
  assert.equal(shown.more, null, 'nothing more lies below');
  assertButtonsInView(shown);
  await driver.keepScreenshot('velsor-window-confirm-padded');
});

test('a long text says that more lies below until it is scrolled to its end', { skip }, async () => {
  const lines = Array.from({ length: 80 }, (_, i) => `echo step ${i}`);
  await ask({ command: [...lines, 'rm -rf ~'].join('\n'), id: 'w3' });
  await driver.waitFor('return document.querySelector("[data-testid=shell-confirm-text]")?.textContent.endsWith("rm -rf ~")');
  const long = await layout();
  assert.equal(long.tailInSight, false);
  assert.equal(long.more, 'More text below: scroll to read all of it.');
  assertButtonsInView(long);
  await driver.keepScreenshot('velsor-window-confirm-long');

  await driver.script('const b = document.querySelector("[data-testid=shell-confirm-text]"); b.scrollTop = b.scrollHeight;');
  await driver.waitFor('return !document.querySelector("[data-testid=shell-confirm-more]")');
  const end = await layout();
  assert.ok(end.tailInSight, 'the last command in sight at the end');
  assertButtonsInView(end);
  await driver.keepScreenshot('velsor-window-confirm-end');

  await driver.click(await driver.find('[data-testid="shell-confirm"] button:not([aria-label])'));
  await driver.waitFor('return !document.querySelector("[data-testid=shell-confirm]")');
});

test('a question about a secret in a result says what was found and where, under its own title', { skip }, async () => {
  const command =
    'read_file ci/token.txt\n# ci/token.txt line 2 holds what looks like an access token (GitHub).\n' +
    '# Allow sends the result to the assistant as it is; Deny sends it with each of these replaced by "[secret withheld]".';
  await ask({ command, id: 'w5', kind: 'secret' });
  await driver.waitFor('return document.querySelector("[data-testid=shell-confirm-text]")?.textContent.includes("ci/token.txt line 2")');
  const shown = await layout();
  assert.equal(await driver.script('return document.querySelector("[data-testid=shell-confirm] h2").textContent'), 'AI wants to see what may be a secret');
  assert.ok(shown.tailInSight, 'the whole question is in sight');
  assertButtonsInView(shown);
  await driver.keepScreenshot('velsor-window-confirm-secret');
  await driver.click(await driver.find('[data-testid="shell-confirm"] button:not([aria-label])'));
  await driver.waitFor('return !document.querySelector("[data-testid=shell-confirm]")');
});

test('the question answers no key typed as it comes up: typing goes on in the editor, Tab turns to Deny and stays inside, Escape denies', { skip }, async () => {
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"notes.md\\"]")');
  await driver.click(await driver.find('.file-tree-row[data-path="notes.md"]'));
  await driver.waitFor('return document.querySelector(".md-body h1")?.textContent === "Notes"');
  windowKeys('ctrl+e');
  await driver.waitFor('return document.querySelector(".cm-content")');
  await driver.click(await driver.find('.cm-content'));
  windowKeys('ctrl+End');
  windowType(' typed');
  await driver.waitFor('return document.querySelector(".cm-content").textContent.endsWith("typed")');

  await ask({ command: 'rm -rf build', id: 'w4' });
  await driver.waitFor('return !!document.querySelector("[data-testid=shell-confirm]")');
  // The keys typed on as it comes up, a space and Return among them, go into the text.
  windowType(' xyz');
  windowKeys('Return');
  await driver.waitFor('return document.querySelector(".cm-content").textContent.endsWith("xyz")');
  assert.equal(await driver.script('return !!document.querySelector("[data-testid=shell-confirm]")'), true, 'still asking');
  // Tab turns to the question at Deny; twenty Tabs walk the dialog's controls only.
  windowKeys('Tab');
  await driver.waitFor('return document.activeElement?.textContent === "Deny"');
  windowKeys(...Array(20).fill('Tab'));
  assert.equal(await driver.script('return !!document.activeElement.closest("[data-testid=shell-confirm]")'), true);
  await driver.keepScreenshot('velsor-window-confirm-keyboard');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=shell-confirm]")');
  assert.equal(await driver.script('return [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent).join("\\n")'), '# Notes typed xyz\n');
  // Back in the editor, where the user was.
  await driver.waitFor('return !!document.activeElement.closest(".cm-editor")');
});
