// The keyboard and the small texts in the real window under Xvfb at 1024×700:
// Tab reaches only what is on screen (a closed panel takes no focus), the
// focus comes back where it was when a menu, a dialog or the assistant panel
// closes, the assistant header keeps its badges whole, the panel's own Ctrl+F
// wins over the window's, and an action that cannot apply to the open file
// says why. The screenshots are kept in VELSOR_SHOTS when it is set, to look
// at. Needs DISPLAY and a build that accepts --automation
// (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { xlsxBytes } from './fixtures/documents.mjs';
import { closeWindow, skip, startWindow, windowKeys, windowRoot } from './webdriver.mjs';

const TAB = '\uE004';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window-keyboard');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'a.md'), '# A\n\nSome [text](b.md).\n');
  writeFileSync(join(workspace, 'table.xlsx'), xlsxBytes());
  const data = join(root, 'data', 'velsor');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'window-state.json'), JSON.stringify({ width: 1024, height: 700, maximized: false }));
  // A configured assistant (the address answers nothing; no chat is sent) and
  // one note for the folder: the header shows every badge it has.
  writeFileSync(
    join(data, 'ai-config.json'),
    JSON.stringify({ api_url: 'http://127.0.0.1:9/v1', api_key: '', model: 'a-model-with-a-long-name', temperature: 0.7, max_tokens: 4096, base_prompt: 'A base prompt of my own.' }),
  );
  writeFileSync(join(data, 'ai-memories.json'), JSON.stringify({ dirs: { [workspace]: [{ content: 'Uses tabs.', created_at: '2026-01-01T00:00:00Z' }] } }));
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"a.md\\"]")', 15000);
  await driver.click(await driver.find('.file-tree-row[data-path="a.md"]'));
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete] h1")', 15000);
  // The closed assistant panel is mounted once the first screen is painted.
  await driver.waitFor('return document.querySelector("[data-testid=assistant-panel]")', 15000);
});

after(() => closeWindow(driver, root));

async function keepScreenshot(name) {
  if (!process.env.VELSOR_SHOTS) return;
  mkdirSync(process.env.VELSOR_SHOTS, { recursive: true });
  writeFileSync(join(process.env.VELSOR_SHOTS, `${name}.png`), Buffer.from(await driver.screenshot(), 'base64'));
}

const painted = () => driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');

/** Where the focus is: a short name for the element, and why it could not be seen (empty when it can). */
const focusReport = () =>
  driver.script(`
    const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\\s+/).join('.') : '')
      + (el.getAttribute('aria-label') ? '[' + el.getAttribute('aria-label') + ']' : '');
    const el = document.activeElement;
    if (!el || el === document.body) return { name: 'body', faults: [] };
    const r = el.getBoundingClientRect();
    const faults = [];
    if (r.width < 1 || r.height < 1) faults.push('no size ' + r.width + 'x' + r.height);
    if (r.right <= 0 || r.bottom <= 0 || r.left >= innerWidth || r.top >= innerHeight) faults.push('outside the window at ' + [r.left, r.top, r.right, r.bottom].map(Math.round));
    const hidden = el.closest('[inert], [aria-hidden="true"]');
    if (hidden) faults.push('under hidden ' + name(hidden));
    if (getComputedStyle(el).visibility !== 'visible') faults.push('visibility ' + getComputedStyle(el).visibility);
    return { name: name(el), faults };`);

const focusedIs = (css) => driver.script(`return document.activeElement === document.querySelector(arguments[0])`, [css]);

test('Tab from the start reaches only elements that are on screen', { skip }, async () => {
  await driver.script('document.activeElement?.blur(); window.scrollTo(0, 0);');
  const seen = [];
  for (let i = 0; i < 25; i++) {
    await driver.pressKey(TAB);
    const at = await focusReport();
    seen.push(at.name);
    assert.deepEqual(at.faults, [], `Tab ${i + 1} focused ${at.name}; before it: ${seen.slice(0, -1).join(' → ')}`);
  }
  // The walk went somewhere: past the toolbar at least.
  assert.ok(new Set(seen).size >= 10, seen.join(' → '));
  await keepScreenshot('keyboard-tab-walk');
});

test('the focus comes back to the opener when a menu, the assistant panel or a dialog closes', { skip }, async () => {
  // The export menu: into its first item, then Escape.
  await driver.script('document.querySelector(".toolbar-btn-accent").focus()');
  await driver.pressKey(ENTER);
  await driver.waitFor('return document.querySelector(".toolbar-popover[role=menu]")');
  // The toolkit draws a tooltip under the pointer, over the menu's first items.
  assert.equal(await driver.script('return document.querySelector(".toolbar-btn-accent").hasAttribute("title")'), false, 'no tooltip while the menu is open');
  assert.ok(await focusedIs('.toolbar-export-item'), 'the open menu takes the focus, on its first item');
  await driver.pressKey(TAB);
  assert.ok(await driver.script('return document.activeElement?.classList.contains("toolbar-export-item")'), 'Tab stays in the open menu');
  await driver.pressKey(ESCAPE);
  await driver.waitFor('return !document.querySelector(".toolbar-popover[role=menu]")');
  assert.ok(await focusedIs('.toolbar-btn-accent'), `after the menu: ${(await focusReport()).name}`);

  // The assistant panel, opened from the toolbar and closed with its own button.
  const aiButton = 'header button[aria-label="AI Assistant"]';
  await driver.script('document.querySelector(arguments[0]).focus()', [aiButton]);
  await driver.pressKey(ENTER);
  await driver.waitFor('return document.querySelector(".ai-panel.open")');
  await new Promise((r) => setTimeout(r, 400)); // it slides in over 0.25 s

  // A dialog opened from the panel, closed with Escape.
  await driver.script('document.querySelector(".ai-panel button[aria-label=\\"Chat History\\"]").focus()');
  await driver.pressKey(ENTER);
  await driver.waitFor('return document.querySelector("[data-testid=ai-history]")');
  await driver.pressKey(ESCAPE);
  await driver.waitFor('return !document.querySelector("[data-testid=ai-history]")');
  assert.ok(await focusedIs('.ai-panel button[aria-label="Chat History"]'), `after the dialog: ${(await focusReport()).name}`);

  await driver.script('document.querySelector(".ai-panel .ai-header button[aria-label=\\"Close\\"]").focus()');
  await driver.pressKey(ENTER);
  await driver.waitFor('return !document.querySelector(".ai-panel.open")');
  assert.ok(await focusedIs(aiButton), `after the panel: ${(await focusReport()).name}`);
  await driver.pressKey(TAB);
  assert.deepEqual((await focusReport()).faults, [], 'the next Tab stays out of the closed panel');
});

