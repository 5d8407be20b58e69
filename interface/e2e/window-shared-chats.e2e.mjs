// Two real windows on one data folder (each its own copy of the program, as
// two folders open at once are): each finishes a chat and presses New Chat
// after both have started, then both close; a third window's Chat History
// lists both chats, and its welcome screen both folders. Needs DISPLAY and a
// build that accepts --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

const ENTER = '\uE007';

let root;
let fake;
const drivers = [];

const event = (delta, finish = null) => `data: ${JSON.stringify({ choices: [{ delta, finish_reason: finish }] })}\n\n`;

before(async () => {
  if (skip) return;
  root = windowRoot('window-shared-chats');
  fake = await startFake({
    respond: (request) => {
      const body = JSON.parse(request.body || '{}');
      const asked = body.messages?.at(-1)?.content ?? '';
      return { status: 200, headers: { 'Content-Type': 'text/event-stream' }, body: event({ content: `answer to ${asked}` }) + event({}, 'stop') + 'data: [DONE]\n\n' };
    },
  });
  const data = join(root, 'data', 'velsor');
  mkdirSync(data, { recursive: true });
  // The key in clear, as an earlier version kept it: read as it stands.
  const config = { api_url: `http://127.0.0.1:${fake.port}/v1`, api_key: 'k', model: 'm', temperature: 0.7, max_tokens: 100 };
  writeFileSync(join(data, 'ai-config.json'), JSON.stringify(config));
  writeFileSync(join(data, 'window-state.json'), JSON.stringify({ width: 1024, height: 700, maximized: false }));
  for (const name of ['alpha', 'beta']) {
    mkdirSync(join(root, 'home', name), { recursive: true });
    writeFileSync(join(root, 'home', name, 'a.md'), `# ${name}\n`);
  }
});

after(async () => {
  for (const driver of drivers) await driver.quit().catch(() => undefined);
  await closeWindow(null, root);
  await fake?.close?.();
});

async function open(folder) {
  const driver = await startWindow(root, { args: folder ? [join(root, 'home', folder)] : [] });
  drivers.push(driver);
  if (folder) await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"a.md\\"]")');
  else await driver.waitFor('return document.querySelector(".welcome-recent-item")');
  return driver;
}

async function openPanel(driver) {
  await driver.click(await driver.find('button[aria-label="AI Assistant"]'));
  await driver.waitFor('return document.querySelector(".ai-panel.open textarea:not([disabled])")');
  // The panel slides in: its buttons take clicks once it is wholly in the window.
  await driver.waitFor(`const panel = document.querySelector('.ai-panel.open');
    const box = panel.getBoundingClientRect();
    return box.width > 0 && Math.round(box.right) <= innerWidth && panel.getAnimations({ subtree: true }).every((a) => a.playState !== 'running')`);
}

async function chat(driver, text) {
  await driver.type(await driver.find('.ai-panel textarea'), text + ENTER);
  await driver.waitFor(`return [...document.querySelectorAll('[data-role="assistant"]')].some((e) => e.textContent.includes(${JSON.stringify('answer to ' + text)}))`);
  await driver.waitFor('return document.querySelector(\'button[aria-label="Send Message"]\')');
  await driver.click(await driver.find('button[aria-label="New Chat"]'));
  await driver.waitFor('return document.querySelectorAll(\'[data-role="user"]\').length === 0');
}

test('a chat saved in one window survives the other window saving its own', { skip }, async () => {
  // Both windows have read the stored chats before either saves one.
  const a = await open('alpha');
  const b = await open('beta');
  await openPanel(a);
  await openPanel(b);
  await chat(a, 'from window A');
  await chat(b, 'from window B');
  for (const driver of [a, b]) await driver.quit();
  drivers.length = 0;

  const c = await open(null);
  const folders = await c.script('return [...document.querySelectorAll(".welcome-recent-item")].map((e) => e.textContent)');
  assert.ok(folders.some((f) => f.includes('alpha')) && folders.some((f) => f.includes('beta')), JSON.stringify(folders));
  await c.click(await c.find('.welcome-recent-item'));
  await c.waitFor('return document.querySelector(".file-tree-row[data-path=\\"a.md\\"]")');
  await openPanel(c);
  await c.click(await c.find('button[aria-label="Chat History"]'));
  await c.waitFor('return document.querySelector(".ai-history-row")');
  const titles = await c.script('return [...document.querySelectorAll(".ai-history-title")].map((e) => e.textContent)');
  assert.deepEqual([...titles].sort(), ['from window A', 'from window B']);
});
