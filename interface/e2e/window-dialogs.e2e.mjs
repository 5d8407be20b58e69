// The page's dialogs in the real window under Xvfb, with real X key events:
// while one is shown, nothing acts on the page behind it — no menu
// accelerator, no document shortcut, no typed key — and each takes the focus
// on opening, keeps Tab inside, closes on Escape with its safe answer and
// gives the focus back where it was. What reached the document is read from
// the file on disk after a marker typed once the dialog is gone has been
// saved: a key that got through would be there before it. Screenshots go to
// VELSOR_SHOTS, else the system's temporary folder. Needs DISPLAY and a build
// that accepts --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';
import { TEST_WAIT_MS } from './waits.mjs';

let driver;
let root;
let workspace;
const notes = () => readFileSync(join(workspace, 'notes.md'), 'utf8');

before(async () => {
  if (skip) return;
  root = windowRoot('window-dialogs');
  workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'notes.md'), '# Notes\n');
  writeFileSync(join(workspace, 'other.md'), '# Other\n');
  const git = (...args) => execFileSync('git', ['-C', workspace, ...args], { stdio: 'ignore' });
  git('init', '-q');
  git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'add', '.');
  git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '-m', 'start');
  const data = join(root, 'data', 'velsor');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'window-state.json'), JSON.stringify({ width: 1100, height: 720, maximized: false }));
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"notes.md\\"]")', 15000);
  // The closed assistant panel and the dialogs are mounted once the first screen is painted.
  await driver.waitFor('return document.querySelector("[data-testid=assistant-panel]")', 15000);
  await driver.click(await driver.find('.file-tree-row[data-path="notes.md"]'));
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete] h1")', 15000);
  windowKeys('ctrl+e');
  await driver.waitFor('return document.querySelector(".cm-content")', 15000);
});

after(() => closeWindow(driver, root));

const modeButton = () => driver.script('return document.querySelector("[data-testid=toolbar-mode]")?.getAttribute("aria-label")');
const focusInside = (testId) => driver.script(`return !!document.activeElement?.closest('[data-testid="${testId}"]')`);
const focusName = () => driver.script('const e = document.activeElement; return e ? (e.getAttribute("aria-label") || e.textContent || e.tagName).trim().slice(0, 40) : "none"');
const shown = (testId) => driver.script(`return !!document.querySelector('[data-testid="${testId}"]')`);
const pageState = () =>
  driver.script(`return {
    mode: document.querySelector("[data-testid=toolbar-mode]")?.getAttribute("aria-label"),
    findBar: !!document.querySelector("[data-testid=find-bar]"),
    devMode: !!document.querySelector("[data-testid=terminal-panel]"),
  }`);

/** Back in the editor, at its end. */
async function intoEditor() {
  await driver.click(await driver.find('.cm-content'));
  await driver.waitFor('return !!document.activeElement?.closest(".cm-editor")');
  windowKeys('ctrl+End');
}

/**
 * Types `marker` at the end of the document and waits until the auto-save has
 * written it: the file then holds whatever reached the editor before it.
 */
