// The window on small and scaled screens, each an Xvfb server of its own: the
// first start, a saved size too large for the screen and a saved position on
// no monitor all give a window that lies wholly on the screen. Needs Xvfb and
// a build that accepts --automation (VELSOR_AUTOMATION_BIN); skipped
// otherwise. The screenshots are kept in VELSOR_SHOTS when set, else in the
// system's temporary folder.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { closeWindow, shotsFolder, skip, startScreen, startWindow, windowRoot } from './webdriver.mjs';

/** Starts the program on a screen of `size`, with `saved` as its kept window state; gives the window's geometry. */
async function windowOn(size, { saved, env = {}, shot } = {}) {
  const screen = await startScreen(size);
  const root = windowRoot('window-screen');
  let driver;
  try {
    if (saved) {
      mkdirSync(join(root, 'data', 'velsor'), { recursive: true });
      writeFileSync(join(root, 'data', 'velsor', 'window-state.json'), JSON.stringify(saved));
    }
    // A folder open, so that the screen shot shows every bar of the window.
    const workspace = join(root, 'home', 'project');
    mkdirSync(workspace);
    writeFileSync(join(workspace, 'notes.md'), '# Notes\n\nA document in a folder.\n');
    driver = await startWindow(root, { args: [workspace], env: { ...screen.env, ...env } });
    await driver.waitFor('return document.querySelector("[data-content-column]")');
    // The screen shot is of the X screen, so the page must have painted.
    await driver.asyncScript('const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500))));');
    const geometry = screen.windowGeometry();
    screen.screenshot(join(shotsFolder(), `velsor-window-screen-${shot}.png`));
    return geometry;
  } finally {
    await closeWindow(driver, root);
    screen.stop();
  }
}

function assertOnScreen(window, width, height) {
  const shown = JSON.stringify(window);
  assert.ok(window.x >= 0 && window.y >= 0, `the window starts on the screen: ${shown}`);
  assert.ok(window.x + window.width <= width && window.y + window.height <= height, `the window ends on the ${width}x${height} screen: ${shown}`);
}

test('the first start fits a 1024x700 screen', { skip }, async () => {
  const window = await windowOn('1024x700x24', { shot: 'small' });
  assertOnScreen(window, 1024, 700);
  assert.deepEqual([window.width, window.height], [1024, 700], 'the default size shrinks to the screen');
});

test('at scale 2 the window fits the screen in its device pixels', { skip }, async () => {
  const window = await windowOn('1920x1080x24', { env: { GDK_SCALE: '2' }, shot: 'scaled' });
  assertOnScreen(window, 1920, 1080);
});

test('a saved geometry is fitted: too large shrinks to the screen, on no monitor is centred', { skip }, async () => {
  const large = await windowOn('1024x700x24', { saved: { width: 1600, height: 1200, x: 0, y: 0, maximized: false }, shot: 'large' });
  assert.deepEqual(large, { x: 0, y: 0, width: 1024, height: 700 });

  const lost = await windowOn('1024x700x24', { saved: { width: 900, height: 600, x: 3000, y: 2000, maximized: false }, shot: 'centred' });
  assert.deepEqual(lost, { x: 62, y: 50, width: 900, height: 600 });
});
