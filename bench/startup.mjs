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

const figures = [];
for (let i = 0; i < runs; i++) {
  const root = mkdtempSync(join(tmpdir(), 'velsor-bench-'));
  const driver = await startDriver({
    binary,
    env: { HOME: root, XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' },
  });
  const started = processStartMs(driver.programPid());
  const marks = await driver.waitFor(`
    const sent = performance.getEntriesByName('velsor:first-command')[0];
    const answered = performance.getEntriesByName('velsor:first-reply')[0];
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return sent && answered ? [sent.startTime, answered.startTime, paint ? paint.startTime : null, performance.timeOrigin] : null;`, 20000);
  const [sent, answered, paint, origin] = marks;
  figures.push({ command: origin + sent - started, reply: origin + answered - started, paint: paint === null ? NaN : origin + paint - started });
  await driver.quit();
  rmSync(root, { recursive: true, force: true });
}
const ms = (v) => `${v.toFixed(0)} ms`;
for (const [key, label] of [['command', 'first command sent'], ['reply', 'first command answered'], ['paint', 'first paint']]) {
  const values = figures.map((f) => f[key]).sort((a, b) => a - b);
  console.log(`start to ${label}: min ${ms(values[0])}, median ${ms(values[Math.floor(values.length / 2)])}, max ${ms(values.at(-1))}`);
}
console.log(`(${runs} runs; the process start time has 10 ms resolution)`);
console.log(`binary size: ${(statSync(binary).size / 1048576).toFixed(1)} MiB (${binary})`);
