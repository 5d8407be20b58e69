#!/usr/bin/env node
// A scripted stand-in for a chat-completions service (or any HTTP service the
// program calls), on a loopback port, written on raw sockets so that a reply
// can be split at any byte, paused, cut off, reset or never sent.
//
//   node chat_fake.mjs [--port N]      prints {"port":N} as its first line
//
// Control, on the same port (never recorded, never consuming a reply):
//   POST /__fake/replies   body: a JSON array of replies, queued in order
//   GET  /__fake/requests  the requests received so far, oldest first:
//                          {method, path, headers: [[name, value], ...], body}
//   POST /__fake/reset     forgets the queue and the recorded requests
//
// Every other request is recorded and answered with the next queued reply:
//   {status: 200, reason: "OK", headers: {name: value} | [[name, value]],
//    body: "text" | pieces: [{data: "text", encoding: "utf8" | "latin1" | "base64", delay_ms: 0,
//                             repeat: 1}],   // sent `repeat` times, each write waiting for the reader
//    length: true,          // false: no Content-Length, the end closes the connection
//    end: "keep" | "close" | "reset" | "hang",   // after the body
//    action: "reply" | "never" | "reset" | "close",   // never: read the request, answer nothing
//    head: "raw head text", // replaces the status line and headers, sent as given;
//                           // head "" with the whole answer in pieces splits it at any byte
//    delay_ms: 0}           // pause before the head
// With an empty queue the answer is 500 "no scripted reply". Preflight
// (OPTIONS) requests are answered for any origin and not recorded.
//
// A module that wants richer behaviour (the engine's tests) can import
// startFake() and pass `respond(request)` to compute a reply instead of the queue.

import net from 'node:net';
import { pathToFileURL } from 'node:url';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function parseHead(buffer) {
  const end = buffer.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const lines = buffer.subarray(0, end).toString('latin1').split('\r\n');
  const [method, path] = lines[0].split(' ');
  const headers = lines.slice(1).map((line) => {
    const colon = line.indexOf(':');
    return [line.slice(0, colon), line.slice(colon + 1).trim()];
  });
  return { method, path, headers, headLength: end + 4 };
}

function headerValue(headers, name) {
  const found = headers.find(([n]) => n.toLowerCase() === name.toLowerCase());
  return found ? found[1] : undefined;
}

// A long reply goes no faster than its reader takes it.
function drained(socket) {
  return new Promise((resume) => {
    const done = () => {
      socket.off('drain', done);
      socket.off('close', done);
      resume();
    };
    socket.on('drain', done);
    socket.on('close', done);
  });
}

function headerList(headers) {
  if (!headers) return [];
  return Array.isArray(headers) ? headers : Object.entries(headers);
}

const CORS = [
  ['Access-Control-Allow-Origin', '*'],
  ['Access-Control-Allow-Methods', 'GET, POST, OPTIONS'],
  ['Access-Control-Allow-Headers', '*'],
];

export function startFake({ port = 0, respond } = {}) {
  const queue = [];
  const requests = [];
  const sockets = new Set();

  async function answer(socket, request) {
    if (request.method === 'OPTIONS') {
      const head = ['HTTP/1.1 204 No Content', ...CORS.map(([n, v]) => `${n}: ${v}`), 'Content-Length: 0'];
      socket.write(head.join('\r\n') + '\r\n\r\n');
      return 'keep';
    }
    if (request.path.startsWith('/__fake/')) return control(socket, request);
    requests.push({ method: request.method, path: request.path, headers: request.headers, body: request.body });
    const reply = (respond && (await respond(request))) ||
      queue.shift() || { status: 500, body: 'no scripted reply' };
    return play(socket, reply);
  }

  function control(socket, request) {
    let status = 200;
    let body = 'null';
    if (request.method === 'POST' && request.path === '/__fake/replies') {
      queue.push(...JSON.parse(request.body));
    } else if (request.method === 'GET' && request.path === '/__fake/requests') {
      body = JSON.stringify(requests);
    } else if (request.method === 'POST' && request.path === '/__fake/reset') {
      queue.length = 0;
      requests.length = 0;
    } else {
      status = 404;
    }
    const bytes = Buffer.from(body);
    socket.write(`HTTP/1.1 ${status} X\r\nContent-Type: application/json\r\nContent-Length: ${bytes.length}\r\n\r\n`);
    socket.write(bytes);
    return 'keep';
  }

  async function play(socket, reply) {
    const action = reply.action || 'reply';
    if (action === 'never') return 'hang';
    if (action === 'reset') return 'reset';
    if (action === 'close') return 'close';
    if (reply.delay_ms) await sleep(reply.delay_ms);
    const pieces = reply.pieces || [{ data: reply.body || '' }];
    const bodies = pieces.map((p) => Buffer.from(p.data || '', p.encoding || 'utf8'));
    let head = reply.head;
    if (head === undefined) {
      const status = reply.status || 200;
      const lines = [`HTTP/1.1 ${status} ${reply.reason ?? 'Scripted'}`];
      const headers = headerList(reply.headers);
      if (reply.cors !== false) lines.push(...CORS.slice(0, 1).map(([n, v]) => `${n}: ${v}`));
      for (const [n, v] of headers) lines.push(`${n}: ${v}`);
      if (reply.length !== false && !headerValue(headers, 'content-length')) {
        lines.push(`Content-Length: ${bodies.reduce((sum, b, i) => sum + b.length * (pieces[i].repeat ?? 1), 0)}`);
      }
      if (reply.length === false) lines.push('Connection: close');
      head = lines.join('\r\n') + '\r\n\r\n';
    }
    socket.write(head);
    for (let i = 0; i < pieces.length; i++) {
      if (pieces[i].delay_ms) await sleep(pieces[i].delay_ms);
      for (let n = pieces[i].repeat ?? 1; n > 0; n--) {
        if (socket.destroyed) return 'close';
        if (bodies[i].length && !socket.write(bodies[i])) await drained(socket);
      }
    }
    return reply.end || (reply.length === false ? 'close' : 'keep');
  }

  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let buffer = Buffer.alloc(0);
    let busy = false;
    let hung = false;
    const pump = async () => {
      if (busy || hung) return;
      busy = true;
      try {
        for (;;) {
          const head = parseHead(buffer);
          if (!head) break;
          const length = Number(headerValue(head.headers, 'content-length') || 0);
          if (buffer.length < head.headLength + length) break;
          const body = buffer.subarray(head.headLength, head.headLength + length).toString('utf8');
          buffer = buffer.subarray(head.headLength + length);
          const after = await answer(socket, { ...head, body });
          if (after === 'hang') {
            hung = true;
            break;
          }
          if (after === 'reset') {
            socket.resetAndDestroy();
            break;
          }
          if (after === 'close') {
            socket.end();
            break;
          }
        }
      } finally {
        busy = false;
      }
    };
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      pump();
    });
  });

  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      resolve({
        port: server.address().port,
        url: `http://127.0.0.1:${server.address().port}`,
        queue,
        requests,
        close: () =>
          new Promise((done) => {
            for (const s of sockets) s.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const at = process.argv.indexOf('--port');
  const fake = await startFake({ port: at > 0 ? Number(process.argv[at + 1]) : 0 });
  process.stdout.write(JSON.stringify({ port: fake.port }) + '\n');
  const stop = () => fake.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
