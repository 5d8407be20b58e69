// The MCP tab and the tool log against the real program in serve mode: the
// real filesystem server from the npm registry (tests/mcp/peers) is added
// through the form, called by a chat whose loopback model asks for its tool,
// shown in the tool log, restarted and removed.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { openPage, startVelsor, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const filesystemPeer = resolve(here, '../../tests/mcp/peers/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js');

let root;
let workspace;
let fake;
let app;
let view;
let page;

const tab = () => page.locator('[data-testid=mcp-tab]');
const toast = (text) => page.locator('[role=status]').getByText(text, { exact: true }).last();
const sse = (chunk) => ({ status: 200, headers: { 'Content-Type': 'text/event-stream' }, body: `data: ${JSON.stringify(chunk)}\n\n` });

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'velsor-mcp-e2e-'));
  workspace = join(root, 'notes');
  mkdirSync(workspace);
  writeFileSync(join(workspace, 'notes.md'), '# Notes\n');
  fake = await startFake();
  app = await startVelsor({ root, dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  // The assistant needs an open workspace.
  await page.getByText('Open Folder', { exact: true }).click();
  await page.locator('.file-tree-row[data-path="notes.md"]').waitFor();
});

after(async () => {
  await view?.close();
  await app?.stop();
  await fake?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('MCP servers', () => {
  test('the filesystem server is added through the form and its secret stays out of the file', async () => {
    await app.menu('settings');
    await page.getByRole('tab', { name: 'MCP' }).click();
    await tab().getByText('No MCP servers configured').waitFor();
    await tab().getByRole('button', { name: '+ Add Server' }).click();
    await tab().locator('select').first().selectOption('Filesystem');
    assert.equal(await tab().getByPlaceholder('e.g. npx').inputValue(), 'npx');
    await tab().getByPlaceholder('e.g. filesystem').fill(' Notes  Files ');
    await tab().getByPlaceholder('e.g. npx').fill('node');
    await tab().getByPlaceholder('e.g. @modelcontextprotocol/server-filesystem /tmp').fill(`${filesystemPeer} ${workspace}`);
    await tab().getByPlaceholder('KEY=VALUE').fill('NOTE_TOKEN=very-secret-value');
    await tab().getByRole('button', { name: 'Add', exact: true }).click();
    await toast('MCP server added').waitFor({ timeout: 40000 });
    await tab().locator('[data-testid=mcp-status]').getByText(/^\d+ tools/).waitFor();
    assert.equal(await tab().locator('[data-testid=mcp-form]').count(), 0);

    const file = readFileSync(join(app.dataDir, 'mcp-servers.json'), 'utf8');
    const [entry] = JSON.parse(file);
    assert.equal(entry.id, 'notes-files');
    assert.equal(entry.name, 'Notes  Files');
    assert.deepEqual(entry.args, [filesystemPeer, workspace]);
    assert.ok(!file.includes('very-secret-value'), file);
  });

  test('a chat calls the server through its bridge tool and the log viewer shows the call', async () => {
    const notes = join(workspace, 'notes.md');
    const call = { index: 0, id: 'c1', function: { name: 'mcp__notes-files__read_text_file', arguments: JSON.stringify({ path: notes }) } };
    fake.queue.push(
      sse({ choices: [{ delta: { tool_calls: [call] }, finish_reason: 'tool_calls' }] }),
      sse({ choices: [{ delta: { content: 'read it' }, finish_reason: 'stop' }] }),
    );
    await app.call('ai_chat', {
      sessionId: 'mcp-e2e',
      messages: [{ role: 'user', content: 'read my notes' }],
      config: { api_url: fake.url, api_key: 'k', model: 'm', temperature: 1, max_tokens: 50 },
      deepMode: false,
    });
    const toolMessage = JSON.parse(fake.requests[1].body).messages.at(-1);
    assert.equal(toolMessage.content, '# Notes\n');

    await page.locator('[data-testid=settings-dialog-backdrop]').click({ position: { x: 5, y: 5 } });
    await page.getByRole('button', { name: 'AI Assistant' }).first().click();
    await page.getByRole('button', { name: 'Tool Logs' }).click();
    const viewer = page.locator('[data-testid=mcp-tool-logs]');
    const row = viewer.locator('[data-testid=mcp-log-row]');
    await row.waitFor();
    assert.equal(await row.count(), 1);
    await row.getByText('read_text_file', { exact: true }).waitFor();
    await row.getByText('notes-files', { exact: true }).waitFor();
    await row.getByRole('button', { name: 'Expand' }).click();
    assert.equal(await row.locator('[data-testid=mcp-log-result]').textContent(), '# Notes\n');
    await viewer.getByRole('button', { name: 'Close' }).click();
    await viewer.waitFor({ state: 'detached' });
  });

  test('the server is restarted and removed from its row', async () => {
    await app.menu('settings');
    await page.getByRole('tab', { name: 'MCP' }).click();
    const row = tab().locator('[data-testid=mcp-server-row]');
    await row.getByRole('button', { name: 'Restart' }).click();
    await row.getByText(/^\d+ tools/).waitFor();
    await row.getByRole('button', { name: 'Remove' }).click();
    await tab().getByText('No MCP servers configured').waitFor();
    await waitFor(() => JSON.parse(readFileSync(join(app.dataDir, 'mcp-servers.json'), 'utf8')).length === 0, 'an empty server file');
    const tools = await app.call('mcp_list_tools');
    assert.deepEqual(tools, []);
  });

  test('a server that cannot start shows the wait, then is listed with its error and the toast says why', async () => {
    await tab().getByRole('button', { name: '+ Add Server' }).click();
    await tab().getByPlaceholder('e.g. filesystem').fill('Sleepy');
    // Starts, answers nothing, and ends after three seconds.
    await tab().getByPlaceholder('e.g. npx').fill('sleep');
    await tab().getByPlaceholder('e.g. @modelcontextprotocol/server-filesystem /tmp').fill('3');
    await tab().getByRole('button', { name: 'Add', exact: true }).click();
    await tab().locator('[data-testid=mcp-starting]').getByText(/^Starting the server… [1-9] s \(it has 30 s to answer\)$/).waitFor();
    assert.equal(await tab().getByRole('button', { name: 'Add', exact: true }).isDisabled(), true);
    await toast('Server saved, but it could not start: MCP server closed connection. Fix its settings and press Restart.').waitFor({ timeout: 40000 });
    const row = tab().locator('[data-testid=mcp-server-row]');
    await row.getByText('Sleepy').waitFor();
    assert.equal(await tab().locator('[data-testid=mcp-form]').count(), 0);
    assert.equal(JSON.parse(readFileSync(join(app.dataDir, 'mcp-servers.json'), 'utf8'))[0].command, 'sleep');
  });
});
