// The anchor of the window benchmarks: a bare WebKitGTK window showing one
// small page (workspace_bare_window.c, built here with gcc), and process start
// times read from /proc (10 ms resolution) so both sides count from the same
// moment.

import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]) * 1000;

/** When the process started, in ms since the epoch. */
export function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootTime + (Number(fields[19]) / ticksPerSecond) * 1000;
}

/** Builds the bare window; run() gives its start to first paint in ms, remove() deletes it. */
export function bareWindow() {
  const bare = join(tmpdir(), `velsor-bare-window-${process.pid}`);
  execFileSync('bash', ['-c', `gcc -O1 -o ${bare} ${join(here, 'workspace_bare_window.c')} $(pkg-config --cflags --libs webkit2gtk-4.1)`]);
  return {
    async run() {
      const child = spawn(bare, [], { stdio: ['ignore', 'pipe', 'ignore'] });
      const started = processStartMs(child.pid);
      let out = '';
      child.stdout.on('data', (chunk) => (out += chunk));
      await new Promise((done) => child.on('exit', done));
      return Number(out.trim()) - started;
    },
    remove: () => rmSync(bare, { force: true }),
  };
}
