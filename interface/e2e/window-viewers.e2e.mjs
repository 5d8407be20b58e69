// A small picture in the real window under Xvfb, zoomed by its buttons: at
// every zoom its −, + and Reset buttons must stay in reach, or only the wheel
// could zoom back. A large picture zoomed to 500 % can be scrolled to each of
// its corners, and the buttons stay in view wherever it is scrolled. Needs
// DISPLAY and a build that accepts --automation (VELSOR_AUTOMATION_BIN);
// skipped otherwise.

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
  // Wider than the view, so at 100 % it is fitted to the view's width.
  execFileSync('convert', ['-size', '1600x1000', 'gradient:navy-gold', join(workspace, 'large.png')]);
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

test('a large picture zoomed to 500 % can be scrolled to each of its corners, the buttons in reach at each', { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="large.png"]'));
  await driver.waitFor('const p = document.querySelector(".image-view-picture"); return p?.complete && p.src.includes("large.png");');
  const plus = await driver.find('.image-view .viewer-controls button:nth-of-type(2)');
  const fitted = await driver.script('return document.querySelector(".image-view-picture").getBoundingClientRect().width;');
  while ((await controls()).zoom !== '500%') await driver.click(plus);
  // Where the picture stands in the scrolling area, scrolled to a corner (0 its start, 1 its end each way).
  const corner = (x, y) =>
    driver.script(
      `const area = document.querySelector('.image-view-picture').closest('.viewer-scroll');
       area.scrollLeft = arguments[0] * area.scrollWidth;
       area.scrollTop = arguments[1] * area.scrollHeight;
       const a = area.getBoundingClientRect();
       const p = document.querySelector('.image-view-picture').getBoundingClientRect();
       const inner = { left: a.left, top: a.top, right: a.left + area.clientWidth, bottom: a.top + area.clientHeight };
       const hit = (px, py) => document.elementFromPoint(px, py) === document.querySelector('.image-view-picture');
       // A little inside the corner, past its rounding.
       const cx = arguments[0] ? p.right - 12 : p.left + 12;
       const cy = arguments[1] ? p.bottom - 12 : p.top + 12;
       return { width: p.width, inView: cx >= inner.left && cx <= inner.right && cy >= inner.top && cy <= inner.bottom && hit(cx, cy) };`,
      [x, y],
    );
  for (const [x, y] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
    const shown = await corner(x, y);
    assert.ok(shown.inView, `the picture's ${y ? 'lower' : 'upper'} ${x ? 'right' : 'left'} corner can be scrolled into view`);
    assert.ok(Math.abs(shown.width - fitted * 5) < 2, `the picture laid out at five times its fitted ${fitted} px: ${shown.width}`);
    assert.deepEqual((await controls()).reachable, [true, true, true], `every button in reach, scrolled to ${x}, ${y}`);
  }
  await driver.keepScreenshot('velsor-window-viewers-scrolled');
});
