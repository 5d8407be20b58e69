// The terminal beside xterm and kitty, in one run on one X server: a key
// pressed to its echo on the screen, and the throughput of `cat` of a large
// file and of `seq`. Run by run.sh (which installs the peers and starts Xvfb);
// every side is the real program with its own defaults, driven by real X keys
// only, and all of them are pinned to the same cores.
//
// Keys: the probe (echo_probe.c) presses a letter through XTest and polls the
// window's pixels until they change, the same way for every side.
// Throughput: the same shell function in each terminal times the command from
// its start until the terminal has answered a cursor position request sent
// after it, so the output counts as done only once the terminal has read it all.
// For Velsor it also prints where the processor time of those runs went, by
// thread of its own processes (the web engine's included): with every side on
// two cores, a thread that takes time from the page's is as much in the way as
// the page's own work.
//
//   node bench/terminal/compare.mjs PROBE [build/velsor] [rounds] [keys per round] [megabytes] [seq count]

import { execFileSync, spawn } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const [probePath, programArg = 'build/velsor', roundsArg = '5', keysArg = '20', megabytesArg = '50', seqArg = '3000000'] = process.argv.slice(2);
if (!probePath || !process.env.DISPLAY) {
  console.error('usage (under an X server): node bench/terminal/compare.mjs PROBE [build/velsor] [rounds] [keys] [megabytes] [seq count]');
  process.exit(2);
}
const program = resolve(programArg);
const rounds = Number(roundsArg);
const keysPerRound = Number(keysArg);
const megabytes = Number(megabytesArg);
const seqCount = Number(seqArg);
const cpus = process.env.BENCH_CPUS ?? '0,1';
// "2,3" or "2-3": two cores.
const cores = cpus.split(',').reduce((n, part) => {
  const [first, last] = part.split('-').map(Number);
  return n + (last === undefined ? 1 : last - first + 1);
}, 0);

const root = mkdtempSync(join(tmpdir(), 'velsor-bench-terminals-'));
const home = join(root, 'home');
const work = join(home, 'work');
mkdirSync(work, { recursive: true });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const started = [];

// Printable lines, so every terminal does real work on every byte.
const bigFile = join(work, 'big.txt');
{
  const line = 'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz\n';
  const block = Buffer.from(line.repeat(Math.ceil((1 << 20) / line.length))).subarray(0, 1 << 20);
  const fd = openSync(bigFile, 'w');
  for (let i = 0; i < megabytes; i++) writeSync(fd, block);
  closeSync(fd);
}
const seqBytes = Number(execFileSync('sh', ['-c', `seq 1 ${seqCount} | wc -c`]).toString().trim());

// One shell set-up for every side: a plain prompt, the pane's size and then a
// mark at each prompt (in that order: the mark says the size is written), and
// the timed run.
const rc = `PS1='$ '
PROMPT_COMMAND='stty size > "$BENCH_DIR/size-$BENCH_SIDE"; touch "$BENCH_DIR/ready-$BENCH_SIDE"'
timed() {
  local s=$EPOCHREALTIME
  "$@"
  printf '\\033[6n'
  IFS= read -rsd R _
  local e=$EPOCHREALTIME
  echo "$s $e" > "$BENCH_DIR/done-$BENCH_SIDE"
}
`;
writeFileSync(join(home, '.bashrc'), rc);
writeFileSync(join(home, '.bash_profile'), '. ~/.bashrc\n');

function envFor(side) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    GSETTINGS_BACKEND: 'memory',
    SHELL: '/bin/bash',
    BENCH_DIR: root,
    BENCH_SIDE: side,
  };
}

function startPinned(command, args, side) {
  const child = spawn('taskset', ['-c', cpus, command, ...args], { env: envFor(side), cwd: work, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  child.stderr.on('data', () => undefined);
  started.push(child);
  return child;
}

const mark = (kind, side) => join(root, `${kind}-${side}`);
async function waitForFile(path, what, timeoutMs) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(50)) if (existsSync(path)) return;
  throw new Error(`timed out waiting for ${what}`);
}

function windowOf(args, what) {
  const out = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', ...args], { timeout: 120000 }).toString().trim().split('\n');
  if (!out[0]) throw new Error(`no window for ${what}`);
  return out[out.length - 1];
}

