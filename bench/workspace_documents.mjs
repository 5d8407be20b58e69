import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { realDocument } from '../interface/e2e/realDocument.mjs';
import { KEY_PROBE } from './key_probe.mjs';

// Run on its own, in the real window: the click on a 1 MB document in the
// file tree to its first heading painted and to its whole article, with the
// program's performance marks between them, beside the same figures for a
// 2 KB document (the anchor: what any open costs) from the same run. Each run
// opens a fresh copy, so no snapshot or rendering is left from an earlier one.
// Then, on the opened 1 MB document, keys typed at its end in split view
// against the same keys in edit mode (the anchor), real X key events: a key's
// latency runs from its keydown to the first frame painted after it.
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/workspace_documents.mjs build/velsor-automation [runs]

// Installed before a click on a document's row; the heading counts as painted
// when a task queued from the next animation frame after it shows (in the
// article, with no loading overlay over it) runs.
const openProbe = (name) => `
  window.__opened = null;
  document.addEventListener('click', () => {
    const clicked = performance.now();
    const opened = { clicked };
    const look = () => {
      const shown = document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith(${JSON.stringify(name)});
      const article = shown ? document.querySelector('.md-body') : null;
      const heading = article?.querySelector('h1');
      if (opened.inserted === undefined && heading) opened.inserted = performance.now();
      // The loading overlay hides the article until it goes.
      if (opened.visible === undefined && heading && !document.querySelector('[data-testid=loading-overlay]')) {
        opened.visible = performance.now();
        requestAnimationFrame(() => setTimeout(() => (opened.painted = performance.now()), 0));
      }
      if (article?.dataset.rendered === 'complete' && opened.visible !== undefined && opened.complete === undefined) {
        opened.complete = performance.now();
        observer.disconnect();
      }
      if (opened.painted !== undefined && opened.complete !== undefined) window.__opened = opened;
    };
    const observer = new MutationObserver(look);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-rendered'] });
    const poll = setInterval(() => { look(); if (window.__opened) clearInterval(poll); }, 20);
  }, { capture: true, once: true });`;

const KEYS = 20;

const marksSince = `const from = window.__opened.clicked;
  return { ...window.__opened, marks: performance.getEntriesByType('mark')
    .filter((m) => m.name.startsWith('velsor:') && m.startTime >= from)
    .map((m) => [m.name.slice(7), m.startTime]) };`;

