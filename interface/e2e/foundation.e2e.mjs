// The served interface loads from the embedded assets, a command round-trips
// from the page, and a native event reaches the page's listener.

import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openPage, startVelsor, waitFor } from './harness.mjs';

let app;
let view;

before(async () => {
  app = await startVelsor();
  view = await openPage(app);
});

after(async () => {
  await view?.close();
  await app?.stop();
});

test('the document carries the policy and the page renders', async () => {
  const response = await fetch(app.origin + '/index.html', { headers: { Authorization: `Bearer ${app.token}` } });
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-security-policy'), /^default-src 'self'; style-src 'self' 'unsafe-inline';/);
  await view.page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0);
  assert.deepEqual(view.problems, []);
});

test('requests without the token are refused', async () => {
  for (const path of ['/index.html', '/events']) {
    const response = await fetch(app.origin + path);
    assert.equal(response.status, 401, path);
  }
  const post = await fetch(app.origin + '/ipc/load_settings', { method: 'POST', body: '{}' });
  assert.equal(post.status, 401);
});

test('a command round-trips from the page, errors arrive as their text', async () => {
  const result = await view.page.evaluate(async () => {
    const call = async (name, args) => {
      // The page's cookie alone carries a call only as JSON from the page itself.
      const r = await fetch('/ipc/' + name, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      return { status: r.status, value: await r.json() };
    };
    return {
      settings: await call('load_settings', {}),
      missing: await call('no_such_command', {}),
      refused: await call('plugin:window|set_title', { title: 'x' }),
    };
  });
  assert.equal(result.settings.status, 200);
  assert.equal(typeof result.settings.value, 'object');
  assert.deepEqual(result.missing, { status: 404, value: 'Command no_such_command not found' });
  assert.deepEqual(result.refused, { status: 400, value: 'Command plugin:window|set_title not allowed by ACL' });
});

test('a native event reaches the page', async () => {
  const folder = join(app.home, 'watched');
  mkdirSync(folder);
  await view.page.evaluate(() => {
    window.__events = [];
    const source = new EventSource('/events');
    source.addEventListener('fs-changed', (e) => window.__events.push(JSON.parse(e.data)));
    return new Promise((done) => source.addEventListener('open', done));
  });
  await app.call('watch_directory', { path: folder });
  writeFileSync(join(folder, 'note.md'), '# hi');
  await view.page.waitForFunction(() => window.__events.length > 0);
  const [event] = await view.page.evaluate(() => window.__events);
  assert.ok(event.path.endsWith('note.md'), JSON.stringify(event));
});

test('restart starts the program anew with a new token', async () => {
  const restarting = app.call('plugin:process|restart').catch(() => null);
  const line = await waitFor(() => app.stdout().split('\n').filter((l) => l.startsWith('Serving '))[1], 'a second start');
  await restarting;
  const [, origin, token] = /^Serving (http:\/\/[^/]+)\/\?token=([0-9a-f]+)$/.exec(line);
  assert.notEqual(token, app.token);
  const answer = await fetch(origin + '/ipc/load_settings', {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}` },
    body: '{}',
  });
  assert.equal(answer.status, 200);
});
