// Key-press latency of the document editor: 20 keys typed into the end of a
// 25 KB, a 262 KB and a 1 MB Markdown document, in Chromium against serve
// mode and in the real window (real X key events, run under xvfb-run); in the
// window also split view on the 1 MB document beside edit mode of the same
// run (its anchor), and the time from the click on the 1 MB document to its
// first heading and to its whole article.
// A key's latency runs from the start of its keydown handler to the first
// frame painted after it (a task queued from the next animation frame runs
// once that frame is drawn), both read from performance.now(): WebKitGTK's
// event.timeStamp counts on another clock.
//   xvfb-run -a node bench/key_latency.mjs build/velsor [build/velsor-automation]

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startDriver } from '../interface/e2e/webdriver.mjs';
import { KEY_PROBE as PROBE } from './key_probe.mjs';

// The harness reads the serve binary from the environment when it loads.
process.env.VELSOR_BIN = resolve(process.argv[2] ?? 'build/velsor');
const { openPage, startVelsor } = await import('../interface/e2e/harness.mjs');
const windowBinary = process.argv[3] ? resolve(process.argv[3]) : null;
const KEYS = 20;
const SIZES = [['25 KB', 25 * 1024], ['262 KB', 262 * 1024], ['1 MB', 1024 * 1024]];

/** A Markdown document of about `bytes` bytes: headings, paragraphs, lists and code. */
function documentOf(bytes) {
  const block = (n) =>
    `## Section ${n}\n\nThe release ${n} brings changes to the reader, the editor and the exporter; ` +
    `see the notes below for **details** and [links](https://example.org/${n}).\n\n- item one\n- item two\n\n` +
    '```js\nfunction example() {\n  return 42;\n}\n```\n\n';
  let text = '# Changelog\n\n';
  for (let n = 1; text.length < bytes; n++) text += block(n);
  return text.slice(0, bytes);
}

// Installed before the click on a document's row: when its first heading and its whole article appear.
const openProbe = (name) => `
  window.__opened = {};
  document.addEventListener('click', () => {
    const clicked = performance.now();
    window.__opened = { clicked };
    const look = () => {
      const shown = document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith(${JSON.stringify(name)});
      const article = shown ? document.querySelector('.md-body') : null;
      if (window.__opened.heading === undefined && article?.querySelector('h1')) window.__opened.heading = performance.now() - clicked;
      if (article?.dataset.rendered === 'complete' && window.__opened.heading !== undefined) {
        window.__opened.complete = performance.now() - clicked;
        observer.disconnect();
      }
    };
    const observer = new MutationObserver(look);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-rendered'] });
  }, { capture: true, once: true });`;

function median(values) {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (${sorted.length} keys)`;
}

function workspaceWithDocuments() {
  const dir = mkdtempSync(join(tmpdir(), 'velsor-keys-'));
  for (const [label, bytes] of SIZES) writeFileSync(join(dir, `${label.replace(' ', '')}.md`), documentOf(bytes));
  return dir;
}

async function chromium() {
  const workspace = workspaceWithDocuments();
  const app = await startVelsor({ dialogs: [workspace] });
  const view = await openPage(app);
  const { page } = view;
  try {
    // What the frame rhythm alone costs: the same keys in a bare text area.
    const bare = await view.context.newPage();
    await bare.setContent('<textarea autofocus></textarea>');
    await bare.focus('textarea');
    await bare.evaluate(PROBE);
    for (let i = 0; i < KEYS; i++) {
      await bare.keyboard.press('x');
      await new Promise((r) => setTimeout(r, 50));
    }
    await bare.waitForFunction((n) => window.__latencies.length >= n, KEYS);
    console.log(`Chromium bare text area (baseline): ${summary(await bare.evaluate(() => window.__latencies))}`);
    await bare.close();

    await page.getByText('Open Folder', { exact: true }).click();
    for (const [label] of SIZES) {
      const name = `${label.replace(' ', '')}.md`;
      await page.locator(`.file-tree-row[data-path="${name}"]`).click();
      await page.waitForFunction((n) => document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith(n), name);
      await page.waitForFunction(() => !document.querySelector('[data-testid=loading-overlay]'));
      await page.keyboard.press('Control+e');
      const editor = page.locator('.cm-content').first();
      await editor.waitFor();
      await editor.press('Control+End');
      await page.evaluate(PROBE);
      for (let i = 0; i < KEYS; i++) {
        await page.keyboard.press('x');
        await new Promise((r) => setTimeout(r, 50));
      }
      await page.waitForFunction((n) => window.__latencies.length >= n, KEYS);
      const values = await page.evaluate(() => window.__latencies);
      console.log(`Chromium ${label}: ${summary(values)}`);
      await page.keyboard.press('Escape');
    }
  } finally {
    await view.close();
    await app.stop();
    rmSync(workspace, { recursive: true, force: true });
  }
}

async function webkitWindow() {
  const root = mkdtempSync(join(tmpdir(), 'velsor-keys-window-'));
  const workspace = workspaceWithDocuments();
  const driver = await startDriver({
    binary: windowBinary,
    args: [workspace],
    env: { HOME: root, XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' },
  });
  const windowId = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Velsor$']).toString().trim().split('\n')[0];
  const keys = (...names) => {
    execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
    execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);
  };
  const typeKeys = async () => {
    await driver.script(PROBE);
    // 20 keys in one second, as a quick typist gives them.
    execFileSync('xdotool', ['type', '--delay', '50', 'x'.repeat(KEYS)]);
    return driver.waitFor(`return window.__latencies.length >= ${KEYS} ? window.__latencies : null`, 60000);
  };
  try {
    for (const [label] of SIZES) {
      const name = `${label.replace(' ', '')}.md`;
      const row = `.file-tree-row[data-path="${name}"]`;
      await driver.waitFor(`return document.querySelector('${row}')`, 15000);
      await driver.script(openProbe(name));
      await driver.click(await driver.find(row));
      await driver.waitFor(`return document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith('${name}') && !document.querySelector('[data-testid=loading-overlay]')`, 30000);
      const opened = await driver.waitFor('return window.__opened.complete !== undefined ? window.__opened : null', 180000);
      keys('ctrl+e');
      await driver.waitFor('return document.querySelector(".cm-content")', 30000);
      await driver.click(await driver.find('.cm-content'));
      keys('ctrl+End');
      const values = await typeKeys();
      console.log(`WebKitGTK window ${label}: ${summary(values)}`);
      if (label === '1 MB') {
        console.log(`WebKitGTK window 1 MB, click to first heading: ${opened.heading.toFixed(0)} ms (goal 200 ms); to the whole article: ${opened.complete.toFixed(0)} ms`);
        keys('ctrl+e');
        await driver.waitFor('return document.querySelector(".cm-content") && document.querySelector(".md-body")', 30000);
        await driver.click(await driver.find('.cm-content'));
        keys('ctrl+End');
        const split = await typeKeys();
        const ratio = median(split) / median(values);
        console.log(`WebKitGTK window 1 MB split view: ${summary(split)}; anchor edit mode ${median(values).toFixed(1)} ms: ${ratio.toFixed(2)}x (goal 3x)`);
        keys('ctrl+e');
      }
      keys('Escape');
    }
    console.log(`(load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`);
  } finally {
    await driver.quit();
    rmSync(root, { recursive: true, force: true });
    rmSync(workspace, { recursive: true, force: true });
  }
}

await chromium();
if (windowBinary) await webkitWindow();
else console.log('(no window binary given: the WebKitGTK figures need a build with --automation)');
