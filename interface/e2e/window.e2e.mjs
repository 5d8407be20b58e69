// The real window under Xvfb: the page comes from the embedded assets, a command
// goes through the custom scheme with the run's token, and a native event
// reaches the page. Needs DISPLAY and a build that accepts --automation
// (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, tapEvents, windowRoot } from './webdriver.mjs';

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window');
  driver = await startWindow(root);
});

after(() => closeWindow(driver, root));

test('the window shows the embedded interface and talks to the native side', { skip }, async () => {
  assert.equal(await driver.url(), 'velsor://localhost/index.html');
  await driver.waitFor('return document.getElementById("root") && document.getElementById("root").childElementCount > 0');

  const settings = await driver.asyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('/ipc/load_settings', { method: 'POST', headers: { Authorization: 'Bearer ' + window.__VELSOR__.token }, body: '{}' })
      .then(async (r) => done({ status: r.status, value: await r.json() }), (e) => done({ error: String(e) }));`);
  assert.equal(settings.status, 200, JSON.stringify(settings));

  const refused = await driver.asyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('/ipc/load_settings', { method: 'POST', body: '{}' }).then((r) => done(r.status), (e) => done(String(e)));`);
  assert.equal(refused, 401, 'a call without the token is refused');

  const folder = join(root, 'home', 'watched');
  mkdirSync(folder);
  await driver.script('window.__events = []; return true;');
  await tapEvents(driver, '(events) => JSON.parse(events).forEach(([name, payload]) => window.__events.push([name, payload]))');
  await driver.asyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('/ipc/watch_directory', { method: 'POST', headers: { Authorization: 'Bearer ' + window.__VELSOR__.token },
      body: JSON.stringify({ path: arguments[0] }) }).then((r) => done(r.status));`, [folder]);
  writeFileSync(join(folder, 'a.md'), 'x');
  const events = await driver.waitFor('return window.__events.length ? window.__events : null');
  assert.equal(events[0][0], 'fs-changed');
});

test('a menu accelerator reaches the page as "menu-action"', { skip }, async () => {
  await driver.script('window.__menu = []; return true;');
  await tapEvents(driver, `(events) => {
    for (const [name, payload] of JSON.parse(events)) if (name === 'menu-action') window.__menu.push(payload);
  }`);
  // Real X key events: GTK accelerators never see WebDriver's synthetic keys.
  const window = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Velsor$']).toString().trim().split('\n')[0];
  // There is no window manager under Xvfb: give the window the focus directly.
  execFileSync('xdotool', ['windowfocus', '--sync', window]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+slash']);
  const actions = await driver.waitFor('return window.__menu.length ? window.__menu : null');
  assert.deepEqual(actions, ['shortcuts']);
});

test('closing the window waits for the page to write its last work', { skip }, async () => {
  const marker = join(root, 'home', 'flushed.md');
  await driver.script(`
    const path = arguments[0];
    window.__VELSOR_BEFORE_CLOSE__ = async () => {
      await new Promise((r) => setTimeout(r, 500));
      await fetch('/ipc/write_file', { method: 'POST', headers: { Authorization: 'Bearer ' + window.__VELSOR__.token },
        body: JSON.stringify({ path, contents: [108, 97, 115, 116] }) });
    };`, [marker]);
  const window = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Velsor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+q']);
  const end = Date.now() + 10000;
  while (!existsSync(marker) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  assert.equal(readFileSync(marker, 'utf8'), 'last');
  // The window's size is kept for the next start.
  const statePath = join(root, 'data', 'velsor', 'window-state.json');
  while (!existsSync(statePath) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  const state = JSON.parse(readFileSync(statePath, 'utf8'));
  assert.ok(state.width >= 680 && state.height >= 480, JSON.stringify(state));
});
