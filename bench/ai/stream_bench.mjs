// Chat streaming figures, run by hand (not a test): the scripted chat service
// streams 100,000 deltas (about 5 MB) at full speed; the program reads them
// and sends each to the page's event stream, which this script reads as the
// page does. Prints events per second end to end and the program's peak
// resident memory before and after.
//   VELSOR_BIN=build/velsor node bench/ai/stream_bench.mjs [deltas]
// Targets: >= 10,000 events/s; memory flat (the stream is never held whole).

import { resolve } from 'node:path';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { readAiStreamEvents, startProgram } from './serve_program.mjs';

const binary = resolve(process.env.VELSOR_BIN ?? 'build/velsor');
const deltas = Number(process.argv[2] ?? 100_000);

const line = (i) => `data: {"choices":[{"delta":{"content":"piece ${String(i).padStart(6, '0')} of the answer. "}}]}\n\n`;
let body = '';
for (let i = 0; i < deltas; i++) body += line(i);
body += 'data: {"choices":[{"delta":{},"finish_reason":"stop"}]}\n\ndata: [DONE]\n\n';

const fake = await startFake({
  respond: () => ({ status: 200, headers: { 'Content-Type': 'text/event-stream' }, body }),
});

const { base, headers, kib, stop } = await startProgram(binary, 'stream-bench');
const peakKb = () => kib('VmHWM');
const rssBefore = peakKb();

const events = await fetch(`${base}/events`, { headers });
const reader = events.body.getReader();
let received = 0;
let started = 0;
let endedAt = 0;
const finished = readAiStreamEvents(reader, (payload) => {
  if (payload.event_type === 'delta') received++;
  if (payload.event_type !== 'done') return false;
  endedAt = performance.now();
  return true;
}).then((done) => {
  if (!done) throw new Error('the event stream ended');
  return endedAt;
});

started = performance.now();
const reply = await fetch(`${base}/ipc/ai_chat`, {
  method: 'POST',
  headers,
  body: JSON.stringify({
    sessionId: 'bench',
    messages: [{ role: 'user', content: 'hi' }],
    config: { api_url: fake.url, api_key: 'k', model: 'm', temperature: 0, max_tokens: 10 },
    deepMode: false,
  }),
});
await reply.text();
const ended = await finished;
const seconds = (ended - started) / 1000;
console.log(`deltas streamed:        ${received} of ${deltas} (${(body.length / 1e6).toFixed(1)} MB)`);
console.log(`end to end:             ${seconds.toFixed(2)} s, ${Math.round(received / seconds)} events/s`);
console.log(`peak RSS:               ${(rssBefore / 1024).toFixed(1)} MiB before, ${(peakKb() / 1024).toFixed(1)} MiB after`);

await reader.cancel();
stop();
await fake.close();
