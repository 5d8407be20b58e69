// Terminal figures in serve mode with Chromium: throughput of `cat` of a large
// file in the page's terminal (MB/s until the prompt returns, and the
// program's peak memory rise while it runs), and keystroke latency (a key
// pressed in the page to its echo on screen; median and 95th percentile).
// With VELSOR_AUTOMATION_BIN and a display (xvfb-run), the same `cat` in the
// real window too; the anchor is `cat` of the same file through a plain pty
// (script(1)), measured in the same run.
//   [VELSOR_AUTOMATION_BIN=build-automation/velsor] node bench/terminal.mjs [build/velsor] [megabytes] [keys]

import { execFileSync } from 'node:child_process';
import { mkdirSync, openSync, readFileSync, writeSync, closeSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { openPage, startVelsor, waitFor } from '../interface/e2e/harness.mjs';
import { startDriver, windowKeys, windowType } from '../interface/e2e/webdriver.mjs';

const binary = resolve(process.argv[2] ?? 'build/velsor');
const megabytes = Number(process.argv[3] ?? 100);
const keys = Number(process.argv[4] ?? 200);
process.env.VELSOR_BIN = binary;

function rssKib(pid) {
  const match = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) : 0;
}

const workspace = mkdtempSync(join(tmpdir(), 'velsor-bench-term-'));
// Printable lines, so the terminal does real work on every byte.
const file = join(workspace, 'big.txt');
{
  const line = 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz\n';
  const block = Buffer.from(line.repeat(Math.ceil((1 << 20) / line.length))).subarray(0, 1 << 20);
  const fd = openSync(file, 'w');
  for (let i = 0; i < megabytes; i++) writeSync(fd, block);
  closeSync(fd);
}

// ---- the anchor: the same file through a plain pseudo terminal
{
  const started = performance.now();
  execFileSync('script', ['-qfec', `cat ${file}`, '/dev/null'], { stdio: ['ignore', 'ignore', 'inherit'] });
  const seconds = (performance.now() - started) / 1000;
  console.log(`plain pty, cat ${megabytes} MB: ${(megabytes / seconds).toFixed(1)} MB/s (${seconds.toFixed(1)} s)  [anchor]`);
}

// ---- the real window (WebKitGTK under Xvfb)
const automation = process.env.VELSOR_AUTOMATION_BIN;
if (automation && process.env.DISPLAY) {
  const home = join(workspace, 'home');
  mkdirSync(home, { recursive: true });
  const driver = await startDriver({
    binary: resolve(automation),
    args: [workspace],
    env: { HOME: home, XDG_DATA_HOME: join(workspace, 'data'), GSETTINGS_BACKEND: 'memory', SHELL: '/bin/bash' },
  });
  try {
    const rowsInclude = (text) =>
      driver.script(`return [...document.querySelectorAll('.terminal-pane .xterm-rows > div')].some((r) => r.textContent.includes(arguments[0]))`, [text]);
    await driver.waitFor('return document.querySelector("[data-content-column]")', 20000);
    windowKeys('ctrl+d');
    await driver.waitFor('return document.querySelector(".terminal-pane .xterm")', 20000);
    await driver.waitFor(`return [...document.querySelectorAll('.terminal-pane .xterm-rows > div')].some((r) => /[$#]$/.test(r.textContent.trimEnd()))`, 20000);
    await driver.click(await driver.find('.terminal-pane .xterm'));
    windowType(`clear; cat ${file}; echo WINDOW-DONE-$((2+2))`);
    const pid = driver.programPid();
    const baseline = rssKib(pid);
    let peak = baseline;
    const sampler = setInterval(() => (peak = Math.max(peak, rssKib(pid))), 50);
    const started = performance.now();
    windowKeys('Return');
    for (const end = Date.now() + 600000; !(await rowsInclude('WINDOW-DONE-4')); ) {
      if (Date.now() > end) throw new Error('the window never showed the end of the output');
      await new Promise((r) => setTimeout(r, 50));
    }
    const seconds = (performance.now() - started) / 1000;
    clearInterval(sampler);
    console.log(`window, cat ${megabytes} MB: ${(megabytes / seconds).toFixed(1)} MB/s (${seconds.toFixed(1)} s), peak memory rise ${((peak - baseline) / 1024).toFixed(1)} MB`);
  } finally {
    await driver.quit();
  }
} else {
  console.log('window: skipped (set VELSOR_AUTOMATION_BIN and run under xvfb-run)');
}

const app = await startVelsor({ args: [workspace], env: { SHELL: '/bin/bash' } });
const ui = await openPage(app);
const { page } = ui;
await page.locator('[data-content-column]').waitFor();
await page.keyboard.press('Control+d');
await page.locator('.xterm').first().waitFor();

const lastRow = () =>
  page.evaluate(() => {
    const rows = [...document.querySelectorAll('.xterm-rows > div')].map((r) => r.textContent.replace(/\u00a0/g, ' ').trimEnd());
    return rows.filter(Boolean).pop() ?? '';
  });
await waitFor(async () => /[$#]$/.test(await lastRow()), 'the prompt', 20000);
await page.locator('.xterm').first().click();

// ---- throughput
await page.keyboard.type(`clear; cat ${file}; echo CAT-DONE-$((1+1))`);
const baseline = rssKib(app.process.pid);
let peak = baseline;
const sampler = setInterval(() => (peak = Math.max(peak, rssKib(app.process.pid))), 50);
const started = performance.now();
await page.keyboard.press('Enter');
await waitFor(
  () => page.evaluate(() => [...document.querySelectorAll('.xterm-rows > div')].some((r) => r.textContent.includes('CAT-DONE-2'))),
  'the end of the output',
  600000,
);
const seconds = (performance.now() - started) / 1000;
clearInterval(sampler);
console.log(`serve mode (Chromium), cat ${megabytes} MB: ${(megabytes / seconds).toFixed(1)} MB/s (${seconds.toFixed(1)} s), peak memory rise ${((peak - baseline) / 1024).toFixed(1)} MB`);

// ---- keystroke latency: from the key event in the page to the echoed character on screen
await page.keyboard.type('clear');
await page.keyboard.press('Enter');
await page.waitForTimeout(500);
const latencies = [];
const letters = 'abcdefghijklmnopqrstuvwxyz';
for (let i = 0; i < keys; i++) {
  const ch = letters[i % letters.length];
  const before = await lastRow();
  const measured = page.evaluate(
    ({ before }) =>
      new Promise((done) => {
        let pressed = 0;
        const rows = document.querySelector('.xterm-rows');
        const onKey = () => (pressed = performance.now());
        document.addEventListener('keydown', onKey, { capture: true, once: true });
        const observer = new MutationObserver(() => {
          const last = [...rows.children].map((r) => r.textContent.replace(/\u00a0/g, ' ').trimEnd()).filter(Boolean).pop() ?? '';
          if (pressed && last !== before) {
            observer.disconnect();
            done(performance.now() - pressed);
          }
        });
        observer.observe(rows, { childList: true, subtree: true, characterData: true });
      }),
    { before },
  );
  await page.keyboard.press(ch);
  latencies.push(await measured);
  if (i % 60 === 59) {
    await page.keyboard.press('Control+u');
    await page.waitForTimeout(100);
  }
}
latencies.sort((a, b) => a - b);
const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
if (keys > 0) console.log(`keystroke latency over ${keys} keys: median ${at(0.5).toFixed(1)} ms, 95th percentile ${at(0.95).toFixed(1)} ms`);

await ui.close();
await app.stop();
rmSync(workspace, { recursive: true, force: true });
