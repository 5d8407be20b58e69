// The assistant panel against the real program in serve mode and a loopback
// chat-completions fake: configured through its own dialog, replies streamed
// over the event stream into one growing bubble, tool cards, stopping a run,
// a refused request, the mode badge, copying, saved chats (none lost, none
// copied twice) and the page's own summary request across reloads, the list
// following the end of the chat, the dialogs inside a small window, and the
// shell tool's question answered by Allow, Deny or by silence, a reply cut
// off or sent whole, and stored chats of the wrong shape.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { openPage, startVelsor, waitFor } from './harness.mjs';

let root;
let workspace;
let app;
let view;
let page;
let fake;
const seen = [];
// Streamed answers for the program's chat requests, in order; the page's own
// requests (connection test, summary) get a whole completion.
const streams = [];

const panel = () => page.locator('[data-testid=assistant-panel]');
const field = () => panel().locator('textarea');
const bubbles = (role) => panel().locator(`.ai-bubble[data-role=${role}]`);
const toast = (text) => page.locator('[role=status]').getByText(text, { exact: true }).last();
const stopButton = () => panel().getByRole('button', { name: 'Stop generating' });
const sendButton = () => panel().getByRole('button', { name: 'Send Message' });
const fakeUrl = () => `http://127.0.0.1:${fake.port}/v1/`;

const completion = (content) => ({
  status: 200,
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ choices: [{ message: { role: 'assistant', content } }] }),
});
const event = (delta, finish = null) => `data: ${JSON.stringify({ choices: [{ delta, finish_reason: finish }] })}\n\n`;
const END = `${event({}, 'stop')}data: [DONE]\n\n`;
/** A streamed answer: each piece is [text, delay before it in ms]. */
const streamed = (pieces, tail = END) => ({
  status: 200,
  headers: { 'Content-Type': 'text/event-stream' },
  pieces: [...pieces.map(([text, delay_ms = 0]) => ({ data: event({ content: text }), delay_ms })), { data: tail }],
});
const toolRound = (lead, name, args) => ({
  status: 200,
  headers: { 'Content-Type': 'text/event-stream' },
  body:
    event({ content: lead }) +
    event({ tool_calls: [{ index: 0, id: 'call-1', type: 'function', function: { name, arguments: JSON.stringify(args) } }] }, 'tool_calls') +
    'data: [DONE]\n\n',
});

async function send(text) {
  await field().fill(text);
  await field().press('Enter');
}

