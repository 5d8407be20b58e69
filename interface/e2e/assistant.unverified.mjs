// The assistant panel against the real program in serve mode and a loopback
// chat-completions fake: configured through its own dialog, its chat and width
// kept across a reload, and the page's own summary request let through by the
// served policy.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { openPage, startVelsor, waitFor } from './harness.mjs';

let root;
let app;
let view;
let page;
let fake;
const seen = [];

const panel = () => page.locator('[data-testid=assistant-panel]');
const fakeUrl = () => `http://127.0.0.1:${fake.port}/v1/`;
const completion = (content) => ({
  status: 200,
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ choices: [{ message: { role: 'assistant', content } }] }),
});

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'velsor-assistant-e2e-'));
  const workspace = join(root, 'notes');
  mkdirSync(workspace);
  writeFileSync(join(workspace, 'a.md'), '# A\n');
  fake = await startFake({
    respond: (request) => {
      seen.push(request);
      return completion('Hello');
    },
  });
  app = await startVelsor({ root, dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  await page.getByText('Open Folder', { exact: true }).click();
  await page.locator('.file-tree-row[data-path="a.md"]').waitFor();
});

after(async () => {
  await view?.close();
  await app?.stop();
  await fake?.close?.();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('assistant panel', () => {
  test('opens from the toolbar and is configured through its own dialog', async () => {
    await page.getByRole('button', { name: 'AI Assistant' }).first().click();
    await panel().getByText('Configure AI Model', { exact: true }).click();
    const dialog = page.locator('[data-testid=ai-config-dialog]');
    await dialog.getByPlaceholder('https://api.example.com/v1').fill(fakeUrl());
    await dialog.getByPlaceholder('sk-...').fill('sk-e2e');
    await dialog.getByPlaceholder('gpt-4o').fill('fake-model');
    await dialog.getByRole('button', { name: 'Test Connection' }).click();
    await waitFor(() => seen.length === 1, 'the connection test at the fake');
    assert.equal(seen[0].path, '/v1/chat/completions');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await panel().getByText('fake-model ▾').waitFor();
    assert.equal(await panel().locator('textarea').isDisabled(), false);
  });

  test('a long chat sends its summary request from the page, and the chat survives a reload', async () => {
    const history = Array.from({ length: 31 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `message ${i}` }));
    await page.evaluate((h) => localStorage.setItem('velsor-ai-history', JSON.stringify(h)), history);
    await page.evaluate(() => localStorage.setItem('velsor-ai-panel-width', '520'));
    await page.reload();
    await page.getByRole('button', { name: 'Open Folder' }).or(page.locator('.file-tree-row')).first().waitFor();
    const box = await panel().boundingBox();
    assert.equal(Math.round(box.width), 520);
    await page.getByRole('button', { name: 'AI Assistant' }).first().click();
    await panel().getByText('message 30', { exact: true }).waitFor();

    const before = seen.length;
    await panel().locator('textarea').fill('one more');
    await panel().locator('textarea').press('Enter');
    const summary = await waitFor(() => seen.slice(before).find((r) => r.body.includes('Summarize this conversation history')), 'the summary request');
    assert.equal(summary.path, '/v1/chat/completions');
    const body = JSON.parse(summary.body);
    assert.equal(body.model, 'fake-model');
    assert.equal(body.max_tokens, 800);
    assert.match(body.messages[1].content, /^\[user\]: message 0\n\n\[assistant\]: message 1/);
    assert.deepEqual(view.problems, []);
  });
});
