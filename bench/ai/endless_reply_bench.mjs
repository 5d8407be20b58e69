// Figures for replies and readers that never end, run by hand (not a test).
//   VELSOR_BIN=build/velsor node bench/ai/endless_reply_bench.mjs [MB]
// 1. The scripted chat service streams MB (default 200) of 64 KiB deltas and
//    never a finish reason, as fast as the program reads; the page's events
//    are read as the page does. Prints how much of the reply was kept, how the
//    round ended, and the program's peak resident memory before and after.
//    Target: the round ends with an error; memory grows by less than 150 MB.
// 2. A second event reader connects and reads nothing while 12 replies of
//    15 MiB each are streamed. Prints the peak memory growth and whether that
//    reader's stream was closed. Target: growth well under what was sent.

import net from 'node:net';
import { resolve } from 'node:path';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { readAiStreamEvents, startProgram } from './serve_program.mjs';

const binary = resolve(process.env.VELSOR_BIN ?? 'build/velsor');
const megabytes = Number(process.argv[2] ?? 200);
const delta = `data: ${JSON.stringify({ choices: [{ delta: { content: 'x'.repeat(65536) } }] })}\n\n`;
const finish = `data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: 'stop' }] })}\n\n`;
const stream = (repeat, tail) => ({
  status: 200,
  headers: { 'Content-Type': 'text/event-stream' },
  length: false,
  pieces: [{ data: delta, repeat }, ...(tail ? [{ data: tail }] : [])],
});

const fake = await startFake();
const { url, token, base, headers, kib, stop } = await startProgram(binary, 'endless-bench');
const mib = (k) => `${(k / 1024).toFixed(1)} MiB`;

// The page's reader: every ai-stream event, by session.
const sessions = new Map();
const waiters = [];
const events = await fetch(`${base}/events`, { headers });
const reader = events.body.getReader();
void readAiStreamEvents(reader, (payload) => {
  const seen = sessions.get(payload.session_id) ?? { kept: 0, end: null };
  sessions.set(payload.session_id, seen);
  if (payload.event_type === 'delta') seen.kept += payload.content.length;
  if (payload.event_type === 'done' || payload.event_type === 'error') {
    seen.end = payload;
    for (const w of waiters.splice(0)) w();
  }
  return false;
});
const ended = async (session) => {
  while (!sessions.get(session)?.end) await new Promise((resume) => waiters.push(resume));
  return sessions.get(session);
};
const chat = (session) =>
  fetch(`${base}/ipc/ai_chat`, {
    method: 'POST',
    headers,
    body: JSON.stringify({
      sessionId: session,
      messages: [{ role: 'user', content: 'hi' }],
      config: { api_url: fake.url, api_key: 'k', model: 'm', temperature: 0, max_tokens: 10 },
      deepMode: false,
    }),
  }).then((r) => r.text());

// 1. One reply without end.
fake.queue.push(stream(Math.ceil((megabytes * 1e6) / delta.length)));
let before = kib('VmHWM');
let started = performance.now();
await chat('endless');
const endless = await ended('endless');
console.log(`offered:                ${megabytes} MB of 64 KiB deltas, no finish reason`);
console.log(`ended after:            ${((performance.now() - started) / 1000).toFixed(2)} s with "${endless.end.event_type}": ${endless.end.content.slice(0, 90)}`);
console.log(`text kept on the page:  ${(endless.kept / 1048576).toFixed(2)} MiB`);
console.log(`peak RSS:               ${mib(before)} before, ${mib(kib('VmHWM'))} after`);

// 2. A reader that stops reading.
const idle = net.connect(Number(url.port), url.hostname);
await new Promise((done) => idle.once('connect', done));
idle.write(`GET /events HTTP/1.1\r\nHost: ${url.host}\r\nAuthorization: Bearer ${token}\r\n\r\n`);
idle.pause();
let closed = false;
idle.once('end', () => (closed = true));
idle.once('close', () => (closed = true));
before = kib('VmHWM');
for (let i = 0; i < 12; i++) {
  fake.queue.push(stream(240, finish));
  await chat(`long-${i}`);
  await ended(`long-${i}`);
}
console.log(`12 replies of 15 MiB with one reader paused: peak RSS ${mib(before)} before, ${mib(kib('VmHWM'))} after`);
idle.resume();
await new Promise((done) => setTimeout(done, 3000));
console.log(`the paused reader's stream: ${closed ? 'closed' : 'still open (every event kept for it)'}`);

idle.destroy();
await reader.cancel();
stop();
await fake.close();