// One probe per window, answering a line per request.
function startProbe(window) {
  const child = spawn('taskset', ['-c', cpus, resolve(probePath), window], { stdio: ['pipe', 'pipe', 'inherit'] });
  started.push(child);
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(line));
  const ask = (request) =>
    new Promise((answer) => {
      waiting.push(answer);
      child.stdin.write(request + '\n');
    });
  return { ask, quit: () => child.stdin.end('quit\n') };
}

const xdotool = (...args) => execFileSync('xdotool', args);

// ---- processor time of a process tree, by "program/thread" name
function statFields(path) {
  const text = readFileSync(path, 'utf8');
  return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), rest: text.slice(text.lastIndexOf(')') + 2).split(' ') };
}
function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(statFields(`/proc/${entry}/stat`).rest[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}
const ticksPerMs = Number(execFileSync('getconf', ['CLK_TCK']).toString()) / 1000;
/** Milliseconds of processor time so far, per process/thread id, with its name. */
function threadTimes(root) {
  const times = new Map();
  for (const pid of descendants(root)) {
    try {
      const program = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const { name, rest } = statFields(`/proc/${pid}/task/${tid}/stat`);
        times.set(`${pid}/${tid}`, { name: `${program}/${name}`, ms: (Number(rest[11]) + Number(rest[12])) / ticksPerMs });
      }
    } catch {
      // gone meanwhile
    }
  }
  return times;
}
const cpuSpent = new Map();
const wallSpent = new Map();
function recordCpu(what, before, after, wallMs) {
  wallSpent.set(what, (wallSpent.get(what) ?? 0) + wallMs);
  const byName = cpuSpent.get(what) ?? new Map();
  for (const [id, { name, ms }] of after) byName.set(name, (byName.get(name) ?? 0) + ms - (before.get(id)?.ms ?? 0));
  cpuSpent.set(what, byName);
}

// ---- the sides
const sides = [];

async function startVelsor() {
  const side = 'velsor';
  const child = startPinned(program, [work], side);
  const window = windowOf(['--name', '^Velsor$'], 'Velsor');
  xdotool('windowmove', window, '0', '0');
  const probe = startProbe(window);
  // Developer Mode (Ctrl+D) shows the terminal once the page listens; again
  // if the first press came before it did.
  for (let attempt = 0; !existsSync(mark('ready', side)); attempt++) {
    if (attempt === 6) throw new Error('the terminal never showed a prompt');
    await probe.ask('focus');
    xdotool('key', 'ctrl+d');
    for (const end = Date.now() + 15000; Date.now() < end && !existsSync(mark('ready', side)); ) await sleep(100);
  }
  return { side, probe, pid: child.pid };
}

async function startPeer(side, command, args, search, x, y) {
  startPinned(command, args, side);
  const window = windowOf(search, side);
  xdotool('windowmove', window, String(x), String(y));
  const probe = startProbe(window);
  await probe.ask('focus');
  await waitForFile(mark('ready', side), `${side}'s prompt`, 120000);
  return { side, probe };
}

// ---- measurements, each on one side at a time while the others are idle
async function keyLatencies({ side, probe }) {
  await probe.ask('focus');
  xdotool('key', 'ctrl+u');
  await sleep(300);
  const out = [];
  for (let i = 0; i < keysPerRound; i++) {
    await probe.ask('calibrate 700');
    const answer = await probe.ask('key x 3000');
    if (answer === 'timeout') throw new Error(`${side}: no echo within 3 s`);
    out.push(Number(answer) / 1000);
  }
  xdotool('key', 'ctrl+u');
  return out;
}

async function throughput({ side, probe, pid }, command, bytes, what) {
  await probe.ask('focus');
  rmSync(mark('done', side), { force: true });
  xdotool('type', '--delay', '20', `clear; timed ${command}`);
  const before = pid ? threadTimes(pid) : null;
  xdotool('key', 'Return');
  await waitForFile(mark('done', side), `${side}: ${command}`, 900000);
  const after = before ? threadTimes(pid) : null;
  const [s, e] = readFileSync(mark('done', side), 'utf8').trim().split(' ').map(Number);
  if (before) recordCpu(what, before, after, (e - s) * 1000);
  await sleep(500);
  return bytes / 1e6 / (e - s);
}

