// The Python runtime's set-up as the assistant panel shows it: opening a
// folder fires the preload, the real program downloads a small runtime from a
// loopback server, and the panel's box follows every status until its timer
// clears it. Needs the test build, which lets the environment aim the download.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { launchBrowser, openPage, startVelsor, waitFor } from './harness.mjs';

const binary = process.env.VELSOR_AUTOMATION_BIN;
const skip = binary ? false : 'needs VELSOR_AUTOMATION_BIN (a build that lets the environment aim the download)';

let root;
let fake;
let browser;
let archive;

// python/bin/python3: a stand-in that takes a moment, as pip would. The
// library file makes the extraction real work (48 MB written from a small
// archive): an archive that unpacks in a millisecond reports its extraction and
// the next step within one frame, and the page rightly draws only the latter.
function makeArchive() {
  const tree = join(root, 'tree');
  mkdirSync(join(tree, 'python', 'bin'), { recursive: true });
  mkdirSync(join(tree, 'python', 'lib'), { recursive: true });
  writeFileSync(join(tree, 'python', 'bin', 'python3'), '#!/bin/sh\nsleep 1\nexit 0\n');
  chmodSync(join(tree, 'python', 'bin', 'python3'), 0o755);
  writeFileSync(join(tree, 'python', 'lib', 'libpython.so'), Buffer.alloc(48 << 20));
  const file = join(root, 'runtime.tar.gz');
  execFileSync('tar', ['-czf', file, '-C', tree, 'python']);
  return readFileSync(file);
}

// The archive in four pieces with pauses, so that the download can be watched.
function archiveReply() {
  const step = Math.ceil(archive.length / 4);
  const pieces = [];
  for (let at = 0; at < archive.length; at += step) {
    pieces.push({ data: archive.subarray(at, at + step).toString('base64'), encoding: 'base64', delay_ms: 300 });
  }
  // The pause before the answer lets the panel open (it needs the folder) before the pieces arrive.
  return { status: 200, headers: { 'Content-Type': 'application/gzip' }, pieces, delay_ms: 2000 };
}

// Records every state the box shows: its message, its bar and its error line.
async function watchBox(page) {
  await page.evaluate(() => {
    window.__boxStates = [];
    const record = () => {
      const box = document.querySelector('[data-testid=python-setup]');
      const state = box
        ? {
            message: box.firstElementChild?.textContent ?? '',
            bar: box.querySelector('.ai-setup-fill')?.style.width ?? null,
            error: box.querySelector('.ai-setup-error')?.textContent ?? null,
          }
        : null;
      const last = window.__boxStates.at(-1);
      if (JSON.stringify(last?.state) !== JSON.stringify(state)) window.__boxStates.push({ at: performance.now(), state });
    };
    new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    record();
  });
}

const boxStates = (page) => page.evaluate(() => window.__boxStates);

async function openWorkspaceWithPanel(digest) {
  const appRoot = mkdtempSync(join(root, 'app-'));
  const workspace = join(appRoot, 'notes');
  mkdirSync(workspace);
  writeFileSync(join(workspace, 'a.md'), '# A\n');
  const app = await startVelsor({
    root: appRoot,
    binary,
    python: false,
    dialogs: [workspace],
    env: { VELSOR_PYTHON_BASE_URL: `http://127.0.0.1:${fake.port}/runtime`, VELSOR_PYTHON_SHA256: digest },
  });
  const view = await openPage(app, { browser });
  const page = view.page;
  await page.getByText('Open Folder', { exact: true }).click();
  await page.locator('.file-tree-row[data-path="a.md"]').waitFor();
  await page.getByRole('button', { name: 'AI Assistant' }).first().click();
  await page.locator('[data-testid=assistant-panel]').waitFor();
  await watchBox(page);
  return { app, view, page };
}

describe('python set-up progress', { skip }, () => {
  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-python-e2e-'));
    archive = makeArchive();
    fake = await startFake({ respond: () => archiveReply() });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await fake?.close?.();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('a set-up shows each step with its bar and the box leaves 2 s after it is ready', async () => {
    const digest = createHash('sha256').update(archive).digest('hex');
    const { app, view, page } = await openWorkspaceWithPanel(digest);
    try {
      await waitFor(async () => (await boxStates(page)).some((s) => s.state?.message === 'Python environment ready'), 'ready');
      await waitFor(async () => (await boxStates(page)).at(-1).state === null, 'the box to leave');
      const states = (await boxStates(page)).filter((s) => s.state);
      const messages = states.map((s) => s.state.message);
      const order = ['Downloading Python runtime...', 'Extracting Python runtime...', 'Installing scientific packages...', 'Python environment ready'];
      let at = -1;
      for (const message of order) {
        const found = messages.findIndex((m, i) => i > at && m.startsWith(message));
        assert.ok(found > at, `"${message}" after the earlier steps in ${JSON.stringify(messages)}`);
        at = found;
      }
      assert.ok(messages.some((m) => /^Downloading Python runtime\.\.\. \d+MB \/ \d+MB$/.test(m)), 'the received megabytes');
      const downloading = states.filter((s) => s.state.message.startsWith('Downloading')).map((s) => parseInt(s.state.bar, 10));
      assert.ok(downloading.length >= 2 && downloading.every((w, i) => w <= 70 && (i === 0 || w >= downloading[i - 1])), `bars ${downloading}`);
      assert.equal(states.find((s) => s.state.message === 'Installing scientific packages...').state.bar, '80%');
      assert.ok(states.every((s) => s.state.error === null));
      const ready = states.find((s) => s.state.message === 'Python environment ready');
      assert.equal(ready.state.bar, '100%');
      const all = await boxStates(page);
      const gone = all.at(-1).at - ready.at;
      assert.ok(gone > 1700 && gone < 3500, `left ${gone} ms after ready`);
      assert.equal(await page.locator('.ai-setup-fill').count(), 0);
    } finally {
      await view.close();
      await app.stop();
    }
  });

  test('a failed verification shows the red line without a bar and leaves after 5 s', async () => {
    const { app, view, page } = await openWorkspaceWithPanel('0'.repeat(64));
    try {
      const failed = await waitFor(
        async () => (await boxStates(page)).find((s) => s.state?.error),
        'the error line',
        20000,
      );
      assert.match(failed.state.message, /^Archive verification failed: /);
      assert.equal(failed.state.error, 'Python setup failed');
      assert.equal(failed.state.bar, null);
      await waitFor(async () => (await boxStates(page)).at(-1).state === null, 'the box to leave');
      const gone = (await boxStates(page)).at(-1).at - failed.at;
      assert.ok(gone > 4700 && gone < 6500, `left ${gone} ms after the error`);
    } finally {
      await view.close();
      await app.stop();
    }
  });
});
