// Start-up against its anchor, in the real window under Xvfb: from the
// process's start to the first paint, for the program and for a bare WebKitGTK
// window showing one small page (workspace_bare_window.c, built here with gcc),
// run in pairs whose order alternates; the figure is the median of the pairs'
// ratios. Both are started the same way, straight from here, each with an
// inspector server of its own (WEBKIT_INSPECTOR_SERVER, some 10 ms of a
// start here): the program with --automation, its WebDriver session attached
// once it has started (a session the driver starts the program for sets
// itself up during the start, which no user's start has; --driver-launched
// measures that way instead). Both share one home, used once by each before
// the runs, as a user's start finds its caches. Beside the figure where the
// time went: on both sides the page's navigation start (what comes before it
// is the native side's: libraries, GTK, the web processes), and for the
// program the page's DOMContentLoaded, the first command sent and answered,
// and its first screen painted (the interface's own first render; the first
// paint is index.html's frame only when the script comes late); from
// navigation start to that paint on both sides, the page's own share,
// steadier than the whole; then the binary's size.
//   xvfb-run -a node bench/startup.mjs build/velsor-automation [pairs] [--driver-launched]
// The program's side needs a build that accepts --automation. Start times are
// read from /proc (10 ms resolution).

import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { freePort, startDriver } from '../interface/e2e/webdriver.mjs';
import { bareWindow, processStartMs } from './bare_window.mjs';

const options = process.argv.slice(2).filter((arg) => arg.startsWith('--'));
const [binaryArg, pairsArg] = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const binary = resolve(binaryArg ?? 'build/velsor-automation');
const pairs = Number(pairsArg ?? 7);
const driverLaunched = options.includes('--driver-launched');
// Past any start on this machine: the session is attached after it.
const ATTACH_AFTER_MS = 3000;

const home = mkdtempSync(join(tmpdir(), 'velsor-bench-home-'));
mkdirSync(join(home, 'data'));
const homeEnv = { HOME: home, XDG_DATA_HOME: join(home, 'data'), GSETTINGS_BACKEND: 'memory' };
const bare = bareWindow(homeEnv);
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

/** The bare window, with an inspector server when the program has one. */
async function bareRun() {
  return driverLaunched ? bare.run() : bare.run({ WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${await freePort()}` });
}

/** The program started and its session, either way; stop() ends both. */
async function startProgram() {
  if (driverLaunched) {
    const driver = await startDriver({ binary, env: homeEnv });
    return { driver, pid: driver.programPid(), stop: () => driver.quit() };
  }
  const inspector = `127.0.0.1:${await freePort()}`;
  const child = spawn(binary, ['--automation'], { env: { ...process.env, ...homeEnv, WEBKIT_INSPECTOR_SERVER: inspector }, stdio: 'ignore' });
  const exited = new Promise((done) => child.on('exit', done));
  const pid = child.pid;
  await new Promise((done) => setTimeout(done, ATTACH_AFTER_MS));
  const driver = await startDriver({ env: homeEnv, attachTo: inspector });
  return {
    driver,
    pid,
    stop: async () => {
      await driver.quit();
      child.kill('SIGTERM');
      await exited;
    },
  };
}

async function programRun() {
  const { driver, pid, stop } = await startProgram();
  try {
    const started = processStartMs(pid);
    const [sent, answered, paint, loaded, screen, origin] = await driver.waitFor(`
      const sent = performance.getEntriesByName('velsor:first-command')[0];
      const answered = performance.getEntriesByName('velsor:first-reply')[0];
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      const page = performance.getEntriesByType('navigation')[0];
      const screen = performance.getEntriesByName('velsor:first-screen')[0];
      return sent && answered && paint && page?.domContentLoadedEventStart && screen
        ? [sent.startTime, answered.startTime, paint.startTime, page.domContentLoadedEventStart, screen.startTime, performance.timeOrigin]
        : null;`, 30000);
    const at = (t) => origin + t - started;
    return { navigation: origin - started, loaded: at(loaded), command: at(sent), reply: at(answered), paint: at(paint), screen: at(screen) };
  } finally {
    await stop();
  }
}

// Each side once before the runs: the shared home's caches are then a user's.
await bareRun();
await programRun();
const loadBefore = load();
const stages = ['navigation', 'loaded', 'command', 'reply', 'paint', 'screen'];
const figures = { bare: [], bareNavigation: [], barePage: [], page: [], ratio: [], screenRatio: [], ...Object.fromEntries(stages.map((key) => [key, []])) };
for (let i = 0; i < pairs; i++) {
  let b, p;
  if (i % 2 === 0) {
    b = await bareRun();
    p = await programRun();
  } else {
    p = await programRun();
    b = await bareRun();
  }
  figures.bare.push(b.paint);
  figures.bareNavigation.push(b.navigation);
  figures.barePage.push(b.paint - b.navigation);
  figures.page.push(p.screen - p.navigation);
  for (const key of stages) figures[key].push(p[key]);
  figures.ratio.push(p.paint / b.paint);
  figures.screenRatio.push(p.screen / b.paint);
}
bare.remove();
rmSync(home, { recursive: true, force: true });

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (label, values) =>
  console.log(`${label}: median ${median(values).toFixed(0)} ms (${values.map((v) => v.toFixed(0)).join(', ')})`);
line('bare WebKitGTK window, start to first paint  [anchor]', figures.bare);
line('bare WebKitGTK window, start to navigation start', figures.bareNavigation);
line('program, start to first paint', figures.paint);
line('program, start to navigation start', figures.navigation);
line('program, start to DOMContentLoaded', figures.loaded);
line('program, start to first command sent', figures.command);
line('program, start to first command answered', figures.reply);
line('program, start to first screen painted', figures.screen);
line('bare WebKitGTK window, navigation start to first paint', figures.barePage);
line('program, navigation start to first screen painted', figures.page);
const ratios = (label, values) => console.log(`${label}, median of ${pairs} paired ratios: ${median(values).toFixed(2)} (${values.map((r) => r.toFixed(2)).join(', ')})`);
ratios('program / bare window, first paint', figures.ratio);
ratios('program / bare window, the first screen painted', figures.screenRatio);
console.log(`program started ${driverLaunched ? 'by WebDriver, its session set up during the start' : 'directly, its session attached after the start'}`);
console.log(`binary size: ${(statSync(binary).size / 1048576).toFixed(1)} MiB (${binary})`);
console.log(`load average ${loadBefore} before, ${load()} after`);