const figures = new Map();
const record = (what, side, values) => {
  const key = `${what}\u0000${side}`;
  figures.set(key, [...(figures.get(key) ?? []), ...values]);
};
const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

try {
  console.log(`pinned to cpus ${cpus}; load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  sides.push(await startVelsor());
  // The first prompt comes before the pane has told the shell its size.
  await sleep(2000);
  rmSync(mark('ready', 'velsor'));
  xdotool('key', 'Return');
  await waitForFile(mark('ready', 'velsor'), "Velsor's second prompt", 30000);
  const [rows, cols] = readFileSync(mark('size', 'velsor'), 'utf8').trim().split(' ').map(Number);
  console.log(`Velsor's pane: ${cols}x${rows}; the peers get the same`);
  // xterm and kitty share the right half, one above the other; each keeps its
  // own default font.
  sides.push(await startPeer('xterm', 'xterm', ['-name', 'benchxterm', '-geometry', `${cols}x${rows}`, '-e', 'bash'], ['--classname', 'benchxterm'], 1120, 0));
  sides.push(
    await startPeer(
      'kitty',
      'kitty',
      ['--class', 'benchkitty', '-o', `initial_window_width=${cols}c`, '-o', `initial_window_height=${rows}c`, '-o', 'remember_window_size=no', 'bash'],
      ['--class', 'benchkitty'],
      1120,
      500,
    ),
  );

  for (let round = 0; round < rounds; round++) {
    const order = sides.map((_, i) => sides[(i + round) % sides.length]);
    for (const s of order) record('key → echo (ms)', s.side, await keyLatencies(s));
    const cat = `cat ${megabytes} MB (MB/s)`;
    const seq = `seq 1 ${seqCount} (MB/s)`;
    for (const s of order) record(cat, s.side, [await throughput(s, `cat ${bigFile}`, megabytes * (1 << 20), cat)]);
    for (const s of order) record(seq, s.side, [await throughput(s, `seq 1 ${seqCount}`, seqBytes, seq)]);
    console.log(`round ${round + 1} of ${rounds} done (order ${order.map((s) => s.side).join(', ')})`);
  }

  const whats = [...new Set([...figures.keys()].map((k) => k.split('\u0000')[0]))];
  for (const what of whats) {
    console.log(`\n${what}`);
    const med = {};
    for (const side of ['velsor', 'xterm', 'kitty']) {
      const v = figures.get(`${what}\u0000${side}`) ?? [];
      med[side] = median(v);
      console.log(`  ${side.padEnd(7)} min ${Math.min(...v).toFixed(1).padStart(7)}  median ${med[side].toFixed(1).padStart(7)}  max ${Math.max(...v).toFixed(1).padStart(7)}  (n=${v.length})`);
    }
    console.log(`  ratio Velsor/xterm ${(med.velsor / med.xterm).toFixed(2)}, Velsor/kitty ${(med.velsor / med.kitty).toFixed(2)}`);
    const spent = cpuSpent.get(what);
    if (spent) {
      // Per round, the threads that took at least 1% of it, largest first.
      const total = [...spent.values()].reduce((sum, ms) => sum + ms, 0);
      const shown = [...spent].filter(([, ms]) => ms >= total / 100).sort((a, b) => b[1] - a[1]);
      const wall = wallSpent.get(what);
      console.log(`  Velsor's processor time per run: ${(total / rounds).toFixed(0)} ms in ${(wall / rounds).toFixed(0)} ms (${((100 * total) / (wall * cores)).toFixed(0)}% of ${cores} cores), of which`);
      for (const [name, ms] of shown) console.log(`    ${name.padEnd(34)} ${(ms / rounds).toFixed(0).padStart(6)} ms  ${((100 * ms) / total).toFixed(0).padStart(3)}%`);
    }
  }
  console.log(`\nload ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  for (const s of sides) s.probe.quit();
  for (const child of started.reverse()) {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      child.kill('SIGTERM');
    }
  }
  // The programs' helpers may still be writing their caches while they go.
  await sleep(2000);
  try {
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
  } catch (error) {
    console.error(`left ${root}: ${error.message}`);
  }
}
