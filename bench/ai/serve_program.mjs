// The real program in --serve mode for the figure scripts: started in a fresh
// home, with the run's address, token and request headers, and its memory
// figures from /proc; and the page's reading of its chat events.

import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export async function startProgram(binary, name) {
  const home = mkdtempSync(join(tmpdir(), `velsor-${name}-`));
  const program = spawn(binary, ['--serve'], { env: { ...process.env, HOME: home, LOCALAPPDATA: home }, stdio: ['ignore', 'pipe', 'inherit'] });
  const first = await new Promise((done) => createInterface({ input: program.stdout }).once('line', done));
  const url = new URL(first.replace(/^Serving /, ''));
  const token = url.searchParams.get('token');
  return {
    program,
    url,
    token,
    base: url.origin,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    // A field of /proc/PID/status in KiB (VmHWM: the peak so far).
    kib: (field = 'VmHWM') => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${program.pid}/status`, 'utf8'))[1]),
    stop: () => {
      program.kill('SIGTERM');
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Reads the server-sent events as the page does and hands each ai-stream
// payload on, until the handler returns true (then true) or the stream ends
// (then false).
export async function readAiStreamEvents(reader, onPayload) {
  const decoder = new TextDecoder();
  let pending = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return false;
    pending += decoder.decode(value, { stream: true });
    let end;
    while ((end = pending.indexOf('\n\n')) >= 0) {
      const frame = pending.slice(0, end);
      pending = pending.slice(end + 2);
      if (!frame.startsWith('event: ai-stream')) continue;
      if (onPayload(JSON.parse(frame.slice(frame.indexOf('\ndata: ') + 7)))) return true;
    }
  }
}
