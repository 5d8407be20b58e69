// In the real window under Xvfb, with real X keys and wheel: find matches a
// hard-wrapped sentence and words across bold text, and the reading place
// survives Ctrl+E and Escape. Needs DISPLAY and a build that accepts
// --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, shotsFolder, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const paragraph = (i) => `P${i}: ` + 'words that wrap to a height of their own '.repeat(1 + ((i * 7) % 9)) + 'end.';
const DOCUMENT =
  '# Find and place\n\nThe quick fox and then the\nfox sleeps. Click **Save** now.\n\n' +
  Array.from({ length: 200 }, (_, i) => paragraph(i)).join('\n\n') +
  '\n';

let driver;
let root;
let workspace;

before(async () => {
  if (skip) return;
  root = windowRoot('window-find-place');
  workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'long.md'), DOCUMENT);
  driver = await startWindow(root, { args: [workspace] });
});

after(() => closeWindow(driver, root));

const paneTop = () =>
  driver.script(`
    const pane = document.querySelector('[data-testid=content-view] .overflow-y-auto');
    const top = pane.getBoundingClientRect().top;
    const rows = pane.querySelector('.cm-content') ? pane.querySelectorAll('.cm-line') : pane.querySelectorAll('article.md-body p');
    const row = [...rows].find((r) => r.getBoundingClientRect().bottom > top + 1 && /P\\d+:/.test(r.textContent));
    return { paragraph: row ? Number(/P(\\d+):/.exec(row.textContent)[1]) : -1, scrollTop: pane.scrollTop };
  `);

async function still() {
  let last = null;
  for (let i = 0; i < 100; i++) {
    await sleep(150);
    const now = await paneTop();
    if (last && now.scrollTop === last.scrollTop) return now;
    last = now;
  }
  throw new Error('the pane did not hold still');
}

test('find matches across a line feed and bold text; the place holds through Ctrl+E and Escape', { skip, timeout: 180000 }, async () => {
  const row = '.file-tree-row[data-path="long.md"]';
  await driver.waitFor(`return document.querySelector('${row}')`);
  await driver.click(await driver.find(row));
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete]")', 30000);

  windowKeys('ctrl+f');
  await driver.waitFor('return document.activeElement?.closest("[data-testid=find-bar]")');
  windowType('then the fox');
  await driver.waitFor('return document.querySelector("[data-testid=find-count]")?.textContent === "1/1"');
  windowKeys('ctrl+a');
  windowType('click save');
  await driver.waitFor('return document.querySelector("[data-testid=find-count]")?.textContent === "1/1"');
  writeFileSync(join(shotsFolder(), 'velsor-window-find.png'), Buffer.from(await driver.screenshot(), 'base64'));
  assert.equal(await driver.script('return [...document.querySelectorAll("mark[data-find-highlight]")].map((m) => m.textContent).join("")'), 'Click Save');
  windowKeys('Escape');

  // Real wheel turns over the article, then into the editor and back.
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Velsor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['mousemove', '--window', window, '700', '400']);
  execFileSync('xdotool', ['click', '--repeat', '40', '--delay', '30', '5']);
  const reading = await still();
  assert.ok(reading.paragraph > 5, JSON.stringify(reading));
  windowKeys('ctrl+e');
  await driver.waitFor('return document.querySelector(".cm-content")');
  const editing = await still();
  writeFileSync(join(shotsFolder(), 'velsor-window-place-edit.png'), Buffer.from(await driver.screenshot(), 'base64'));
  assert.ok(Math.abs(editing.paragraph - reading.paragraph) <= 1, `editing at P${editing.paragraph}, read at P${reading.paragraph}`);
  windowKeys('Escape');
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete]")');
  const back = await still();
  assert.equal(back.paragraph, reading.paragraph);
  assert.ok(Math.abs(back.scrollTop - reading.scrollTop) <= 4, `back at ${back.scrollTop}, read at ${reading.scrollTop}`);
});
