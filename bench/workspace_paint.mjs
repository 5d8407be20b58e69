// First-paint figures in the real window, same display, one run:
//   - start to first paint of a bare WebKitGTK window showing one small page
//     (workspace_bare_window.c, built here with gcc) against the program;
//   - start to the first heading of a 1 MB document opened at start, and to
//     its complete rendering.
//   xvfb-run -a node bench/workspace_paint.mjs build/velsor-automation [runs]
// The program's side needs a build that accepts --automation; its start is
// the process start read from /proc (10 ms resolution).

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startDriver } from '../interface/e2e/webdriver.mjs';
import { bareWindow, processStartMs } from './bare_window.mjs';
import { realDocument } from '../interface/e2e/realDocument.mjs';

const binary = resolve(process.argv[2] ?? 'build/velsor-automation');
const runs = Number(process.argv[3] ?? 5);

const bare = bareWindow();

async function programRun(args, until) {
  const root = mkdtempSync(join(tmpdir(), 'velsor-bench-paint-'));
  const driver = await startDriver({ binary, args, env: { HOME: root, XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' } });
  try {
    const started = processStartMs(driver.programPid());
    return { started, marks: await until(driver) };
  } finally {
    await driver.quit();
    rmSync(root, { recursive: true, force: true });
  }
}

const firstPaint = (driver) =>
  driver.waitFor(`const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return paint ? performance.timeOrigin + paint.startTime : null;`, 30000);

// Polled every few ms from the driver: the figure is when the heading was first seen.
async function headingTimes(driver) {
  let heading = null;
  for (const end = Date.now() + 120000; Date.now() < end; ) {
    const seen = await driver.script(`const h = document.querySelector('.md-body h1');
      const article = document.querySelector('.md-body');
      return [h ? Date.now() : null, article && article.getAttribute('data-rendered') === 'complete' ? Date.now() : null];`);
    heading ??= seen[0];
    if (seen[1]) return { heading, complete: seen[1] };
    await new Promise((r) => setTimeout(r, 5));
  }
  throw new Error('the 1 MB document did not finish rendering');
}

const docs = mkdtempSync(join(tmpdir(), 'velsor-bench-doc-'));
mkdirSync(docs, { recursive: true });
const big = join(docs, 'big.md');
writeFileSync(big, realDocument(1024 * 1024));

const figures = { bare: [], program: [], heading: [], complete: [] };
for (let i = 0; i < runs; i++) {
  figures.bare.push((await bare.run()).paint);
  const { started, marks } = await programRun([], firstPaint);
  figures.program.push(marks - started);
  const opened = await programRun([big], headingTimes);
  figures.heading.push(opened.marks.heading - opened.started);
  figures.complete.push(opened.marks.complete - opened.started);
}
rmSync(docs, { recursive: true, force: true });
bare.remove();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (label, values) =>
  console.log(`${label}: median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')})`);
line('bare WebKitGTK window, start to first paint', figures.bare);
line('program, start to first paint', figures.program);
console.log(`ratio of the medians: ${(median(figures.program) / median(figures.bare)).toFixed(2)}`);
line('program with a 1 MB document, start to its first heading', figures.heading);
line('program with a 1 MB document, start to its complete rendering', figures.complete);
console.log(`(${runs} runs, interleaved; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]})`);
