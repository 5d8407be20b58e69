// A small picture in the real window under Xvfb, zoomed by its buttons: at
// every zoom the picture is drawn scaled over what follows it, and its −, +
// and Reset buttons must stay on top of it and in reach, or only the wheel
// could zoom back. Needs DISPLAY and a build that accepts --automation
// (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window-viewers');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  execFileSync('convert', ['-size', '60x40', 'xc:tomato', join(workspace, 'small.png')]);
  driver = await startWindow(root, { args: [join(workspace, 'small.png')] });
  await driver.waitFor('return document.querySelector(".image-view-picture")?.complete');
});

after(() => closeWindow(driver, root));

// The zoom shown, and for each button whether a press at its centre reaches it.
const controls = () =>
  driver.script(`
    const buttons = [...document.querySelectorAll('.image-view .viewer-controls button')];
    return { zoom: document.querySelector('.image-view .viewer-figure').textContent,
             reachable: buttons.map((b) => { const r = b.getBoundingClientRect();
               return r.width > 0 && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === b; }) };`);

test('the zoom buttons stay on top of a zoomed picture at every zoom, up to the largest and back', { skip }, async () => {
  const [minus, plus, reset] = await Promise.all(
    [1, 2, 3].map((n) => driver.find(`.image-view .viewer-controls button:nth-of-type(${n})`)),
  );
  const seen = [];
  for (;;) {
    const shown = await controls();
    assert.deepEqual(shown.reachable, [true, true, true], `every button in reach at ${shown.zoom}`);
    seen.push(shown.zoom);
    if (shown.zoom === '500%') break;
    await driver.click(plus);
  }
  await driver.keepScreenshot('velsor-window-viewers-zoomed');
  await driver.click(minus);
  assert.equal((await controls()).zoom, '475%');
  await driver.click(reset);
  assert.equal((await controls()).zoom, '100%');
  assert.ok(seen.includes('300%') && seen.includes('425%'), seen.join(' '));
});
