// The assistant panel beside the document in the real window under Xvfb, on
// screens of their own: 1100 and 1024 pixels wide, and at a scale of 2
// (GDK_SCALE=2 on a 1920×1080 screen, 960 CSS pixels across). With the panel
// open, the developer mode's terminal shown and the document in the editor,
// every button of the terminal's bar and of the formatting toolbar must be
// hit-testable: the element at its centre is the button (or inside it), not
// the panel lying over it. The screenshots of the X screen are kept in
// VELSOR_SHOTS when set, else in the system's temporary folder. Needs Xvfb
// and a build that accepts --automation (VELSOR_AUTOMATION_BIN).

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { closeWindow, shotsFolder, skip, startScreen, startWindow, windowRoot } from './webdriver.mjs';

// The buttons a user must reach, by their titles.
const TERMINAL = ['Provider', 'Add Pane', 'Color Scheme', 'History', 'Fullscreen'];
const FORMATTING = ['Table', 'Link', 'Image'];

/** For each button of the terminal's bar and the formatting toolbar: its title and whether a press at its centre reaches it. */
const REACH = `
  const reached = (button) => {
    const r = button.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (hit === button || button.contains(hit));
  };
  const of = (selector) => [...document.querySelectorAll(selector)].map((b) => [b.title || b.getAttribute('aria-label') || b.textContent.trim(), reached(b)]);
  return { width: innerWidth, terminal: of('.terminal-toolbar button'), formatting: of('.md-toolbar button') };`;

async function panelOpenOn(size, { env = {}, shot }) {
  const screen = await startScreen(size);
  const root = windowRoot('window-layout');
  let driver;
  try {
    const workspace = join(root, 'home', 'project');
    mkdirSync(workspace);
    writeFileSync(join(workspace, 'notes.md'), '# Notes\n\nA document to edit beside the assistant.\n');
    driver = await startWindow(root, { args: [join(workspace, 'notes.md')], env: { ...screen.env, ...env } });
    await driver.waitFor('return document.querySelector(".md-body h1")?.textContent === "Notes"');
    await driver.click(await driver.find('button[aria-label^="Developer Mode"]'));
    await driver.waitFor('return document.querySelector(".terminal-toolbar button[title=\\"Fullscreen\\"]")');
    await driver.click(await driver.find('[data-testid=toolbar-mode]'));
    await driver.waitFor('return document.querySelector(".md-toolbar button[title=\\"Table\\"]")');
    await driver.click(await driver.find('button[aria-label="AI Assistant"]'));
    // Open once it has slid in to the window's right edge.
    await driver.waitFor(
      'const panel = document.querySelector(".ai-panel.open"); return !!panel && Math.abs(panel.getBoundingClientRect().right - innerWidth) < 1;',
    );
    await driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));');
    screen.screenshot(join(shotsFolder(), `velsor-window-layout-${shot}.png`));
    return await driver.script(REACH);
  } finally {
    await closeWindow(driver, root);
    screen.stop();
  }
}

function assertReachable(shown, expectedWidth) {
  assert.equal(shown.width, expectedWidth, `a window ${expectedWidth} CSS pixels wide`);
  for (const [names, buttons] of [
    [TERMINAL, shown.terminal],
    [FORMATTING, shown.formatting],
  ]) {
    const titles = buttons.map(([title]) => title);
    for (const name of names) assert.ok(titles.includes(name), `the ${name} button is there: ${titles.join(', ')}`);
    const covered = buttons.filter(([, reached]) => !reached).map(([title]) => title);
    assert.deepEqual(covered, [], 'every button can be pressed while the assistant panel is open');
  }
}

test('with the assistant panel open every terminal and formatting button can be pressed, 1100 pixels wide', { skip }, async () => {
  assertReachable(await panelOpenOn('1100x800x24', { shot: '1100' }), 1100);
});

test('with the assistant panel open every terminal and formatting button can be pressed, 1024 pixels wide', { skip }, async () => {
  assertReachable(await panelOpenOn('1024x700x24', { shot: '1024' }), 1024);
});

test('with the assistant panel open every terminal and formatting button can be pressed at a scale of 2', { skip }, async () => {
  assertReachable(await panelOpenOn('1920x1080x24', { env: { GDK_SCALE: '2' }, shot: 'scaled' }), 960);
});
