// Files the program will not open say why, at once, on every way a file is
// opened: the tree, a file given at start, a link in a document, a dropped
// file and the assistant's open_file. A file over the read limit is refused
// before any question; a small file that would expand without bound (a zip
// bomb, a sheet declaring a billion rows) is refused, or clamped, in the viewer.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { READ_LIMIT, writeLongSheet, writeRefusedFiles } from './fixtures/expanding.mjs';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';

const TOO_LARGE = 'File too large (over 10MB)';
const UNPACKS = 'File too large to open: it unpacks to over 64MB';
const NESTED = 'File cannot be opened: its content is nested over 256 levels deep';

describe('a refusal names its cause', () => {
  let root;
  let ws;
  let app;
  let view;
  let page;
  const toast = (text) => page.locator('[role=status]').getByText(text, { exact: true }).last();
  const shownName = () => page.locator('[data-testid=toolbar-filename]').textContent();

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-refusals-'));
    ws = join(root, 'home', 'docs');
    mkdirSync(ws, { recursive: true });
    writeRefusedFiles(ws);
    writeLongSheet(ws);
    writeFileSync(join(ws, 'start.md'), '# Start\n');
    app = await startVelsor({ root, dialogs: [ws] });
    view = await openPage(app);
    page = view.page;
    await page.getByText('Open Folder', { exact: true }).click();
    await openTreeFile(page, 'start.md');
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  for (const [name, reason] of [
    ['over.md', TOO_LARGE],
    ['bomb.docx', UNPACKS],
    ['tiny-paragraphs.docx', UNPACKS],
    ['deep.docx', NESTED],
    ['strings.xlsx', UNPACKS],
  ]) {
    test(`from the tree, ${name} is refused with "${reason}", asking nothing, and the open document stays`, async () => {
      await openTreeFile(page, 'start.md');
      const asked = (app.stderr().match(/dialog: confirm/g) ?? []).length;
      await page.locator(`.file-tree-row[data-path="${name}"]`).click();
      await toast(reason).waitFor();
      await page.waitForFunction(() => !document.querySelector('[data-testid=loading-overlay]'));
      assert.equal(await shownName(), 'start.md');
      assert.equal((app.stderr().match(/dialog: confirm/g) ?? []).length, asked, 'no question was asked');
      assert.equal(await page.getByText('Cannot open file, check the path').count(), 0);
    });
  }

  test('a sheet whose range runs far past its one cell opens at once with that cell', async () => {
    for (const [name, text] of [['range.xlsx', 'only cell'], ['whole-sheet.xlsx', 'first']]) {
      await openTreeFile(page, name);
      await page.locator('.excel-table td', { hasText: text }).waitFor();
      assert.equal(await page.locator('.excel-table tbody tr:not(.excel-spacer)').count(), 1);
    }
  });

  test('a sheet of 100,000 rows shows its first rows at once, draws only the rows in view, and scrolls to its last', async () => {
    await openTreeFile(page, 'long.xlsx');
    await page.locator('.excel-table td:not(.excel-row-num)', { hasText: /^35$/ }).waitFor();
    assert.ok((await page.locator('.excel-table td').count()) < 1000, 'only the rows in view are drawn');
    await page.locator('.excel-scroll').evaluate((box) => (box.scrollTop = box.scrollHeight));
    await page.locator('.excel-table td.excel-row-num', { hasText: /^100000$/ }).waitFor();
    assert.ok(await page.locator('.excel-table td', { hasText: /^599999$/ }).count() === 1, 'the last cell');
  });

  test("a link in a document to a file over the limit says so", async () => {
    await openTreeFile(page, 'links.md');
    await page.locator('.md-body a', { hasText: 'the large one' }).click();
    await toast(TOO_LARGE).waitFor();
    await page.locator('.md-body a', { hasText: 'the bomb' }).click();
    await toast(UNPACKS).waitFor();
    assert.equal(await shownName(), 'links.md');
  });

  test('a dropped file over the limit, or a dropped bomb, is refused with its reason', async () => {
    await page.evaluate((limit) => {
      const data = new DataTransfer();
      data.items.add(new File(['x'.repeat(limit + 1)], 'dropped.md', { type: 'text/markdown' }));
      document.dispatchEvent(new DragEvent('dragenter', { dataTransfer: data, bubbles: true }));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, READ_LIMIT);
    await toast(TOO_LARGE).waitFor();
    await page.evaluate((bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'dropped.docx'));
      document.dispatchEvent(new DragEvent('dragenter', { dataTransfer: data, bubbles: true }));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, [...readFileSync(join(ws, 'bomb.docx'))]);
    await toast(UNPACKS).waitFor();
    assert.equal(await shownName(), 'links.md');
  });
});

