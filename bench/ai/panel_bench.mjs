// Assistant panel figures, run by hand (not a test), in headless Chromium
// against the real program in serve mode and the scripted chat service:
//  1. a reply streamed as N deltas (default 2,000 of 20 bytes: a 40 KB reply):
//     the page's main-thread time in all and per delta, and the time from the
//     send to the paint that shows the whole reply;
//  2. opening a saved chat of 100 messages with large tool results from the
//     history dialog: the time to its first paint and the main-thread time.
//   bash scripts/build.sh && VELSOR_BIN=build/velsor node bench/ai/panel_bench.mjs [deltas]
// Targets: <= 4 ms of main-thread time per delta; opening the chat <= 100 ms.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { openPage, startVelsor } from '../../interface/e2e/harness.mjs';
import { longChatMessages, TOOL_RESULT, TOOL_RESULT_REPEAT } from './long_chat.mjs';

const deltas = Number(process.argv[2] ?? 2000);
const PIECE = 20;

const event = (delta, finish = null) => `data: ${JSON.stringify({ choices: [{ delta, finish_reason: finish }] })}\n\n`;
const pieces = Array.from({ length: deltas }, (_, i) => {
  const text = `w${i} `.padEnd(PIECE - 1, 'x') + (i % 8 === 7 ? '\n' : ' ');
  return text;
});
const reply = pieces.join('');
let body = pieces.map((p) => event({ content: p })).join('');
body += `${event({}, 'stop')}data: [DONE]\n\n`;

const fake = await startFake({
  respond: (request) =>
    JSON.parse(request.body).stream
      ? { status: 200, headers: { 'Content-Type': 'text/event-stream' }, body }
      : { status: 200, headers: { 'Content-Type': 'application/json' }, body: '{"choices":[{"message":{"content":"ok"}}]}' },
});

const root = mkdtempSync(join(tmpdir(), 'velsor-panel-bench-'));
const workspace = join(root, 'notes');
mkdirSync(workspace);
writeFileSync(join(workspace, 'a.md'), '# A\n');
const app = await startVelsor({ root, dialogs: Array(10).fill(workspace) });
const view = await openPage(app);
const { page } = view;
const cdp = await view.context.newCDPSession(page);
await cdp.send('Performance.enable');
const mainThreadSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
const nextPaint = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())))));
const panel = page.locator('[data-testid=assistant-panel]');

async function openWorkspaceAndPanel() {
  await page.getByText('Open Folder', { exact: true }).click();
  await page.locator('.file-tree-row[data-path="a.md"]').waitFor();
  await page.getByRole('button', { name: 'AI Assistant' }).first().click();
}

try {
  await app.call('ai_save_config', {
    config: { api_url: `http://127.0.0.1:${fake.port}/v1`, api_key: 'sk-bench', model: 'bench-model', temperature: 0.7, max_tokens: 4096, system_prompt: '', base_prompt: '', search_api_key: '', search_provider: 'duckduckgo', provider_keys: {} },
  });
  await page.reload();
  await openWorkspaceAndPanel();
  await panel.getByText('bench-model ▾').waitFor();

  // 1. The streamed reply.
  await panel.locator('textarea').fill('write a long answer');
  const cpuBefore = await mainThreadSeconds();
  const sentAt = await page.evaluate(() => performance.now());
  await panel.locator('textarea').press('Enter');
  await page.waitForFunction(
    (length) => {
      const bubbles = document.querySelectorAll('.ai-bubble[data-role=assistant]');
      return bubbles.length > 0 && bubbles[bubbles.length - 1].textContent.length >= length && !document.querySelector('.ai-stop');
    },
    reply.trimEnd().length,
    { timeout: 120000, polling: 50 },
  );
  const paintedAt = await nextPaint();
  const cpu = (await mainThreadSeconds()) - cpuBefore;
  const shown = await page.evaluate(() => [...document.querySelectorAll('.ai-bubble[data-role=assistant]')].at(-1).textContent);
  if (shown !== reply) throw new Error(`the bubble does not hold the reply (${shown.length} of ${reply.length} characters)`);
  console.log(`streamed reply: ${deltas} deltas, ${(reply.length / 1024).toFixed(1)} KB`);
  console.log(`  send to last paint:      ${(paintedAt - sentAt).toFixed(0)} ms`);
  console.log(`  main-thread time:        ${(cpu * 1000).toFixed(0)} ms in all, ${((cpu * 1000) / deltas).toFixed(2)} ms per delta (target <= 4)`);

  // 2. A saved chat of 100 messages with large tool results, opened from the history.
  const messages = longChatMessages();
  await page.evaluate(
    (saved) => localStorage.setItem('velsor-ai-sessions', JSON.stringify([saved])),
    { id: 'bench', title: 'a long saved chat', timestamp: Date.now(), messages },
  );
  // Each opening starts from a fresh page with an empty chat; the best and the median of five.
  const openings = [];
  for (let run = 0; run < 5; run++) {
    await page.evaluate(() => localStorage.setItem('velsor-ai-history', '[]'));
    await page.reload();
    await openWorkspaceAndPanel();
    await panel.getByRole('button', { name: 'Chat History' }).click();
    const row = page.locator('.ai-history-row').filter({ hasText: 'a long saved chat' });
    await row.waitFor();
    await nextPaint();
    const cpuBefore = await mainThreadSeconds();
    // Measured inside the page: from the click to the first frame that has every row.
    const ms = await row.evaluate(
      (element) =>
        new Promise((done) => {
          const at = performance.now();
          element.click();
          const check = () =>
            document.querySelectorAll('[data-testid=ai-messages] > [data-role]').length === 100 ? done(performance.now() - at) : requestAnimationFrame(check);
          requestAnimationFrame(check);
        }),
    );
    await nextPaint();
    openings.push({ ms, cpu: ((await mainThreadSeconds()) - cpuBefore) * 1000 });
  }
  openings.sort((a, b) => a.ms - b.ms);
  const resultKb = (TOOL_RESULT.length * TOOL_RESULT_REPEAT) / 1024;
  console.log(`saved chat: 100 messages, 25 tool results of ${resultKb.toFixed(0)} KB each, opened 5 times`);
  console.log(`  click to first frame:    best ${openings[0].ms.toFixed(0)} ms, median ${openings[2].ms.toFixed(0)} ms (target <= 100)`);
  console.log(`  main-thread time:        median ${openings[2].cpu.toFixed(0)} ms (to the frame after)`);
  if (view.problems.length) console.log('page errors:', view.problems);
} finally {
  await view.close();
  await app.stop();
  await fake.close?.();
  rmSync(root, { recursive: true, force: true });
}