test('at 1024 px the assistant header shows its badges whole, the notes counted in the singular', { skip }, async () => {
  await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
  await driver.waitFor('return document.querySelector(".ai-panel.open .ai-memories")', 10000);
  await new Promise((r) => setTimeout(r, 400));
  await painted();
  await keepScreenshot('keyboard-assistant-header-1024');
  const badges = await driver.script(`
    const panel = document.querySelector('.ai-panel').getBoundingClientRect();
    return {
      width: innerWidth,
      panel: { left: panel.left, right: panel.right },
      badges: [...document.querySelectorAll('.ai-header .ai-badge, .ai-header .ai-mode-badge, .ai-header .ai-memories')].map((b) => {
        const r = b.getBoundingClientRect();
        return { text: b.textContent, shown: b.clientWidth, needs: b.scrollWidth, left: r.left, right: r.right };
      }),
    };`);
  assert.ok(badges.width >= 1000 && badges.width <= 1024, `a 1024 px window: ${badges.width}`);
  assert.deepEqual(badges.badges.map((b) => b.text), ['Custom', 'Default', '1 memory']);
  for (const b of badges.badges) {
    assert.ok(b.shown >= b.needs, `"${b.text}" is shown whole: ${JSON.stringify(b)}`);
    assert.ok(b.left >= badges.panel.left && b.right <= badges.panel.right, `"${b.text}" inside the panel: ${JSON.stringify(badges)}`);
  }
  await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
  await driver.waitFor('return !document.querySelector(".ai-panel.open")');
});

test("Ctrl+F inside the assistant panel opens the panel's message search, not the document's find bar", { skip }, async () => {
  await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
  await driver.waitFor('return document.querySelector(".ai-panel.open")');
  await driver.click(await driver.find('.ai-panel textarea.ai-input'));
  await driver.waitFor('return document.activeElement === document.querySelector(".ai-panel textarea.ai-input")');
  // A real key, which passes the window's accelerators first.
  windowKeys('ctrl+f');
  await driver.waitFor('return document.activeElement === document.querySelector(".ai-search input")');
  await painted();
  await keepScreenshot('keyboard-assistant-search');
  assert.equal(await driver.script('return !!document.querySelector("[data-testid=find-bar]")'), false, 'the document find bar stayed closed');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector(".ai-search")');

  // A key the panel leaves alone still reaches the window's menu: Ctrl+, is Settings.
  await driver.click(await driver.find('.ai-panel textarea.ai-input'));
  windowKeys('ctrl+comma');
  await driver.waitFor('return document.querySelector("[data-testid=settings-dialog]")');
  await driver.script('document.querySelector(\'[data-testid=settings-dialog] button[aria-label="Close"]\').click()');
  await driver.waitFor('return !document.querySelector("[data-testid=settings-dialog]")');

  // Outside the panel the same key is the window's again.
  await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
  await driver.waitFor('return !document.querySelector(".ai-panel.open")');
  await driver.click(await driver.find('.md-body h1'));
  windowKeys('ctrl+f');
  await driver.waitFor('return document.querySelector("[data-testid=find-bar]")');
  windowKeys('Escape');
  await driver.waitFor('return !document.querySelector("[data-testid=find-bar]")');
});

test('the mode button is named for the mode, and on a workbook it is disabled with the reason', { skip }, async () => {
  const mode = () => driver.script('const b = document.querySelector("[data-testid=toolbar-mode]"); return [b.getAttribute("aria-label"), b.getAttribute("aria-disabled"), b.title];');
  assert.deepEqual(await mode(), ['Switch to Edit', null, 'Switch to Edit']);
  await driver.click(await driver.find('[data-testid=toolbar-mode]'));
  await driver.waitFor('return document.querySelector(".cm-content")', 15000);
  assert.deepEqual(await mode(), ['Switch to Split', null, 'Switch to Split']);
  await driver.pressKey(ESCAPE);

  await driver.click(await driver.find('.file-tree-row[data-path="table.xlsx"]'));
  await driver.waitFor('return document.querySelector(".excel-table")', 15000);
  const reason = 'This file is read-only: it cannot be edited here';
  assert.deepEqual(await mode(), ['Switch to Edit', 'true', reason]);
  await driver.click(await driver.find('[data-testid=toolbar-mode]'));
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await driver.script('return !!document.querySelector(".cm-content")'), false, 'no editor for the workbook');
  await keepScreenshot('keyboard-xlsx-mode');
});
