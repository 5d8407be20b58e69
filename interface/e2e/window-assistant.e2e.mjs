// The assistant's dialogs in the real window under Xvfb at 1024×700: the chat
// history and the model settings are drawn over the whole window, centred,
// every button in reach, and close on an outside press and on Escape,
// although they are opened from the sliding panel. The screenshots
// are kept in VELSOR_SHOTS when it is set, to look at. Needs DISPLAY and a
// build that accepts --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

const ESCAPE = '\uE00C';

let driver;
let root;

const saved = Array.from({ length: 6 }, (_, i) => ({
  id: `saved-${i}`,
  title: `A saved chat about topic ${i} with a title long enough to be cut`,
  timestamp: Date.UTC(2026, 0, 1 + i),
  messages: [
    { role: 'user', content: `question ${i}` },
    { role: 'assistant', content: `answer ${i}` },
  ],
}));

before(async () => {
  if (skip) return;
  root = windowRoot('window-assistant');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'a.md'), '# A\n');
  mkdirSync(join(root, 'data', 'velsor'), { recursive: true });
  writeFileSync(join(root, 'data', 'velsor', 'window-state.json'), JSON.stringify({ width: 1024, height: 700, maximized: false }));
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"a.md\\"]")');
  // The panel reads its saved chats when the page starts.
  await driver.script('localStorage.setItem("velsor-ai-sessions", arguments[0]); location.reload();', [JSON.stringify(saved)]);
  // The reloaded page opens the folder again from its recent list.
  await driver.waitFor('return !!document.querySelector(".welcome-recent-item")');
  await driver.click(await driver.find('.welcome-recent-item'));
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"a.md\\"]")');
  await driver.click(await driver.find('button[aria-label="AI Assistant"]'));
  await driver.waitFor('return document.querySelector(".ai-panel.open")');
  // The panel slides in over 0.25 s.
  await new Promise((r) => setTimeout(r, 400));
});

after(() => closeWindow(driver, root));

/** The dialog's box and the page's size, once two frames have been painted (and a screenshot kept). */
async function shown(testId, name) {
  await driver.waitFor(`return document.querySelector('[data-testid="${testId}"]')`);
  await driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  if (process.env.VELSOR_SHOTS) {
    mkdirSync(process.env.VELSOR_SHOTS, { recursive: true });
    writeFileSync(join(process.env.VELSOR_SHOTS, `${name}.png`), Buffer.from(await driver.screenshot(), 'base64'));
  }
  return driver.script(`
    const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const dialog = document.querySelector('[data-testid="${testId}"]');
    return {
      page: { width: innerWidth, height: innerHeight },
      dialog: box(dialog),
      buttons: [...dialog.querySelectorAll('button')].map(box),
      inPanel: !!dialog.closest('.ai-panel'),
    };`);
}

function assertInside(layout, what) {
  const { page, dialog } = layout;
  assert.ok(page.width >= 1000 && page.width <= 1024 && page.height >= 600 && page.height <= 700, `a 1024×700 window: ${JSON.stringify(page)}`);
  assert.equal(layout.inPanel, false, `${what} is drawn outside the panel`);
  const within = (b) => b.left >= 0 && b.top >= 0 && b.right <= page.width && b.bottom <= page.height;
  assert.ok(within(dialog), `${what} inside the window: ${JSON.stringify(layout)}`);
  assert.ok(Math.abs((dialog.left + dialog.right) / 2 - page.width / 2) <= 1, `${what} centred across: ${JSON.stringify(dialog)}`);
  assert.ok(Math.abs((dialog.top + dialog.bottom) / 2 - page.height / 2) <= 1, `${what} centred down: ${JSON.stringify(dialog)}`);
  return within;
}

const gone = (testId) => driver.waitFor(`return !document.querySelector('[data-testid="${testId}"]')`);

test('the chat history fits the window, centred, and closes on an outside press and on Escape', { skip }, async () => {
  await driver.click(await driver.find('.ai-panel button[aria-label="Chat History"]'));
  const layout = await shown('ai-history', 'chat-history-1024x700');
  const within = assertInside(layout, 'the chat history');
  // Close and the delete buttons of the visible rows are in reach.
  const inView = layout.buttons.filter((b) => b.bottom <= layout.dialog.bottom);
  assert.ok(inView.length >= 2, JSON.stringify(layout.buttons));
  for (const button of inView) assert.ok(within(button), `a button in reach: ${JSON.stringify(button)}`);

  // A press left of the panel and of the dialog, on the backdrop.
  await driver.clickAt(40, layout.page.height / 2);
  await gone('ai-history');
  await driver.click(await driver.find('.ai-panel button[aria-label="Chat History"]'));
  await shown('ai-history', 'chat-history-again');
  await driver.pressKey(ESCAPE);
  await gone('ai-history');
});

test('the model settings fit the window, centred, and close on an outside press and on Escape', { skip }, async () => {
  await driver.click(await driver.find('.ai-panel button[aria-label="Model Settings"]'));
  const layout = await shown('ai-config-dialog', 'model-settings-1024x700');
  assertInside(layout, 'the model settings');
  await driver.clickAt(40, layout.page.height / 2);
  await gone('ai-config-dialog');
  await driver.click(await driver.find('.ai-panel button[aria-label="Model Settings"]'));
  await shown('ai-config-dialog', 'model-settings-again');
  await driver.pressKey(ESCAPE);
  await gone('ai-config-dialog');
});
