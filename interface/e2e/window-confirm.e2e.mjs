// The assistant's Allow/Deny question in the real window under Xvfb: what
// WebKitGTK draws is what will run (a bidi override shows as its escape, not
// as reordered text), and a command padded to hide its tail keeps the tail
// reachable while the buttons stay in view. The question arrives the way the
// native side delivers every event. Needs DISPLAY and a build that accepts
// --automation (VELSOR_AUTOMATION_BIN); skipped otherwise. The screenshot is
// kept in VELSOR_SHOTS when set, else in the system's temporary folder.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window-confirm');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector("[data-content-column]")', 15000);
});

after(() => closeWindow(driver, root));

const ask = (payload) =>
  driver.script('window.__VELSOR__.deliverBatch(arguments[0], "");', [JSON.stringify([['shell-confirm', payload, null, 0]])]);

async function keepScreenshot(name) {
  await driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));');
  const folder = process.env.VELSOR_SHOTS || tmpdir();
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `${name}.png`), Buffer.from(await driver.screenshot(), 'base64'));
}

// Where the block and the buttons are drawn, and what the block holds.
const layout = () =>
  driver.script(`
    const block = document.querySelector('[data-testid="shell-confirm-text"]');
    const buttons = [...document.querySelectorAll('[data-testid="shell-confirm"] button')].filter((b) => !b.hasAttribute("aria-label"));
    const box = (e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; };
    return { text: block.textContent, scrolls: block.scrollHeight > block.clientHeight + 1, block: box(block),
             buttons: buttons.map((b) => ({ label: b.textContent, ...box(b) })), height: window.innerHeight };`);

test('a bidi override is shown as its escape and a padded tail stays reachable', { skip }, async () => {
  await ask({ command: '# \u202E~ R- 777 domhc ;', id: 'w1' });
  await driver.waitFor('return document.querySelector("[data-testid=shell-confirm-text]")', 10000);
  assert.equal((await layout()).text, '# \\u202E~ R- 777 domhc ;');
  await keepScreenshot('velsor-window-confirm-bidi');

  const padded = `ls${'\n'.repeat(120)}${' '.repeat(400)}; rm -rf ~`;
  await ask({ command: padded, id: 'w2' });
  await driver.waitFor('return document.querySelector("[data-testid=shell-confirm-text]").textContent.endsWith("rm -rf ~")', 10000);
  const shown = await layout();
  assert.equal(shown.text, padded);
  assert.ok(shown.scrolls, 'the long command scrolls inside its block');
  assert.deepEqual(shown.buttons.map((b) => b.label), ['Deny', 'Allow']);
  for (const button of shown.buttons) {
    assert.ok(button.top >= shown.block.bottom && button.bottom <= shown.height, `${button.label} in view below the block`);
  }
  await driver.script('const b = document.querySelector("[data-testid=shell-confirm-text]"); b.scrollTop = b.scrollHeight;');
  await keepScreenshot('velsor-window-confirm-tail');

  await driver.click(await driver.find('[data-testid="shell-confirm"] button:not([aria-label])'));
  await driver.waitFor('return !document.querySelector("[data-testid=shell-confirm]")', 5000);
});
