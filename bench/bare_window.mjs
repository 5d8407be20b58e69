// The anchor of the window benchmarks: a bare WebKitGTK window showing one
// small page (workspace_bare_window.c, built here with gcc), and process start
// times read from /proc (10 ms resolution) so both sides count from the same
// moment. The boot time comes from /proc/uptime: /proc/stat's btime is in
// whole seconds, which moved every start up to a second early and added that
// second to both sides of every ratio.

import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const bootTime = Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;

/** When the process started, in ms since the epoch. */
export function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootTime + (Number(fields[19]) / ticksPerSecond) * 1000;
}

/**
 * Builds the bare window; run() gives, in ms from its start, its first paint
 * (`paint`) and its page's navigation start (`navigation`); remove() deletes it.
 * `env` adds to its environment (a home of its own), and so does run's
 * `runEnv`, for that run only.
 */
export function bareWindow(env = {}) {
  const bare = join(tmpdir(), `velsor-bare-window-${process.pid}`);
  execFileSync('bash', ['-c', `gcc -O1 -o ${bare} ${join(here, 'workspace_bare_window.c')} $(pkg-config --cflags --libs webkit2gtk-4.1)`]);
  return {
    async run(runEnv = {}) {
      const child = spawn(bare, [], { env: { ...process.env, ...env, ...runEnv }, stdio: ['ignore', 'pipe', 'ignore'] });
      const started = processStartMs(child.pid);
      let out = '';
      child.stdout.on('data', (chunk) => (out += chunk));
      await new Promise((done) => child.on('exit', done));
      const [navigation, paint] = out.trim().split(' ').map(Number);
      return { navigation: navigation - started, paint: paint - started };
    },
    remove: () => rmSync(bare, { force: true }),
  };
}
