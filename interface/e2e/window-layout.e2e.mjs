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

const CONTROL = '\uE009';
/** Ctrl with a key, as WebDriver sends it: to the page only, where the page's own shortcuts take it. */
const pressWithControl = (driver, key) =>
  driver.actions([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: CONTROL }, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'keyUp', value: CONTROL }] }]);

/** The program on a screen of `size` with `document` open (its path inside the home folder), in `lang`. */
async function openOn(size, document, { lang = 'en' } = {}) {
  const screen = await startScreen(size);
  const root = windowRoot('window-layout');
  const path = join(root, 'home', document);
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, '# Notes\n\nA document to edit beside the assistant, long enough to wrap in a narrow pane.\n');
  const data = join(root, 'data', 'velsor');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'settings.json'), JSON.stringify({ language: lang }));
  writeFileSync(
    join(data, 'ai-config.json'),
    JSON.stringify({ api_url: 'http://127.0.0.1:9/v1', api_key: '', model: 'a-model-with-a-long-name', temperature: 0.7, max_tokens: 4096, base_prompt: '' }),
  );
  const driver = await startWindow(root, { args: [join(path, '..')], env: screen.env });
  const name = document.slice(document.lastIndexOf('/') + 1);
  await driver.waitFor(`return document.querySelector('.file-tree-row[data-path="${name}"]')`, 20000);
  await driver.click(await driver.find(`.file-tree-row[data-path="${name}"]`));
  await driver.waitFor('return document.querySelector(".md-body h1")?.textContent === "Notes"', 20000);
  return {
    driver,
    screen,
    async openPanel() {
      await driver.click(await driver.find('.toolbar-btn[aria-label="AI Assistant"], .toolbar-btn[aria-label="AI 助手"]'));
      await driver.waitFor('const panel = document.querySelector(".ai-panel.open"); return !!panel && Math.abs(panel.getBoundingClientRect().right - innerWidth) < 1;');
      await driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));');
    },
    async close() {
      await closeWindow(driver, root);
      screen.stop();
    },
  };
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

for (const [width, lang] of [[1024, 'en'], [1024, 'zh'], [1280, 'en']]) {
  test(`at ${width} px in ${lang} with the assistant panel open the find bar covers none of the edit view's controls and the assistant header is one line`, { skip }, async () => {
    const shown = await openOn(`${width}x768x24`, 'project/notes.md', { lang });
    try {
      const { driver } = shown;
      await shown.openPanel();
      await driver.click(await driver.find('[data-testid=toolbar-mode]'));
      await driver.waitFor('return document.querySelectorAll(".md-toolbar button").length >= 13 && document.querySelector(".cm-content")');
      await driver.click(await driver.find('.cm-content'));
      await pressWithControl(driver, 'f');
      await driver.waitFor('return document.querySelector("[data-testid=find-bar] input")');
      await driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)));');
      shown.screen.screenshot(join(shotsFolder(), `velsor-window-layout-find-${width}-${lang}.png`));
      const boxes = await driver.script(`
        const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
        return {
          find: box(document.querySelector('[data-testid=find-bar]')),
          controls: [...document.querySelectorAll('.md-toolbar button')].map((b) => ({ title: b.title, ...box(b) })),
          header: [...document.querySelector('.ai-header').children].flatMap((el) => el.classList.contains('ai-header-info') ? [...el.children] : [el]).map((el) => ({ text: el.textContent, ...box(el) })),
          badges: [...document.querySelectorAll('.ai-header .ai-badge, .ai-header .ai-mode-badge')].map((b) => ({ text: b.textContent, shown: b.clientWidth, needs: b.scrollWidth })),
          model: { title: document.querySelector('.ai-model-button').title, shown: document.querySelector('.ai-model-button').clientWidth, needs: document.querySelector('.ai-model-button').scrollWidth },
        };`);
      assert.ok(boxes.controls.length >= 13, `the formatting toolbar: ${boxes.controls.length} buttons`);
      const covered = boxes.controls.filter((control) => overlaps(control, boxes.find)).map((control) => control.title);
      assert.ok(boxes.find.bottom - boxes.find.top > 20, `the find bar is shown: ${JSON.stringify(boxes.find)}`);
      assert.deepEqual(covered, [], `the find bar at ${JSON.stringify(boxes.find)} covers no button`);
      const tops = new Set(boxes.header.map((part) => Math.round(part.top / 6)));
      assert.equal(tops.size, 1, `one line: ${JSON.stringify(boxes.header)}`);
      for (const badge of boxes.badges) assert.ok(badge.shown >= badge.needs, `the model's name gives way first: "${badge.text}" whole, ${JSON.stringify(boxes.badges)}`);
      assert.match(boxes.model.title, /a-model-with-a-long-name/, 'a shortened model name is read whole in its title');
    } finally {
      await shown.close();
    }
  });
}

test('at 800 px split view falls back to one pane once the assistant panel takes its room; the Chinese toolbar keeps its labels whole and the file name wins over the folders', { skip }, async () => {
  const shown = await openOn('800x700x24', 'project/docs/2026/first-quarter/report.md', { lang: 'zh' });
  try {
    const { driver } = shown;
    const panes = () => driver.script('return { editor: !!document.querySelector(".cm-editor"), reading: !!document.querySelector(".md-body") }');
    await driver.click(await driver.find('.cm-content, [data-testid=toolbar-mode]'));
    await driver.waitFor('return document.querySelector(".cm-editor")');
    await driver.click(await driver.find('[data-testid=toolbar-mode]'));
    await driver.waitFor('return document.querySelector(".cm-editor") && document.querySelector(".md-body")');
    assert.deepEqual(await panes(), { editor: true, reading: true }, 'split view fits 800 px with the sidebar alone');
    await shown.openPanel();
    await driver.waitFor('return document.querySelector(".cm-editor") && !document.querySelector(".md-body")');
    shown.screen.screenshot(join(shotsFolder(), 'velsor-window-layout-800-zh.png'));
    const bar = await driver.script(`
      const labels = [...document.querySelectorAll('.toolbar .toolbar-btn-label')].filter((l) => l.getClientRects().length > 0).map((label) => {
        const r = label.getBoundingClientRect();
        const b = label.closest('button').getBoundingClientRect();
        return { text: label.textContent, lines: Math.round(r.height / parseFloat(getComputedStyle(label).lineHeight || '16')), height: r.height, inside: r.left >= b.left - 0.5 && r.right <= b.right + 0.5 };
      });
      const stem = document.querySelector('.toolbar-filename-stem');
      return { labels, name: stem.textContent, nameWhole: stem.scrollWidth <= stem.clientWidth };`);
    for (const label of bar.labels) {
      assert.ok(label.height < 24, `"${label.text}" on one line: ${JSON.stringify(label)}`);
      assert.ok(label.inside, `"${label.text}" inside its button: ${JSON.stringify(label)}`);
    }
    assert.ok(bar.labels.some((label) => label.text === '导出'), JSON.stringify(bar.labels));
    assert.equal(bar.name, 'report');
    assert.ok(bar.nameWhole, 'the file name is shown whole while the folders give way');
  } finally {
    await shown.close();
  }
});
