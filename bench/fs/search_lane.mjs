// How long a read_file waits when a folder search from "/" is running, through
// the program's --serve mode, run by hand (not a test):
//   VELSOR_BIN=build/velsor node bench/fs/search_lane.mjs [rounds]
// Each round starts search_files {dir: "/"} for a name nothing has, sends
// read_file 200 ms later and times its answer, then sends a search for a blank
// query, which ends the long one, and times how soon the long one answers.
// Target: the read waits for no search (a few ms, not the search's seconds).

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const rounds = Number(process.argv[2] ?? 5);
const bin = process.env.VELSOR_BIN ?? resolve(import.meta.dirname, '../../build/velsor');
const work = mkdtempSync(join(tmpdir(), 'velsor-search-lane-'));
writeFileSync(join(work, 'note.md'), '# note\n');

const child = spawn(bin, ['--serve'], {
  env: { ...process.env, LOCALAPPDATA: join(work, 'data'), GSETTINGS_BACKEND: 'memory' },
  stdio: ['ignore', 'pipe', 'ignore'],
  detached: true,
});
const first = await new Promise((done) => {
  let out = '';
  child.stdout.on('data', (chunk) => {
    out += chunk;
    if (out.includes('\n')) done(out.slice(0, out.indexOf('\n')));
  });
});
const [, origin, token] = /^Serving (http:\/\/[^/]+)\/\?token=([0-9a-f]+)$/.exec(first);

async function call(command, args) {
  const response = await fetch(`${origin}/ipc/${command}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  return { status: response.status, text: await response.text() };
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const f = (v) => v.toFixed(1).padStart(8);
  return `min ${f(sorted[0])}  median ${f(sorted[Math.floor(sorted.length / 2)])}  max ${f(sorted.at(-1))} ms`;
};

const readWaits = [];
const searchEnds = [];
try {
  for (let round = 0; round < rounds; round++) {
    const long = call('search_files', { dir: '/', query: 'no-such-name-anywhere-velsor' });
    await sleep(200);
    let start = performance.now();
    await call('read_file', { path: join(work, 'note.md') });
    readWaits.push(performance.now() - start);
    start = performance.now();
    await call('search_files', { dir: '/', query: ' ' });
    const answer = await long;
    searchEnds.push(performance.now() - start);
    if (round === 0) console.log(`the long search answered ${answer.status}: ${answer.text.slice(0, 80)}`);
  }
  console.log(`read_file behind a search from "/"   ${summary(readWaits)}`);
  console.log(`long search answered after a new one ${summary(searchEnds)}`);
} finally {
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {}
  rmSync(work, { recursive: true, force: true });
}
