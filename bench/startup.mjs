// Start-up against its anchor, in the real window under Xvfb: from the
// process's start to the first paint, for the program and for a bare WebKitGTK
// window showing one small page (workspace_bare_window.c, built here with gcc),
// run in pairs whose order alternates; the figure is the median of the pairs'
// ratios. For the program also the first command sent and answered, and the
// binary's size.
//   xvfb-run -a node bench/startup.mjs build-automation/velsor [pairs]
// The program's side needs a build that accepts --automation. Start times are
// read from /proc (10 ms resolution).

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDriver } from '../interface/e2e/webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const binary = resolve(process.argv[2] ?? 'build-automation/velsor');
const pairs = Number(process.argv[3] ?? 7);

const bare = join(tmpdir(), `velsor-bare-window-${process.pid}`);
execFileSync('bash', ['-c', `gcc -O1 -o ${bare} ${join(here, 'workspace_bare_window.c')} $(pkg-config --cflags --libs webkit2gtk-4.1)`]);

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]) * 1000;
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootTime + (Number(fields[19]) / ticksPerSecond) * 1000;
}
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

async function bareRun() {
  const child = spawn(bare, [], { stdio: ['ignore', 'pipe', 'ignore'] });
  const started = processStartMs(child.pid);
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  await new Promise((done) => child.on('exit', done));
  return Number(out.trim()) - started;
}

async function programRun() {
  const root = mkdtempSync(join(tmpdir(), 'velsor-bench-'));
  const driver = await startDriver({
    binary,
    env: { HOME: root, XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' },
  });
  try {
    const started = processStartMs(driver.programPid());
    const [sent, answered, paint, origin] = await driver.waitFor(`
      const sent = performance.getEntriesByName('velsor:first-command')[0];
      const answered = performance.getEntriesByName('velsor:first-reply')[0];
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return sent && answered && paint ? [sent.startTime, answered.startTime, paint.startTime, performance.timeOrigin] : null;`, 30000);
    return { command: origin + sent - started, reply: origin + answered - started, paint: origin + paint - started };
  } finally {
    await driver.quit();
    rmSync(root, { recursive: true, force: true });
  }
}

const loadBefore = load();
const figures = { bare: [], command: [], reply: [], paint: [], ratio: [] };
for (let i = 0; i < pairs; i++) {
  let b, p;
  if (i % 2 === 0) {
    b = await bareRun();
    p = await programRun();
  } else {
    p = await programRun();
    b = await bareRun();
  }
  figures.bare.push(b);
  for (const key of ['command', 'reply', 'paint']) figures[key].push(p[key]);
  figures.ratio.push(p.paint / b);
}
rmSync(bare, { force: true });

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (label, values) =>
  console.log(`${label}: median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')})`);
line('bare WebKitGTK window, start to first paint  [anchor]', figures.bare);
line('program, start to first paint', figures.paint);
line('program, start to first command sent', figures.command);
line('program, start to first command answered', figures.reply);
console.log(`program / bare window, median of ${pairs} paired ratios: ${median(figures.ratio).toFixed(2)} (${figures.ratio.map((r) => r.toFixed(2)).join(', ')})`);
console.log(`binary size: ${(statSync(binary).size / 1048576).toFixed(1)} MiB (${binary})`);
console.log(`load average ${loadBefore} before, ${load()} after`);
