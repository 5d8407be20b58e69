import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { realDocument } from '../interface/e2e/realDocument.mjs';

// Run on its own, in the real window: large documents opened from the file
// tree, each in a fresh program. For each: the first content painted, the
// whole shown, the longest stretch without a frame while it fills (the page
// busy), the web process's peak memory; then the switch to split view and
// back. Documents: real Markdown of 1 MiB and 10 MB, a 9.9 MB server log as
// a .log file (the text view) and as a .md file (one paragraph).
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/large_documents.mjs build-automation/velsor [names…]

/** A server log of about `bytes` bytes: one request a line, words from real documents. */
function serverLog(bytes) {
  const words = realDocument(256 * 1024).match(/[A-Za-z][A-Za-z-]{2,14}/g);
  const lines = [];
  let size = 0;
  let second = 0;
  for (let i = 0; size < bytes; i++) {
    const path = `/${words[i % words.length]}/${words[(i * 7) % words.length]}`.toLowerCase();
    const time = new Date(Date.UTC(2026, 0, 1) + (second += i % 3) * 1000).toISOString();
    const line = `${time} INFO  [worker-${i % 8}] GET ${path}?page=${i % 97} 200 ${(i * 37) % 9000 + 120}B ${(i * 13) % 900}ms client=10.0.${i % 255}.${(i * 11) % 255}`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n') + '\n';
}

// Installed before the click on a document's row: frame gaps while the
// document fills, and when its first content and its whole are there.
const fillProbe = (name, selector) => `
  window.confirm = () => true;
  window.__fill = null;
  document.addEventListener('click', () => {
    const clicked = performance.now();
    const fill = { clicked, gaps: [] };
    let last = clicked;
    const frame = (now) => {
      fill.gaps.push(now - last);
      last = now;
      const shown = document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith(${JSON.stringify(name)});
      const view = shown ? document.querySelector(${JSON.stringify(selector)}) : null;
      if (fill.first === undefined && view && view.textContent.length > 0 && !document.querySelector('[data-testid=loading-overlay]')) fill.first = now;
      const whole = view && (view.dataset.rendered === undefined || view.dataset.rendered === 'complete');
      if (fill.first !== undefined && whole && fill.whole === undefined) fill.whole = now;
      if (fill.whole !== undefined) { window.__fill = fill; return; }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }, { capture: true, once: true });`;

function webProcessMemory(driverPid) {
  const stat = (pid) => {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), fields: text.slice(text.lastIndexOf(')') + 2).split(' ') };
  };
  const session = stat(driverPid).fields[3];
  let page = 0;
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const { name, fields } = stat(pid);
      if (fields[3] !== session || !name.startsWith('WebKitWebProces')) continue;
      page += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) / 1024;
    } catch {}
  }
  return page;
}

async function measure(binaryPath, file, text, selector, split) {
  const { startDriver } = await import('../interface/e2e/webdriver.mjs');
  const root = mkdtempSync(join(tmpdir(), 'velsor-bench-large-'));
  const workspace = join(root, 'docs');
  mkdirSync(workspace);
  writeFileSync(join(workspace, file), text);
  const driver = await startDriver({
    binary: binaryPath,
    args: [workspace],
    env: { HOME: root, XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' },
  });
  let peak = 0;
  const sampler = setInterval(() => (peak = Math.max(peak, webProcessMemory(driver.pid))), 100);
  try {
    const row = `.file-tree-row[data-path="${file}"]`;
    await driver.waitFor(`return document.querySelector('${row}')`, 15000);
    await new Promise((r) => setTimeout(r, 1000));
    const baseline = webProcessMemory(driver.pid);
    await driver.script(fillProbe(file, selector));
    await driver.click(await driver.find(row));
    const fill = await driver.waitFor('return window.__fill', 300000);
    const figures = {
      first: fill.first - fill.clicked,
      whole: fill.whole - fill.clicked,
      // Frames after the first content: the page's busy stretches while it fills.
      busiest: Math.max(...fill.gaps.slice(1)),
      baseline,
    };
    if (split) {
      const windowId = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Velsor$']).toString().trim().split('\n')[0];
      const keys = (...names) => {
        execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
        execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);
      };
      const timed = async (condition) => {
        await driver.script('window.__pressed = performance.now(); return 1');
        keys('ctrl+e');
        return driver.waitFor(`return (${condition}) ? performance.now() - window.__pressed : 0`, 120000);
      };
      figures.edit = await timed('document.querySelector(".cm-content") && !document.querySelector(".md-body")');
      await driver.script('window.__pressed = performance.now(); return 1');
      keys('ctrl+e');
      figures.splitShown = await driver.waitFor('return document.querySelector(".cm-content") && document.querySelector(".md-body p") ? performance.now() - window.__pressed : 0', 120000);
      figures.split = await driver.waitFor('return document.querySelector(".cm-content") && document.querySelector(".md-body[data-rendered=complete]") ? performance.now() - window.__pressed : 0', 120000);
      figures.reading = await timed('!document.querySelector(".cm-content") && document.querySelector(".md-body[data-rendered=complete]")');
    }
    await new Promise((r) => setTimeout(r, 500));
    figures.peak = peak;
    return figures;
  } finally {
    clearInterval(sampler);
    await driver.quit();
    rmSync(root, { recursive: true, force: true });
  }
}

const DOCUMENTS = {
  '1mib.md': () => ({ text: realDocument(1024 * 1024), selector: '.md-body', split: true }),
  '10mb.md': () => ({ text: realDocument(10_000_000), selector: '.md-body', split: true }),
  'server.log': () => ({ text: serverLog(9_900_000), selector: '[data-find-area=document]', split: false }),
  'server-log.md': () => ({ text: serverLog(9_900_000), selector: '.md-body', split: false }),
};

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const binary = resolve(process.argv[2] ?? 'build-automation/velsor');
  const names = process.argv.slice(3).length > 0 ? process.argv.slice(3) : Object.keys(DOCUMENTS);
  const ms = (value) => (value === undefined ? '-' : `${value.toFixed(0)} ms`);
  for (const name of names) {
    const { text, selector, split } = DOCUMENTS[name]();
    const f = await measure(binary, name, text, selector, split);
    console.log(
      `${name} (${Buffer.byteLength(text)} B): first content ${ms(f.first)}, whole ${ms(f.whole)}, longest frame gap ${ms(f.busiest)}, web process ${f.baseline.toFixed(0)} MB before, peak ${f.peak.toFixed(0)} MB` +
        (split ? `; edit ${ms(f.edit)}, split shown ${ms(f.splitShown)} and whole ${ms(f.split)}, back to reading ${ms(f.reading)}` : ''),
    );
  }
  console.log(`(load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}; ${execFileSync('nproc').toString().trim()} cores)`);
}
