// Start-up figure: time from the process's start to the page's first command,
// in the real window under Xvfb (run with xvfb-run), and the binary's size.
//   xvfb-run -a node bench/startup.mjs build-automation/velsor [runs]

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startDriver } from '../interface/e2e/webdriver.mjs';

const binary = resolve(process.argv[2] ?? 'build-automation/velsor');
const runs = Number(process.argv[3] ?? 5);

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]) * 1000;

function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootTime + (Number(fields[19]) / ticksPerSecond) * 1000;
}

function programPid() {
  const out = execFileSync('pgrep', ['-n', '-f', `^${binary} --automation`]).toString().trim();
  return Number(out);
}

const figures = [];
for (let i = 0; i < runs; i++) {
  const root = mkdtempSync(join(tmpdir(), 'velsor-bench-'));
  const driver = await startDriver({
    binary,
    env: { HOME: root, XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' },
  });
  const started = processStartMs(programPid());
  const first = await driver.waitFor(`
    const e = performance.getEntriesByType('resource').find((r) => r.name.includes('/ipc/'));
    return e ? performance.timeOrigin + e.startTime : null;`, 20000);
  figures.push(first - started);
  await driver.quit();
  rmSync(root, { recursive: true, force: true });
}
figures.sort((a, b) => a - b);
const ms = (v) => `${v.toFixed(0)} ms`;
console.log(`start to first command: min ${ms(figures[0])}, median ${ms(figures[Math.floor(figures.length / 2)])}, max ${ms(figures.at(-1))} (${runs} runs; process start has 10 ms resolution)`);
console.log(`binary size: ${(statSync(binary).size / 1048576).toFixed(1)} MiB (${binary})`);
