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
import { strToU8, zipSync } from 'fflate';
import { startFake } from '../../tests/support/chat_fake.mjs';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';

const READ_LIMIT = 10_485_760;
const TOO_LARGE = 'File too large (over 10MB)';
const UNPACKS = 'File too large to open: it unpacks to over 64MB';
const NESTED = 'File cannot be opened: its content is nested over 256 levels deep';

const WORD_TYPES = `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`;
const WORD_RELS = `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`;

function wordFile(body) {
  const document = `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`;
  return zipSync({ '[Content_Types].xml': strToU8(WORD_TYPES), '_rels/.rels': strToU8(WORD_RELS), 'word/document.xml': strToU8(document) }, { level: 9 });
}

const SHEET_TYPES = `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>`;

function sheetFile(dimension, rows) {
  const sheet = `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="${dimension}"/><sheetData>${rows}</sheetData></worksheet>`;
  return zipSync(
    {
      '[Content_Types].xml': strToU8(SHEET_TYPES),
      '_rels/.rels': strToU8(`<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>`),
      'xl/workbook.xml': strToU8(`<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>`),
      'xl/_rels/workbook.xml.rels': strToU8(`<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`),
      'xl/worksheets/sheet1.xml': strToU8(sheet),
    },
    { level: 9 },
  );
}

/** The files of the workspace, each with what opening it shows. */
export function writeRefusedFiles(dir) {
  writeFileSync(join(dir, 'over.md'), `# Over\n\n${'x'.repeat(READ_LIMIT - 8)}\n`);
  writeFileSync(join(dir, 'bomb.docx'), wordFile(`<w:p><w:r><w:t>${'a'.repeat(80 * 1024 * 1024)}</w:t></w:r></w:p>`));
  writeFileSync(join(dir, 'tiny-paragraphs.docx'), wordFile('<w:p><w:r><w:t>x</w:t></w:r></w:p>'.repeat(2_200_000)));
  writeFileSync(join(dir, 'deep.docx'), wordFile(`${'<w:sdt>'.repeat(200_000)}${'</w:sdt>'.repeat(200_000)}`));
  writeFileSync(join(dir, 'strings.xlsx'), sheetFile('A1:A40', Array.from({ length: 40 }, (_, r) => `<row r="${r + 1}"><c r="A${r + 1}" t="inlineStr"><is><t>${'s'.repeat(2 * 1024 * 1024)}</t></is></c></row>`).join('')));
  writeFileSync(join(dir, 'range.xlsx'), sheetFile('A1:A1000000000', '<row r="1"><c r="A1" t="inlineStr"><is><t>only cell</t></is></c></row>'));
  writeFileSync(join(dir, 'whole-sheet.xlsx'), sheetFile('A1:XFD1048576', '<row r="1"><c r="A1" t="inlineStr"><is><t>first</t></is></c></row>'));
  writeFileSync(join(dir, 'links.md'), '# Links\n\n[the large one](over.md) and [the bomb](bomb.docx)\n');
}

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
