// A settings file and an MCP server list with a syntax error, in the real
// window under Xvfb: both are kept aside and the user is told of each, the
// list (set aside before the page existed) as well as the settings (set aside
// when the page first read them). Needs DISPLAY and a build that accepts
// --automation (VELSOR_AUTOMATION_BIN); skipped otherwise. The screenshot is
// kept in VELSOR_SHOTS when set, else in the system's temporary folder.

import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

let driver;
let root;

after(() => closeWindow(driver, root));

test('unreadable files are kept aside and each is named in a notice', { skip }, async () => {
  root = windowRoot('window-set-aside');
  const folder = join(root, 'data', 'velsor');
  mkdirSync(folder, { recursive: true });
  const damaged = { 'settings.json': '{"theme": "dark",}', 'mcp-servers.json': '[{"id": "a"]' };
  for (const [name, text] of Object.entries(damaged)) writeFileSync(join(folder, name), text);

  driver = await startWindow(root);
  const notices = () =>
    driver.script(
      'return Array.from(document.querySelectorAll("[data-testid=toast-stack] > div"), (e) => e.textContent).filter((t) => t.includes("could not be read"));',
    );
  let shown = [];
  for (let i = 0; i < 150 && shown.length < 2; i += 1) {
    shown = await notices();
    if (shown.length < 2) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(shown.length, 2, `notices: ${JSON.stringify(shown)}`);
  assert.ok(shown.some((t) => t.includes('mcp-servers.json') && t.includes('mcp-servers.json.corrupt-')), shown.join('\n'));
  assert.ok(shown.some((t) => t.includes('settings.json') && t.includes('settings.json.corrupt-')), shown.join('\n'));

  for (const [name, text] of Object.entries(damaged)) {
    const kept = readdirSync(folder).filter((entry) => entry.startsWith(`${name}.corrupt-`));
    assert.equal(kept.length, 1, `${name}: ${readdirSync(folder).join(', ')}`);
    assert.equal(readFileSync(join(folder, kept[0]), 'utf8'), text);
  }

  await driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));');
  const shots = process.env.VELSOR_SHOTS || tmpdir();
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, 'window-set-aside.png'), Buffer.from(await driver.screenshot(), 'base64'));
});