// CPU time of the program's processes (every process in the driver's session)
// and of the page's own thread, in ms. On two cores the program's other
// threads (compiling, compositing, a worker) compete with the page's, so a
// change that moves work off the page's thread shows here whether it saved
// any or only moved it.
function programCpu(driverPid) {
  const stat = (path) => {
    const text = readFileSync(path, 'utf8');
    return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), fields: text.slice(text.lastIndexOf(')') + 2).split(' ') };
  };
  const ticksMs = (fields) => (Number(fields[11]) + Number(fields[12])) * 10;
  let session = null;
  try {
    session = stat(`/proc/${driverPid}/stat`).fields[3];
  } catch {
    return null;
  }
  let page = 0;
  let all = 0;
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const { name, fields } = stat(`/proc/${pid}/stat`);
      if (fields[3] !== session) continue;
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const spent = ticksMs(stat(`/proc/${pid}/task/${tid}/stat`).fields);
        all += spent;
        if (name.startsWith('WebKitWebProces') && tid === pid) page += spent;
      }
    } catch {
      // A process or thread that ended meanwhile.
    }
  }
  return { page, all };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function windowFigures(binaryPath, runs) {
  const { execFileSync } = await import('node:child_process');
  const { mkdtempSync, mkdirSync, rmSync, writeFileSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { startDriver } = await import('../interface/e2e/webdriver.mjs');
  const root = mkdtempSync(join(tmpdir(), 'velsor-bench-open-'));
  const workspace = join(root, 'docs');
  mkdirSync(workspace);
  const big = realDocument(1024 * 1024);
  const small = realDocument(2 * 1024);
  for (let i = 0; i < runs; i++) {
    writeFileSync(join(workspace, `big-${i}.md`), big);
    writeFileSync(join(workspace, `small-${i}.md`), small);
  }
  const driver = await startDriver({
    binary: binaryPath,
    args: [workspace],
    env: { HOME: root, XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' },
  });
  const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
  const open = async (name) => {
    const row = `.file-tree-row[data-path="${name}"]`;
    await driver.waitFor(`return document.querySelector('${row}')`, 15000);
    await driver.script(openProbe(name));
    const cpuBefore = programCpu(driver.pid);
    await driver.click(await driver.find(row));
    const seen = await driver.waitFor('return window.__opened', 120000);
    const cpuAfter = programCpu(driver.pid);
    const cpu = cpuBefore && cpuAfter ? { page: cpuAfter.page - cpuBefore.page, all: cpuAfter.all - cpuBefore.all } : null;
    const { marks } = await driver.script(marksSince);
    // Let the deferred work of this open end before the next click.
    await new Promise((r) => setTimeout(r, 1500));
    const at = (t) => t - seen.clicked;
    return { heading: at(seen.painted), inserted: at(seen.inserted), complete: at(seen.complete), cpu, marks: marks.map(([n, t]) => [n, at(t)]) };
  };
  const windowId = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Velsor$']).toString().trim().split('\n')[0];
  const keys = (...names) => {
    execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
    execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);
  };
  // 20 keys in one second, as a quick typist gives them, at the document's end.
  const typeKeys = async () => {
    await driver.click(await driver.find('.cm-content'));
    keys('ctrl+End');
    await new Promise((r) => setTimeout(r, 500));
    await driver.script(KEY_PROBE);
    execFileSync('xdotool', ['type', '--delay', '50', 'x'.repeat(KEYS)]);
    return driver.waitFor(`return window.__latencies.length >= ${KEYS} ? window.__latencies : null`, 60000);
  };
  /** Edit mode, then split view, of the open document; back to reading after. */
  const keyFigures = async () => {
    keys('ctrl+e');
    await driver.waitFor('return document.querySelector(".cm-content") && !document.querySelector(".md-body")', 30000);
    const edit = await typeKeys();
    keys('ctrl+e');
    await driver.waitFor('return document.querySelector(".cm-content") && document.querySelector(".md-body[data-rendered=complete]")', 120000);
    const split = await typeKeys();
    keys('ctrl+e');
    await new Promise((r) => setTimeout(r, 1500));
    return { edit, split };
  };
  const figures = { big: [], small: [], edit: [], split: [] };
  try {
    for (let i = 0; i < runs; i++) {
      const s = await open(`small-${i}.md`);
      const b = await open(`big-${i}.md`);
      figures.small.push(s);
      figures.big.push(b);
      const typed = await keyFigures();
      figures.edit.push(...typed.edit);
      figures.split.push(...typed.split);
      const steps = b.marks.map(([n, t]) => `${n} ${t.toFixed(0)}`).join(', ');
      console.log(`run ${i + 1}: 1 MB heading painted ${b.heading.toFixed(0)} ms (inserted ${b.inserted.toFixed(0)}), whole ${b.complete.toFixed(0)} ms (${(b.complete - b.heading).toFixed(0)} after the heading${b.cpu ? `; CPU page thread ${b.cpu.page} ms, whole program ${b.cpu.all} ms` : ''}); 2 KB heading ${s.heading.toFixed(0)} ms; load ${load()}`);
      console.log(`  keys at 1 MB: edit mode median ${median(typed.edit).toFixed(1)} ms, split view median ${median(typed.split).toFixed(1)} ms`);
      console.log(`  marks after the click: ${steps}`);
      console.log(`  2 KB marks: ${s.marks.map(([n, t]) => `${n} ${t.toFixed(0)}`).join(', ')}`);
    }
  } finally {
    await driver.quit();
    rmSync(root, { recursive: true, force: true });
  }
  const m = (list, key) => median(list.map((f) => (typeof key === 'function' ? key(f) : f[key]))).toFixed(0);
  const spread = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return `min ${sorted[0].toFixed(0)} / median ${median(sorted).toFixed(0)} / max ${sorted.at(-1).toFixed(0)} ms`;
  };
  console.log(`1 MB document, click to first heading painted: median ${m(figures.big, 'heading')} ms (goal 200 ms); to the whole article ${m(figures.big, 'complete')} ms`);
  const after = figures.big.map((f) => f.complete - f.heading);
  console.log(`1 MB document, first heading painted to the whole article: ${spread(after)} (goal 1500 ms)`);
  const cpus = figures.big.filter((f) => f.cpu);
  if (cpus.length > 0) console.log(`1 MB document, CPU from the click to the whole article: page thread median ${m(cpus, (f) => f.cpu.page)} ms, whole program median ${m(cpus, (f) => f.cpu.all)} ms`);
  const ratio = median(figures.split) / median(figures.edit);
  console.log(`1 MB document, key to paint: split view ${spread(figures.split)}; edit mode ${spread(figures.edit)}; ratio ${ratio.toFixed(2)}x (goal 2x)`);
  console.log(`anchor, 2 KB document in the same run: click to first heading painted ${m(figures.small, 'heading')} ms`);
  console.log(`(${runs} runs; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}; ${execFileSync('nproc').toString().trim()} cores)`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  await windowFigures(resolve(process.argv[2] ?? 'build/velsor-automation'), Number(process.argv[3] ?? 5));
}