describe('a file given at start that the program will not open', () => {
  let root;
  let app;
  let view;

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('says why at once and asks nothing', async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-refusals-start-'));
    const ws = join(root, 'home', 'docs');
    mkdirSync(ws, { recursive: true });
    writeRefusedFiles(ws);
    app = await startVelsor({ root, args: [join(ws, 'over.md')] });
    view = await openPage(app);
    await view.page.locator('[role=status]').getByText(TOO_LARGE, { exact: true }).waitFor();
    assert.doesNotMatch(app.stderr(), /dialog: confirm/);
    assert.equal(await view.page.getByText('Cannot open file, check the path').count(), 0);
  });
});

describe("the assistant's open_file of a bomb", () => {
  let root;
  let ws;
  let app;
  let view;
  let fake;
  const streams = [];
  const event = (delta, finish = null) => `data: ${JSON.stringify({ choices: [{ delta, finish_reason: finish }] })}\n\n`;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-refusals-ai-'));
    ws = join(root, 'notes');
    mkdirSync(ws);
    writeRefusedFiles(ws);
    fake = await startFake({
      respond: (request) => {
        let body = {};
        try {
          body = JSON.parse(request.body);
        } catch {}
        if (body.stream) return streams.shift() ?? { status: 200, headers: { 'Content-Type': 'text/event-stream' }, body: `${event({ content: 'done' })}${event({}, 'stop')}data: [DONE]\n\n` };
        return { status: 200, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ choices: [{ message: { role: 'assistant', content: 'Hello' } }] }) };
      },
    });
    app = await startVelsor({ root, dialogs: [ws] });
    view = await openPage(app);
    await view.page.getByText('Open Folder', { exact: true }).click();
    await view.page.locator('.file-tree-row[data-path="links.md"]').waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    await fake?.close?.();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('is refused in the window with the reason, as the tree refuses it', async () => {
    const { page } = view;
    const panel = page.locator('[data-testid=assistant-panel]');
    await page.getByRole('button', { name: 'AI Assistant' }).first().click();
    await panel.getByText('Configure AI Model', { exact: true }).click();
    const dialog = page.locator('[data-testid=ai-config-dialog]');
    await dialog.getByPlaceholder('https://api.example.com/v1').fill(`http://127.0.0.1:${fake.port}/v1/`);
    await dialog.getByPlaceholder('sk-...').fill('sk-e2e');
    await dialog.getByPlaceholder('gpt-4o').fill('fake-model');
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    for (const [name, reason] of [['bomb.docx', UNPACKS], ['over.md', TOO_LARGE]]) {
      streams.push({
        status: 200,
        headers: { 'Content-Type': 'text/event-stream' },
        body: `${event({ content: 'Opening.' })}${event({ tool_calls: [{ index: 0, id: `call-${name}`, type: 'function', function: { name: 'open_file', arguments: JSON.stringify({ path: name }) } }] }, 'tool_calls')}data: [DONE]\n\n`,
      });
      await panel.locator('textarea').fill(`open ${name}`);
      await panel.locator('textarea').press('Enter');
      await page.locator('[role=status]').getByText(reason, { exact: true }).last().waitFor();
      await waitFor(async () => (await panel.getByRole('button', { name: 'Send Message' }).count()) > 0, 'the reply to end');
    }
    assert.doesNotMatch(app.stderr(), /dialog: confirm/);
  });
});