/** Reloads the page, opens the workspace again and shows the panel. */
async function reload() {
  await page.reload();
  await page.getByText('Open Folder', { exact: true }).click();
  await page.locator('.file-tree-row[data-path="a.md"]').waitFor();
  await page.getByRole('button', { name: 'AI Assistant' }).first().click();
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'velsor-assistant-e2e-'));
  workspace = join(root, 'notes');
  mkdirSync(workspace);
  writeFileSync(join(workspace, 'a.md'), '# A\n');
  fake = await startFake({
    respond: (request) => {
      seen.push(request);
      let body = {};
      try {
        body = JSON.parse(request.body);
      } catch {}
      if (body.stream) return streams.shift() ?? streamed([['ok']]);
      return completion(body.messages?.[0]?.content?.startsWith('Summarize') ? 'Earlier they said hello.' : 'Hello');
    },
  });
  app = await startVelsor({ root, dialogs: Array(6).fill(workspace) });
  view = await openPage(app);
  page = view.page;
  await view.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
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
    await panel().locator('.ai-model-button', { hasText: 'fake-model' }).waitFor();
    assert.equal(await field().isDisabled(), false);
  });

  test('a stored key the secret store cannot give back is named in the settings, and no save loses it', async (t) => {
    // The program's own key file, which seals the stored keys (with a session keyring there is none to spoil).
    const keyFile = join(root, 'home', '.config', 'velsor', 'secret-key');
    if (process.env.XDG_CONFIG_HOME || !existsSync(keyFile)) return t.skip('the keys are not in the program\'s own file');
    const good = readFileSync(keyFile);
    const settings = page.locator('[data-testid=ai-config-dialog]');
    const unreadable = settings.locator('[data-testid=key-unreadable]');
    writeFileSync(keyFile, 'k'.repeat(16));
    try {
      await panel().getByRole('button', { name: 'Model Settings' }).click();
      await unreadable.waitFor();
      assert.match(await unreadable.textContent(), /^The stored key could not be read, so it is not shown: The secret key file .* is 16 bytes long/);
      assert.equal(await settings.getByPlaceholder('sk-...').inputValue(), '');
      await settings.getByRole('button', { name: 'Save', exact: true }).click();
      await page.locator('[role=status]').getByText(/^Failed to save config: The API key could not be read/).last().waitFor();
      assert.equal(await settings.isVisible(), true);
      await page.keyboard.press('Escape');
      await settings.waitFor({ state: 'detached' });
    } finally {
      writeFileSync(keyFile, good);
    }
    // Read fine again: the key is there, and nothing is said.
    await panel().getByRole('button', { name: 'Model Settings' }).click();
    await settings.waitFor();
    await waitFor(async () => (await settings.getByPlaceholder('sk-...').inputValue()) === 'sk-e2e', 'the stored key shown again');
    assert.equal(await unreadable.count(), 0);
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
  });

  test('a reply sent in pieces grows one bubble as its events arrive', async () => {
    const pieces = ['Streaming ', 'the ', 'answer ', 'in ', 'pieces.'];
    streams.push(streamed(pieces.map((text, i) => [text, i === 0 ? 600 : 300])));
    await send('hello');
    await bubbles('user').getByText('hello', { exact: true }).waitFor();
    // Until the first piece arrives only the waiting dot stands for the answer.
    await panel().locator('[data-testid=ai-waiting]').waitFor();
    assert.equal(await stopButton().isVisible(), true);

    const texts = new Set();
    await waitFor(async () => {
      const all = await bubbles('assistant').allTextContents();
      assert.ok(all.length <= 1, `one assistant bubble, saw ${JSON.stringify(all)}`);
      if (all[0]) texts.add(all[0]);
      return all[0] === pieces.join('') && (await sendButton().isVisible());
    }, 'the whole streamed reply');
    const partial = [...texts].filter((t) => t !== pieces.join(''));
    assert.ok(partial.length >= 2, `the bubble grew piece by piece: ${JSON.stringify([...texts])}`);
    for (const text of partial) assert.ok(pieces.join('').startsWith(text), text);
    assert.equal(await panel().locator('[data-testid=ai-waiting]').count(), 0);

    const request = JSON.parse(seen.at(-1).body);
    assert.equal(request.messages[0].role, 'system');
    // The default mode's empty prompt still puts its two line feeds in front of the page's system text.
    assert.match(request.messages[0].content, /^\n\nYou are Velsor AI assistant\. Current working directory: \/.*\/notes\./);
    assert.deepEqual(request.messages.at(-1), { role: 'user', content: 'hello' });
  });

  test('a tool call and its result show as cards, and the next round starts a new bubble', async () => {
    streams.push(toolRound('Let me look.', 'mcp__notes__lookup', { topic: 'plans' }), streamed([['Nothing was found.']]));
    await send('look it up');
    await bubbles('assistant').getByText('Nothing was found.', { exact: true }).waitFor();
    await sendButton().waitFor();
    const call = panel().locator('.ai-tool-block[data-role=tool_call]').last();
    assert.equal((await call.locator('.ai-tool-head').textContent()).trim(), 'Calling notes / lookup');
    assert.match(await call.textContent(), /"topic":\s*"plans"/);
    const result = panel().locator('.ai-tool-block[data-role=tool_result]').last();
    assert.equal((await result.locator('.ai-tool-head').textContent()).trim(), 'notes / lookup result');
    assert.match(await result.textContent(), /Unknown tool: mcp__notes__lookup/);
    // Text, card, card, text: the text after the result is a bubble of its own.
    const order = await panel()
      .locator('[data-testid=ai-messages] > [data-role]')
      .evaluateAll((rows) => rows.slice(-4).map((r) => `${r.dataset.role}:${r.textContent.slice(0, 12)}`));
    assert.deepEqual(
      order.map((o) => o.split(':')[0]),
      ['assistant', 'tool_call', 'tool_result', 'assistant'],
    );
    assert.equal(await bubbles('assistant').getByText('Let me look.', { exact: true }).count(), 1);
  });

  test('the list keeps the end in view while replies and tool cards arrive, unless the user scrolled up', async () => {
    const list = panel().locator('.ai-message-list');
    const fromEnd = () => list.evaluate((e) => e.scrollHeight - e.scrollTop - e.clientHeight);
    const answer = (word) => Array.from({ length: 24 }, (_, i) => [`${word} line ${i}\n`, 20]);
    streams.push(
      toolRound('First a look.', 'no_such_tool', { step: 1 }),
      toolRound('Then another.', 'no_such_tool', { step: 2 }),
      toolRound('And a third.', 'no_such_tool', { step: 3 }),
      streamed(answer('final')),
    );
    await send('work it through');
    await bubbles('assistant').filter({ hasText: 'final line 23' }).waitFor();
    await sendButton().waitFor();
    await waitFor(async () => (await fromEnd()) <= 2, 'the end of the last reply in view');

    // Scrolled up, the list stays where the user put it while the next reply arrives.
    await list.hover();
    await page.mouse.wheel(0, -600);
    await waitFor(async () => (await fromEnd()) > 300, 'the list scrolled up');
    const top = await list.evaluate((e) => e.scrollTop);
    streams.push(toolRound('', 'no_such_tool', { step: 4 }), streamed(answer('later')));
    await send('and once more');
    await bubbles('assistant').filter({ hasText: 'later line 23' }).waitFor();
    await sendButton().waitFor();
    assert.ok(Math.abs((await list.evaluate((e) => e.scrollTop)) - top) <= 2, 'not pulled down');

    // Back at the end, it follows again.
    await page.mouse.wheel(0, 100000);
    await waitFor(async () => (await fromEnd()) <= 2, 'back at the end');
    streams.push(streamed(answer('again')));
    await send('last one');
    await bubbles('assistant').filter({ hasText: 'again line 23' }).waitFor();
    await sendButton().waitFor();
    await waitFor(async () => (await fromEnd()) <= 2, 'the end in view again');
  });

  test('stop ends a run mid-stream and keeps what had arrived', async () => {
    streams.push(streamed([['Partial answer'], [' that never comes', 30000]]));
    await send('tell me a long story');
    await bubbles('assistant').getByText('Partial answer', { exact: true }).waitFor();
    const started = Date.now();
    await stopButton().click();
    await sendButton().waitFor();
    assert.ok(Date.now() - started < 5000);
    assert.equal(await bubbles('assistant').last().textContent(), 'Partial answer');
    // The panel takes the next message at once.
    streams.push(streamed([['Back again.']]));
    await send('are you there?');
    await bubbles('assistant').getByText('Back again.', { exact: true }).waitFor();
  });

  test('a refused request shows "⚠" and its text in the chat and as a toast', async () => {
    streams.push({ status: 429, headers: { 'Content-Type': 'application/json' }, body: '{"error":{"message":"slow down"}}' });
    await send('once more');
    const warning = bubbles('assistant').filter({ hasText: /^⚠ API error \(429/ });
    await warning.waitFor();
    const text = (await warning.textContent()).slice('⚠ '.length);
    assert.match(text, /slow down/);
    await toast(text).waitFor();
    await sendButton().waitFor();
  });

  test('a reply cut off before its end keeps its text and says so; a reply sent whole is shown', async () => {
    streams.push(streamed([['Half an answer']], ''));
    await send('say something');
    await bubbles('assistant').getByText('Half an answer', { exact: true }).waitFor();
    const warning = bubbles('assistant').filter({ hasText: /^⚠ Stream read error: The reply ended before the service finished it/ });
    await warning.waitFor();
    assert.match(await warning.textContent(), /send your message again/);
    await sendButton().waitFor();
    assert.equal(await bubbles('assistant').getByText('Half an answer', { exact: true }).count(), 1, 'the text stays in the chat');

    streams.push(completion('Sent in one piece.'));
    await send('and now?');
    await bubbles('assistant').getByText('Sent in one piece.', { exact: true }).waitFor();
    await sendButton().waitFor();
  });

  test('a reply with no text, a filtered one and one cut at the token limit each end with a notice', async () => {
    const notices = () => panel().locator('.ai-notice[data-role=system]');
    const cases = [
      [{ ...streamed([], 'data: [DONE]\n\n') }, 'nothing but [DONE]', /^No answer came: the service ended its reply without any text/],
      [{ status: 200, headers: { 'Content-Type': 'application/json' }, body: '{"choices":[]}' }, 'no choices', /^No answer came/],
      [streamed([], event({}, 'content_filter')), 'filtered', /^The service filtered this answer/],
      [
        streamed([['The first half of it']], event({}, 'length')),
        'cut at the limit',
        /^The answer stopped at the token limit and is not complete\. For longer answers, raise “Max Tokens” in AI Model Config › Advanced\.$/,
      ],
    ];
    for (const [reply, name, text] of cases) {
      const before = await notices().count();
      streams.push(reply);
      await send(`answer: ${name}`);
      await waitFor(async () => (await notices().count()) === before + 1, `the notice for ${name}`);
      assert.match(await notices().last().textContent(), text, name);
      await sendButton().waitFor();
    }
    // The cut answer keeps its text, with the notice after it, also in the stored chat.
    await bubbles('assistant').getByText('The first half of it', { exact: true }).waitFor();
    // The chat on show is kept where every window sees it, written at most once a second.
    const stored = await waitFor(async () => {
      const [chat] = await app.call('load_page_list', { name: 'open-chats' });
      return chat?.messages.at(-1)?.role === 'system' ? chat.messages : null;
    }, 'the stored chat');
    const last = stored.slice(-2);
    assert.deepEqual(last[0], { role: 'assistant', content: 'The first half of it' });
    assert.equal(last[1].role, 'system');
    assert.match(last[1].content, /token limit/);
    // No notice goes back to the model.
    const request = JSON.parse(seen.at(-1).body);
    assert.ok(request.messages.every((m) => m.role !== 'system' || m === request.messages[0]), JSON.stringify(request.messages));
  });

  test('a change of mode is announced, shown in the badge and reset by New Chat', async () => {
    const badge = panel().locator('.ai-mode-badge');
    assert.equal(await badge.textContent(), 'Default');
    streams.push(streamed([['Researching.']]));
    await send('please research the history of tea');
    await toast('Switched to Deep Research mode').waitFor();
    await waitFor(async () => (await badge.textContent()) === 'Deep Research', 'the badge');
    assert.equal(await badge.getAttribute('title'), 'Active Skill: Deep Research');
    await bubbles('assistant').getByText('Researching.', { exact: true }).waitFor();
    await sendButton().waitFor();

    await panel().getByRole('button', { name: 'New Chat' }).click();
    assert.equal(await badge.textContent(), 'Default');
    await panel().getByText('Type a message to start', { exact: true }).waitFor();
  });

  test('copy puts the dialogue on the clipboard, without tool cards', async () => {
    streams.push(toolRound('', 'no_such_tool', {}), streamed([['The sum is 4.']]));
    await send('what is 2+2?');
    await bubbles('assistant').getByText('The sum is 4.', { exact: true }).waitFor();
    await sendButton().waitFor();
    await panel().getByRole('button', { name: 'Copy Conversation' }).click();
    await toast('Conversation copied to clipboard').waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, '**You:**\nwhat is 2+2?\n\n---\n\n**AI:**\nThe sum is 4.');
  });

  test('the current chat and a saved one survive a reload', async () => {
    // New Chat saves the chat of the copy test ("what is 2+2?").
    await panel().getByRole('button', { name: 'New Chat' }).click();
    streams.push(streamed([['Kept.']]));
    await send('a chat to keep');
    await bubbles('assistant').getByText('Kept.', { exact: true }).waitFor();
    await sendButton().waitFor();

    await reload();
    await bubbles('user').getByText('a chat to keep', { exact: true }).waitFor();
    await bubbles('assistant').getByText('Kept.', { exact: true }).waitFor();
    await panel().getByRole('button', { name: 'Chat History' }).click();
    const row = page.locator('.ai-history-row').filter({ hasText: 'what is 2+2?' });
    await row.waitFor();
    assert.match(await row.locator('.ai-history-meta').textContent(), / · 1 message$/);
    await row.click();
    await bubbles('assistant').getByText('The sum is 4.', { exact: true }).waitFor();
    assert.equal(await panel().locator('.ai-tool-block[data-role=tool_result]').count(), 1);
    assert.equal(await bubbles('user').getByText('a chat to keep', { exact: true }).count(), 0);
  });

  test('opening a saved chat saves the one on show first, and a continued chat keeps its one copy', async () => {
    const history = () => page.locator('[data-testid=ai-history]');
    const rows = () => history().locator('.ai-history-row');
    const openSaved = async (title) => {
      await panel().getByRole('button', { name: 'Chat History' }).click();
      await rows().filter({ hasText: title }).click();
      await history().waitFor({ state: 'detached' });
    };
    const listed = async () => {
      await panel().getByRole('button', { name: 'Chat History' }).click();
      await rows().first().waitFor();
      const all = await rows().evaluateAll((found) =>
        found.map((r) => `${r.querySelector('.ai-history-title').textContent} · ${r.querySelector('.ai-history-meta').textContent.split(' · ')[1]}`),
      );
      await page.keyboard.press('Escape');
      await history().waitFor({ state: 'detached' });
      return all;
    };
    // On show: "what is 2+2?", opened from the list; "a chat to keep" was saved when it was opened.
    const before = await listed();
    assert.deepEqual(before.slice(0, 2), ['a chat to keep · 1 message', 'what is 2+2? · 1 message']);

    streams.push(streamed([['Six.']]));
    await send('and 3+3?');
    await bubbles('assistant').getByText('Six.', { exact: true }).waitFor();
    await sendButton().waitFor();
    await openSaved('a chat to keep');
    await bubbles('assistant').getByText('Kept.', { exact: true }).waitFor();
    assert.deepEqual(await listed(), ['what is 2+2? · 2 messages', 'a chat to keep · 1 message', ...before.slice(2)]);

    // Continued after a reload, the reopened chat is still saved in its own place.
    await reload();
    streams.push(streamed([['Still kept.']]));
    await send('still here?');
    await bubbles('assistant').getByText('Still kept.', { exact: true }).waitFor();
    await sendButton().waitFor();
    await panel().getByRole('button', { name: 'New Chat' }).click();
    assert.deepEqual(await listed(), ['a chat to keep · 2 messages', 'what is 2+2? · 2 messages', ...before.slice(2)]);
  });

  test('the history and settings dialogs sit inside a 1024×700 window and close as they should', async () => {
    const size = page.viewportSize();
    await page.setViewportSize({ width: 1024, height: 700 });
    const inWindow = async (locator, what) => {
      const box = await locator.boundingBox();
      assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= 1024 && box.y + box.height <= 700, `${what}: ${JSON.stringify(box)}`);
      return box;
    };
    try {
      await panel().getByRole('button', { name: 'Chat History' }).click();
      const history = page.locator('[data-testid=ai-history]');
      const box = await inWindow(history, 'the history');
      assert.ok(Math.abs(box.x + box.width / 2 - 512) <= 1 && Math.abs(box.y + box.height / 2 - 350) <= 1, `centred: ${JSON.stringify(box)}`);
      await inWindow(history.getByRole('button', { name: 'Close' }), 'its close button');
      await inWindow(history.locator('.ai-history-delete').first(), 'a delete button');
      // A press left of the panel, on the backdrop.
      await page.mouse.click(60, 350);
      await history.waitFor({ state: 'detached' });
      await panel().getByRole('button', { name: 'Chat History' }).click();
      await history.waitFor();
      await page.keyboard.press('Escape');
      await history.waitFor({ state: 'detached' });

      await panel().getByRole('button', { name: 'Model Settings' }).click();
      const settings = page.locator('[data-testid=ai-config-dialog]');
      const frame = await inWindow(settings, 'the settings');
      assert.ok(Math.abs(frame.x + frame.width / 2 - 512) <= 1, `centred: ${JSON.stringify(frame)}`);
      await inWindow(settings.getByRole('button', { name: 'Save', exact: true }), 'its save button');
      // A press outside closes them, and Escape as in every dialog.
      await page.mouse.click(60, 350);
      await settings.waitFor({ state: 'detached' });
      await panel().getByRole('button', { name: 'Model Settings' }).click();
      await settings.waitFor();
      await page.keyboard.press('Escape');
      await settings.waitFor({ state: 'detached' });
    } finally {
      await page.setViewportSize(size);
    }
  });

  test('a long chat sends its summary request from the page, and the width survives a reload', async () => {
    const history = Array.from({ length: 31 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `message ${i}` }));
    await page.evaluate((h) => localStorage.setItem('velsor-ai-history', JSON.stringify(h)), history);
    await page.evaluate(() => localStorage.setItem('velsor-ai-panel-width', '520'));
    await reload();
    const box = await panel().boundingBox();
    assert.equal(Math.round(box.width), 520);
    await panel().getByText('message 30', { exact: true }).waitFor();

    const start = seen.length;
    await send('one more');
    const summary = await waitFor(() => seen.slice(start).find((r) => r.body.includes('Summarize this conversation history')), 'the summary request');
    assert.equal(summary.path, '/v1/chat/completions');
    const body = JSON.parse(summary.body);
    assert.equal(body.model, 'fake-model');
    assert.equal(body.max_tokens, 800);
    assert.match(body.messages[1].content, /^\[user\]: message 0\n\n\[assistant\]: message 1/);
    // The chat request that follows carries the summary and the last ten messages.
    const chat = await waitFor(() => seen.slice(start).find((r) => JSON.parse(r.body).stream), 'the chat request');
    const messages = JSON.parse(chat.body).messages;
    assert.match(messages[0].content, /\[Conversation History Summary\]\nEarlier they said hello\.\n\[End Summary/);
    assert.equal(messages.length, 11);
    assert.deepEqual(messages.at(-1), { role: 'user', content: 'one more' });
    await sendButton().waitFor();
    assert.deepEqual(view.problems, []);
  });

  test('a shell command runs on Allow, not on Deny, and is denied when nobody answers in 60 s', async () => {
    const shell = (id, command) => toolRound('', 'run_shell', { command }).body.replace('call-1', id);
    const round = (id, command) => ({ status: 200, headers: { 'Content-Type': 'text/event-stream' }, body: shell(id, command) });
    streams.push(
      round('s1', 'echo allowed > allowed.txt'),
      round('s2', 'echo denied > denied.txt'),
      round('s3', 'echo silent > silent.txt'),
      streamed([['Three commands asked.']]),
    );
    const dialog = page.locator('[data-testid=shell-confirm]');
    // The next question may follow an answer at once, so wait for its command, not for a gap.
    const asked = async (command) => {
      await dialog.locator('.shell-confirm-command').getByText(command, { exact: true }).waitFor();
      assert.match(await dialog.textContent(), /AI wants to run a command/);
    };
    // The page's own clock decides the automatic denial: a clock of the test's,
    // which runs on as usual and is moved on instead of waiting a minute.
    await page.clock.install();
    await reload();
    const results = panel().locator('.ai-tool-block[data-role=tool_result]');
    const resultCount = await results.count();

    await send('write three files');
    await asked('echo allowed > allowed.txt');
    await dialog.getByRole('button', { name: 'Allow', exact: true }).click();
    await asked('echo denied > denied.txt');
    await dialog.getByRole('button', { name: 'Deny', exact: true }).click();
    await asked('echo silent > silent.txt');
    await page.clock.fastForward(59_000);
    assert.equal(await dialog.count(), 1, 'still asking before 60 s');
    await page.clock.fastForward(1_000);
    await dialog.waitFor({ state: 'detached' });

    await bubbles('assistant').getByText('Three commands asked.', { exact: true }).waitFor();
    const shown = (await results.allTextContents()).slice(resultCount);
    assert.equal(shown.length, 3);
    assert.match(shown[0], /^run_shell result.*command completed successfully/);
    assert.match(shown[1], /Command denied by user\./);
    assert.match(shown[2], /Command denied by user\./);
    assert.equal(readFileSync(join(workspace, 'allowed.txt'), 'utf8'), 'allowed\n');
    assert.equal(existsSync(join(workspace, 'denied.txt')), false);
    assert.equal(existsSync(join(workspace, 'silent.txt')), false);
  });

  test('stored chats of the wrong shape leave the window whole and are kept under another key', async () => {
    const kept = { id: 'kept', title: 'a saved chat kept', timestamp: 1, messages: [{ role: 'user', content: 'a saved chat kept' }] };
    await page.evaluate((sessions) => {
      localStorage.setItem('velsor-ai-history', '[{"role":"user","content":"still here"},{"role":"assistant","content":5}]');
      localStorage.setItem('velsor-ai-sessions', JSON.stringify([null, sessions]));
    }, kept);
    const problems = view.problems.length;
    await reload();
    await bubbles('user').getByText('still here', { exact: true }).waitFor();
    await page.locator('[role=status]').getByText(/^The current chat could not be read in full/).waitFor();
    await page.locator('[role=status]').getByText(/^The chat history could not be read in full/).waitFor();
    await panel().getByRole('button', { name: 'Chat History' }).click();
    await page.locator('.ai-history-row').filter({ hasText: 'a saved chat kept' }).waitFor();
    await page.keyboard.press('Escape');
    const copies = await page.evaluate(() =>
      Object.keys(localStorage)
        .filter((key) => key.includes('.corrupt-'))
        .sort()
        .map((key) => [key.replace(/\.corrupt-.*/, ''), localStorage.getItem(key)]),
    );
    assert.deepEqual(copies, [
      ['velsor-ai-history', '[{"role":"user","content":"still here"},{"role":"assistant","content":5}]'],
      ['velsor-ai-sessions', JSON.stringify([null, kept])],
    ]);
    assert.deepEqual(view.problems.slice(problems), []);
  });
});