async function savedWith(marker) {
  await intoEditor();
  windowType(marker);
  const end = Date.now() + TEST_WAIT_MS;
  while (!notes().includes(marker)) {
    if (Date.now() > end) assert.fail(`the marker ${marker} was never saved; the file holds ${JSON.stringify(notes())}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return notes();
}

/** Tab `count` times (Shift+Tab every third) and says whether the focus stayed in the dialog each time. */
async function tabsStayIn(testId, count = 20) {
  for (let i = 0; i < count; i++) {
    windowKeys(i % 3 === 2 ? 'shift+Tab' : 'Tab');
    if (!(await focusInside(testId))) return `Tab ${i + 1} left the dialog for ${await focusName()}`;
  }
  return 'inside';
}

test('Settings holds every key: the menu accelerators, F10, Ctrl+F and typed letters act on nothing behind it; Escape closes it back to the editor', { skip }, async () => {
  await intoEditor();
  const before = await pageState();
  const text = notes();
  windowKeys('ctrl+comma');
  await driver.waitFor('return document.querySelector("[data-testid=settings-dialog]")');
  await driver.waitFor('return !!document.activeElement?.closest("[data-testid=settings-dialog]")');
  windowKeys('ctrl+e');
  windowType('ZZ');
  windowKeys('ctrl+f', 'ctrl+d', 'ctrl+s');
  // Onto the first tab, then the menu bar's key and the way to View → Toggle Edit Mode.
  windowKeys('Tab', 'F10', 'Right', 'Right', 'Right', 'Down', 'Down', 'Return');
  await driver.keepScreenshot('dialogs-settings-keys');
  assert.ok(await shown('settings-dialog'), 'Settings is still shown');
  assert.ok(await focusInside('settings-dialog'), `the focus stayed in Settings: ${await focusName()}`);
  assert.equal(await tabsStayIn('settings-dialog'), 'inside');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=settings-dialog]")');
  assert.ok(await driver.script('return !!document.activeElement?.closest(".cm-editor")'), `the focus went back to the editor: ${await focusName()}`);
  assert.equal(await savedWith('m1'), `${text}m1`);
  assert.deepEqual(await pageState(), before, 'mode, find bar and developer mode as they were');
});

test('the command question answers no key typed as it comes up: Ctrl+E twice acts on nothing, typed letters stay in the text, Tab turns to Deny, Escape denies', { skip }, async () => {
  await intoEditor();
  const mode = await modeButton();
  const text = notes();
  await driver.script('window.__VELSOR__.deliverBatch(arguments[0], "");', [JSON.stringify([['shell-confirm', { command: 'rm -rf build', id: 'q1' }, null, 0]])]);
  await driver.waitFor('return !!document.querySelector("[data-testid=shell-confirm]")');
  assert.ok(await driver.script('return !!document.activeElement?.closest(".cm-editor")'), `typing goes on in the editor: ${await focusName()}`);
  windowKeys('ctrl+e', 'ctrl+e');
  windowType('QQ');
  windowKeys('Tab');
  await driver.waitFor('return document.activeElement?.textContent === "Deny"');
  assert.equal(await tabsStayIn('shell-confirm', 8), 'inside');
  await driver.keepScreenshot('dialogs-question-keys');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=shell-confirm]")');
  assert.ok(await driver.script('return !!document.activeElement?.closest(".cm-editor")'), `back in the editor: ${await focusName()}`);
  assert.equal(await savedWith('m2'), `${text}QQm2`);
  assert.equal(await modeButton(), mode);
});

test('About (Ctrl+/) and the MCP add-server form in Settings close on Escape, the focus back where it was', { skip }, async () => {
  await intoEditor();
  windowKeys('ctrl+slash');
  await driver.waitFor('return !!document.activeElement?.closest("[data-testid=about-dialog]")');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=about-dialog]")');
  assert.ok(await driver.script('return !!document.activeElement?.closest(".cm-editor")'), `after About: ${await focusName()}`);

  windowKeys('ctrl+comma');
  await driver.waitFor('return document.querySelector("[data-testid=settings-dialog]")');
  await driver.click(await driver.find('[data-testid=settings-dialog] [role=tab]:nth-child(3)'));
  await driver.waitFor('return [...document.querySelectorAll("[data-testid=settings-dialog] button")].some((b) => b.textContent.includes("Add Server"))');
  await driver.script('[...document.querySelectorAll("[data-testid=settings-dialog] button")].find((b) => b.textContent.includes("Add Server")).click()');
  await driver.waitFor('return document.querySelector("[data-testid=mcp-form]")');
  await driver.click(await driver.find('[data-testid=mcp-form] input'));
  windowType('files');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=settings-dialog]")');
});

test('with the assistant panel open, New File keeps Tab inside and Return in it sends no chat message', { skip }, async () => {
  await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
  await driver.waitFor('return document.querySelector(".ai-panel.open")');
  const row = '.file-tree-row[data-path="notes.md"]';
  await driver.click(await driver.find(row));
  await driver.waitFor(`return document.activeElement === document.querySelector('${row}')`);
  windowKeys('shift+F10');
  await driver.waitFor('return !!document.activeElement?.closest("[data-testid=tree-context-menu]")');
  windowKeys('Return');
  await driver.waitFor('return !!document.activeElement?.closest("[data-testid=new-entry-dialog]")');
  assert.equal(await tabsStayIn('new-entry-dialog'), 'inside');
  const messages = await driver.script('return document.querySelectorAll(".ai-panel .ai-message").length');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=new-entry-dialog]")');
  assert.equal(await driver.script('return document.querySelectorAll(".ai-panel .ai-message").length'), messages);
  assert.ok(await driver.script(`return document.activeElement === document.querySelector('${row}')`), `back on the row: ${await focusName()}`);
});

test("the assistant's Chat History and Model Settings take the focus from their button, keep Tab and give it back on Escape", { skip }, async () => {
  if (!(await driver.script('return !!document.querySelector(".ai-panel.open")'))) {
    await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
    await driver.waitFor('return document.querySelector(".ai-panel.open")');
  }
  for (const [label, testId] of [
    ['Chat History', 'ai-history'],
    ['Model Settings', 'ai-config-dialog'],
  ]) {
    const button = `.ai-panel button[aria-label="${label}"]`;
    await driver.script(`document.querySelector('${button}').focus()`);
    windowKeys('Return');
    await driver.waitFor(`return !!document.activeElement?.closest('[data-testid="${testId}"]')`);
    assert.equal(await tabsStayIn(testId), 'inside', label);
    await driver.keepScreenshot(`dialogs-${testId}`);
    windowKeys('Escape');
    await driver.waitFor(`return !document.querySelector('[data-testid="${testId}"]')`);
    assert.ok(await driver.script(`return document.activeElement === document.querySelector('${button}')`), `${label}: back on its button, not ${await focusName()}`);
  }
  await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
  await driver.waitFor('return !document.querySelector(".ai-panel.open")');
});

test('the Git popup takes the focus, keeps it through a refused commit, and closes on Escape back to the tree', { skip }, async () => {
  const row = '.file-tree-row[data-path="notes.md"]';
  await driver.click(await driver.find(row));
  await driver.waitFor(`return document.activeElement === document.querySelector('${row}')`);
  // The menu's Git Operations: the last entry but one.
  windowKeys('shift+F10', 'End', 'Up', 'Return');
  await driver.waitFor('return !!document.activeElement?.closest("[data-testid=git-panel]")');
  assert.equal(await tabsStayIn('git-panel'), 'inside');
  await driver.waitFor('return document.querySelector("[data-testid=git-panel] .git-commit-input")');
  await driver.click(await driver.find('[data-testid=git-panel] .git-commit-input'));
  // Nothing is staged: git refuses, and the field was disabled meanwhile.
  windowType('a message');
  windowKeys('Return');
  await driver.waitFor('return !document.querySelector("[data-testid=git-panel] .git-commit-input")?.disabled');
  await driver.waitFor('return !!document.activeElement?.closest("[data-testid=git-panel]")');
  await driver.keepScreenshot('dialogs-git');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=git-panel]")');
  assert.ok(await driver.script(`return document.activeElement === document.querySelector('${row}')`), `back on the row: ${await focusName()}`);
});

// Last: the document is left with its question open.
test('File Modified Externally answers no key typed as it comes up: typing goes on in the text, shortcuts act on nothing, Tab turns to it', { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="other.md"]'));
  await driver.waitFor('return document.querySelector("[data-testid=toolbar-filename]")?.textContent.startsWith("other.md")');
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete] h1")?.textContent === "Other"', 15000);
  windowKeys('ctrl+e');
  await driver.waitFor('return document.querySelector(".cm-content")', 15000);
  await driver.click(await driver.find('.cm-content'));
  windowKeys('ctrl+End');
  windowType('mine');
  writeFileSync(join(workspace, 'other.md'), '# Other\n\nchanged outside\n');
  await driver.waitFor('return !!document.querySelector("[data-testid=external-change-dialog]")', TEST_WAIT_MS);
  const asked = await driver.script('return [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent).join("\\n")');
  assert.ok(await driver.script('return !!document.activeElement?.closest(".cm-editor")'), `typing goes on in the editor: ${await focusName()}`);
  const mode = await modeButton();
  windowKeys('ctrl+e');
  windowType('WW');
  await driver.waitFor('return [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent).join("\\n").endsWith("WW")');
  assert.equal(await driver.script('return [...document.querySelectorAll(".cm-content .cm-line")].map((l) => l.textContent).join("\\n")'), `${asked}WW`);
  assert.equal(await modeButton(), mode, 'Ctrl+E acted on nothing behind the question');
  windowKeys('Tab');
  await driver.waitFor('return document.activeElement?.textContent === "Decide Later"');
  assert.equal(await tabsStayIn('external-change-dialog', 8), 'inside');
  await driver.keepScreenshot('dialogs-external-keys');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=external-change-dialog]")');
  assert.ok(await driver.script('return !!document.activeElement?.closest(".cm-editor")'), `back in the editor: ${await focusName()}`);
  await driver.waitFor('return !!document.querySelector("[data-testid=conflict-notice]")');
});
