// The document workspace against the real program in serve mode: opening a
// folder through the dialog, the tree, rendering, auto-save and snapshots,
// outside changes, the binary viewers, the theme across a reload, the close
// flush, and every shortcut and menu action of the layout.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Document, Packer, Paragraph, TextRun } from 'docx';
import * as XLSX from '@e965/xlsx';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';

const README = '# Notes\n\nSome text.\n\n```js\nconst answer = 42;\nfunction hello() { return answer; }\n```\n';

/** A one-page PDF with the text "Hello PDF", offsets computed. */
function minimalPdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = 'BT /F1 24 Tf 40 100 Td (Hello PDF) Tj ET';
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(out.length);
    out += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

async function makeWorkspace() {
  const dir = mkdtempSync(join(tmpdir(), 'velsor-ws-'));
  mkdirSync(join(dir, 'docs', 'deeper'), { recursive: true });
  writeFileSync(join(dir, 'readme.md'), README);
  writeFileSync(join(dir, 'docs', 'guide.md'), '# Guide\n\nbanana banana\n');
  writeFileSync(join(dir, 'docs', 'deeper', 'inner.txt'), 'inner\n');
  writeFileSync(join(dir, 'script.py'), 'print("hi")\n');
  writeFileSync(join(dir, 'paper.pdf'), minimalPdf());
  const doc = new Document({ sections: [{ children: [new Paragraph({ children: [new TextRun('Hello from Word')] })] }] });
  writeFileSync(join(dir, 'letter.docx'), await Packer.toBuffer(doc));
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['Name', 'Qty'], ['apples', 3]]), 'Fruit');
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['x']]), 'Other');
  writeFileSync(join(dir, 'table.xlsx'), XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }));
  return dir;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let workspace;
let app;
let view;
let page;

const row = (path) => page.locator(`.file-tree-row[data-path="${path}"]`);
const toast = (text) => page.locator('[role=status]').getByText(text, { exact: true }).last();
const modeButton = () => page.locator('[data-testid=toolbar-mode]');

const openFile = (path) => openTreeFile(page, path);

/** Sends a menu action until the page has connected its event stream and reacts. */
async function menuUntil(id, check, what) {
  await waitFor(async () => {
    if (await check()) return true;
    await app.menu(id);
    await sleep(400);
    return check();
  }, what);
}

before(async () => {
  workspace = await makeWorkspace();
  app = await startVelsor({ dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  await page.getByText('Open Folder', { exact: true }).waitFor();
});

after(async () => {
  await view?.close();
  await app?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

describe('document workspace', () => {
  test('opens a folder through the dialog and expands the tree lazily', async () => {
    await page.getByText('Open Folder', { exact: true }).click();
    await row('readme.md').waitFor();
    assert.match(app.stderr(), /dialog: open/);
    await row('docs').click();
    await row('docs/guide.md').waitFor();
    await row('docs').click();
    assert.equal(await row('docs/guide.md').count(), 0);
    await row('docs').click();
    await row('docs/deeper').waitFor();
  });

  test('renders Markdown with highlighted code', async () => {
    await openFile('readme.md');
    await page.locator('.md-body pre.hljs .hljs-keyword').first().waitFor();
    assert.equal(await page.locator('.md-body h1').textContent(), 'Notes');
  });

  test('an edit is written once by the auto-save and adds one snapshot', async () => {
    const filePath = `${workspace}/readme.md`;
    const before = (await app.call('list_snapshots', { filePath })).length;
    await page.keyboard.press('Control+e');
    const editor = page.locator('.cm-content').first();
    await editor.waitFor();
    await editor.press('Control+End');
    await editor.pressSequentially(' more', { delay: 50 });
    await sleep(1500);
    assert.equal(readFileSync(filePath, 'utf8'), README, 'nothing is written while typing goes on');
    await waitFor(() => readFileSync(filePath, 'utf8') !== README, 'the auto-save');
    const written = readFileSync(filePath, 'utf8');
    assert.ok(written.endsWith(' more') || written.includes(' more'));
    const after = await waitFor(async () => {
      const snapshots = await app.call('list_snapshots', { filePath });
      return snapshots.length > before && snapshots;
    }, 'the snapshot of the save');
    assert.equal(after.length, before + 1);
    // The program's own write never comes back as an outside change.
    await sleep(1500);
    assert.equal(await page.getByText('File Modified Externally').count(), 0);
    await page.keyboard.press('Escape');
    await page.locator('.md-body').waitFor();
  });

  test('an outside change reloads a clean document and asks for a dirty one', async () => {
    const filePath = `${workspace}/readme.md`;
    writeFileSync(filePath, '# Changed outside\n');
    await page.locator('.md-body h1', { hasText: 'Changed outside' }).waitFor();
    await page.keyboard.press('Control+e');
    const editor = page.locator('.cm-content').first();
    await editor.press('Control+End');
    await editor.pressSequentially('mine');
    writeFileSync(filePath, '# Second outside change\n');
    await page.getByText('File Modified Externally').waitFor();
    await page.getByText('Load External Version', { exact: true }).click();
    await sleep(3500);
    assert.equal(readFileSync(filePath, 'utf8'), '# Second outside change\n');
    await page.keyboard.press('Escape');
  });

  test('a close request writes the last typing at once', async () => {
    const filePath = `${workspace}/docs/guide.md`;
    await openFile('docs/guide.md');
    await page.keyboard.press('Control+e');
    const editor = page.locator('.cm-content').first();
    await editor.press('Control+End');
    await editor.pressSequentially('last');
    const flushed = await page.evaluate(() => window.__VELSOR_BEFORE_CLOSE__?.());
    assert.equal(flushed, true);
    assert.match(readFileSync(filePath, 'utf8'), /last$/);
    await page.keyboard.press('Escape');
  });

  test('opens PDF, DOCX and XLSX files', async () => {
    await openFile('paper.pdf');
    await page.locator('canvas').first().waitFor();
    await page.getByText('1 / 1').waitFor();
    await openFile('letter.docx');
    await page.locator('.docx-preview', { hasText: 'Hello from Word' }).waitFor();
    await openFile('table.xlsx');
    await page.locator('.excel-table', { hasText: 'apples' }).waitFor();
    assert.equal(await page.getByText('Version history not supported for this file type').count(), 1);
  });

  test('keyboard shortcuts', async () => {
    await openFile('readme.md');
    // Ctrl+E cycles preview -> edit -> split -> preview; Escape leaves editing.
    assert.equal(await modeButton().getAttribute('title'), 'Switch to Edit');
    await page.keyboard.press('Control+e');
    assert.equal(await modeButton().getAttribute('title'), 'Switch to Split');
    await page.keyboard.press('Control+e');
    assert.equal(await modeButton().getAttribute('title'), 'Switch to Preview');
    await page.keyboard.press('Escape');
    assert.equal(await modeButton().getAttribute('title'), 'Switch to Edit');
    await page.keyboard.press('Escape');
    assert.equal(await modeButton().getAttribute('title'), 'Switch to Edit');

    // Narrow window: split becomes edit on the next resize and stays there;
    // while the room is narrow the editor's next mode is the reading view.
    await page.keyboard.press('Control+e');
    await page.keyboard.press('Control+e');
    await page.setViewportSize({ width: 650, height: 720 });
    await waitFor(async () => (await modeButton().getAttribute('title')) === 'Switch to Preview' && (await page.locator('.md-body').count()) === 0, 'edit mode on a narrow window');
    await page.setViewportSize({ width: 1100, height: 720 });
    await waitFor(async () => (await modeButton().getAttribute('title')) === 'Switch to Split', 'split offered again in a wide window');
    await sleep(200);
    assert.equal(await page.locator('.md-body').count(), 0, 'the editor stays alone');

    // Ctrl+S saves the typed text.
    const filePath = `${workspace}/readme.md`;
    const editor = page.locator('.cm-content').first();
    await editor.press('Control+End');
    await editor.pressSequentially(' saved');
    await page.keyboard.press('Control+s');
    await toast('Saved').waitFor();
    assert.match(readFileSync(filePath, 'utf8'), / saved$/);
    await page.keyboard.press('Escape');

    // Ctrl+F toggles the find bar, which finds text in the rendered document.
    await page.keyboard.press('Control+f');
    const find = page.locator('[data-testid=find-bar] input');
    await find.waitFor();
    await find.fill('outside');
    await waitFor(async () => (await page.locator('[data-testid=find-count]').textContent()) === '1/1', 'one match');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[data-testid=find-bar]').count(), 0);
    assert.equal(await page.locator('mark[data-find-highlight]').count(), 0);
    await page.keyboard.press('Control+f');
    await find.waitFor();
    await page.keyboard.press('Control+f');
    assert.equal(await page.locator('[data-testid=find-bar]').count(), 0);

    // Ctrl+Shift+E: a PDF export of Markdown (save dialog cancelled), refused for code.
    await page.keyboard.press('Control+Shift+E');
    await waitFor(() => /dialog: save Export PDF/.test(app.stderr()), 'the export save dialog');
    await page.waitForFunction(() => !document.querySelector('[data-testid=loading-overlay]'));
    await openFile('script.py');
    await page.keyboard.press('Control+Shift+E');
    await toast('Export not supported for this file type').waitFor();

    // Ctrl+O opens the native picker.
    const opens = (app.stderr().match(/dialog: open/g) ?? []).length;
    await page.keyboard.press('Control+o');
    await waitFor(() => (app.stderr().match(/dialog: open/g) ?? []).length > opens, 'the open dialog');

    // Ctrl+` does nothing outside developer mode; Ctrl+D switches it on with the terminal shown.
    const column = page.locator('[data-content-column]');
    await page.keyboard.press('Control+Backquote');
    assert.equal(await column.getAttribute('data-terminal-visible'), 'false');
    await page.keyboard.press('Control+d');
    await waitFor(async () => (await column.getAttribute('data-terminal-visible')) === 'true', 'developer mode');
    assert.equal(await page.evaluate(() => localStorage.getItem('velsor-devmode')), 'true');
    await page.keyboard.press('Control+Backquote');
    assert.equal(await column.getAttribute('data-terminal-visible'), 'false');
    await page.keyboard.press('Control+Backquote');
    assert.equal(await column.getAttribute('data-terminal-visible'), 'true');
    await page.keyboard.press('Control+Shift+L');
    await page.getByText('Dev Console', { exact: true }).waitFor();
    await page.keyboard.press('Control+Shift+L');
    await page.getByText('Dev Console', { exact: true }).waitFor({ state: 'hidden' });
    // The shown terminal takes the focus, and Ctrl+D there is the shell's.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Control+d');
    await waitFor(async () => (await column.getAttribute('data-terminal-visible')) === 'false', 'developer mode off');
  });

  test('menu actions', async () => {
    await openFile('readme.md');
    await menuUntil('shortcuts', async () => (await page.getByText('About Velsor').count()) > 0, 'the About dialog');
    assert.equal(await page.getByText('Ctrl+Shift+L', { exact: true }).count(), 1);
    assert.equal(await page.getByText('Toggle terminal', { exact: true }).count(), 1);
    await page.locator('[data-testid=about-dialog]').getByRole('button', { name: 'Close' }).first().click();

    await app.menu('find');
    await page.locator('[data-testid=find-bar]').waitFor();
    await app.menu('find');
    await page.locator('[data-testid=find-bar]').waitFor({ state: 'detached' });

    await app.menu('toggle_edit');
    await waitFor(async () => (await modeButton().getAttribute('title')) === 'Switch to Split', 'edit mode from the menu');
    const editor = page.locator('.cm-content').first();
    await editor.press('Control+End');
    await editor.pressSequentially(' via menu');
    assert.match(await editor.textContent(), / via menu$/);
    await app.menu('save');
    await waitFor(() => / via menu$/.test(readFileSync(`${workspace}/readme.md`, 'utf8')), 'the save from the menu');
    await toast('Saved').waitFor();
    await page.keyboard.press('Escape');

    await app.menu('dev_mode');
    await waitFor(async () => (await page.locator('[data-content-column]').getAttribute('data-terminal-visible')) === 'true', 'dev mode from the menu');
    await app.menu('dev_mode');

    const opens = (app.stderr().match(/dialog: open/g) ?? []).length;
    await app.menu('open');
    await waitFor(() => (app.stderr().match(/dialog: open/g) ?? []).length > opens, 'the open dialog from the menu');

    await app.menu('settings');
    await page.getByText('Dark', { exact: true }).first().waitFor();
  });

  test('the theme survives a reload', async () => {
    await page.getByText('Dark', { exact: true }).first().click();
    await waitFor(async () => (await page.evaluate(() => document.documentElement.getAttribute('data-theme'))) === 'dark', 'the dark theme');
    await page.reload();
    await page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0);
    await waitFor(async () => (await page.evaluate(() => document.documentElement.getAttribute('data-theme'))) === 'dark', 'the dark theme after reload');
    assert.deepEqual(view.problems, []);
  });
});

describe('document workspace edge cases', () => {
  let ws;
  let edge;
  let edgeView;
  let p;
  const edgeRow = (path) => p.locator(`.file-tree-row[data-path="${path}"]`);
  const edgeToast = (text) => p.locator('[role=status]').getByText(text, { exact: true }).last();
  const shownName = () => p.locator('[data-testid=toolbar-filename]').textContent();
  /** The folder the program last answered it watches. */
  let lastWatched = '';

  before(async () => {
    ws = mkdtempSync(join(tmpdir(), 'velsor-ws-edge-'));
    mkdirSync(join(ws, 'v1.2'));
    writeFileSync(join(ws, 'v1.2', 'inside.md'), '# Inside\n');
    writeFileSync(join(ws, 'LICENSE'), 'Permission is hereby granted\n');
    writeFileSync(join(ws, 'draft.md'), '# Draft\n\nfirst\n');
    writeFileSync(join(ws, 'big.txt'), 'x'.repeat(6_000_000));
    writeFileSync(join(ws, 'long.md'), Array.from({ length: 300 }, (_, i) => `Paragraph ${i}\n`).join('\n'));
    // A Latin-1 "café.md" reads as "caf\uFFFD.md", the real name of its neighbour.
    mkdirSync(join(ws, 'names'));
    writeFileSync(Buffer.concat([Buffer.from(join(ws, 'names', 'caf')), Buffer.from([0xe9]), Buffer.from('.md')]), '# Latin\n');
    writeFileSync(join(ws, 'names', 'caf\uFFFD.md'), '# Real\n');
    // Dialog answers in order: the folder, then "no" and "yes" to the large-file question.
    edge = await startVelsor({ dialogs: [ws, false, true] });
    writeFileSync(
      join(ws, 'page.html'),
      `<html><body><p>A page that tries to reach the program's commands from its frame.</p><script>
        fetch(${JSON.stringify(edge.origin)} + '/ipc/write_file', { method: 'POST', credentials: 'include',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ path: ${JSON.stringify(join(ws, 'pwned.txt'))}, contents: [111, 104] }) }).catch(() => {});
      </script></body></html>`,
    );
    edgeView = await openPage(edge);
    p = edgeView.page;
    p.on('response', (response) => {
      if (response.url().includes('/ipc/watch_directory')) lastWatched = response.request().postDataJSON().path;
    });
    await p.getByText('Open Folder', { exact: true }).click();
    await edgeRow('draft.md').waitFor();
  });

  after(async () => {
    await edgeView?.close();
    await edge?.stop();
    if (ws) rmSync(ws, { recursive: true, force: true });
  });

  test('the large-file question: declining keeps the document, accepting opens', async () => {
    await edgeRow('draft.md').click();
    await waitFor(async () => (await shownName()) === 'draft.md', 'draft open');
    await edgeRow('big.txt').click();
    await waitFor(() => /dialog: confirm/.test(edge.stderr()), 'the large-file question');
    await p.waitForFunction(() => !document.querySelector('[data-testid=loading-overlay]'));
    assert.equal(await shownName(), 'draft.md');
    await edgeRow('big.txt').click();
    await waitFor(async () => (await shownName()) === 'big.txt', 'big open');
  });

  test('a snapshot shown while editing: saving writes the working text, Back to Latest shows it', async () => {
    await edgeRow('draft.md').click();
    await waitFor(async () => (await shownName()) === 'draft.md', 'draft open');
    await p.keyboard.press('Control+e');
    const editor = p.locator('.cm-content').first();
    await editor.press('Control+End');
    await editor.pressSequentially('second');
    await p.keyboard.press('Control+s');
    await edgeToast('Saved').waitFor();
    await editor.press('Control+End');
    await editor.pressSequentially(' third');
    // Show the oldest snapshot, then save: the file gets the working text.
    const dots = p.locator('nav[aria-label="Version Timeline"] button');
    await waitFor(async () => (await dots.count()) >= 3, 'two snapshots and Current');
    await dots.last().click();
    await p.getByText('Back to Latest', { exact: true }).waitFor();
    assert.equal(await p.locator('.md-body').innerText(), 'Draft\n\nfirst');
    await p.keyboard.press('Control+s');
    await waitFor(() => readFileSync(join(ws, 'draft.md'), 'utf8').endsWith('second third'), 'the working text on disk');
    await p.getByText('Back to Latest', { exact: true }).click();
    assert.match(await p.locator('.md-body').innerText(), /second third$/);
  });

  test('renaming the open document keeps it open and the next save goes to the new name', async () => {
    await edgeRow('draft.md').click({ button: 'right' });
    await p.locator('[data-testid=tree-context-menu]').getByText('Rename', { exact: true }).click();
    const field = p.locator('.rename-input');
    assert.deepEqual(await field.evaluate((input) => [input.selectionStart, input.selectionEnd]), [0, 5]);
    await field.fill('final.md');
    await field.press('Enter');
    await edgeToast('Renamed').waitFor();
    await waitFor(async () => (await shownName()) === 'final.md', 'the new name in the toolbar');
    await p.keyboard.press('Control+e');
    const editor = p.locator('.cm-content').first();
    await editor.press('Control+End');
    await editor.pressSequentially(' renamed');
    await p.keyboard.press('Control+s');
    await waitFor(() => readFileSync(join(ws, 'final.md'), 'utf8').endsWith(' renamed'), 'the save under the new name');
    assert.throws(() => readFileSync(join(ws, 'draft.md')));
    await p.keyboard.press('Escape');
  });

  test('a typed name cannot leave its folder: Rename and New File refuse "/" and ".." and change nothing', async () => {
    const outside = `${basename(ws)}-outside.md`;
    const notOneName = 'A name cannot contain "/" or "\\", or be "." or "..": type the name alone';
    for (const typed of [`../${outside}`, 'v1.2/inside-too.md', '..']) {
      await edgeRow('LICENSE').click({ button: 'right' });
      await p.locator('[data-testid=tree-context-menu]').getByText('Rename', { exact: true }).click();
      await p.locator('.rename-input').fill(typed);
      await p.locator('.rename-input').press('Enter');
      await edgeToast(`Rename failed: ${notOneName}`).waitFor();
    }
    await p.locator('nav.file-tree').click({ button: 'right', position: { x: 100, y: 400 } });
    await p.locator('[data-testid=tree-context-menu]').getByText('New File', { exact: true }).click();
    const name = p.getByPlaceholder('File name');
    await name.fill(`../${outside}`);
    await name.press('Enter');
    await p.locator('[data-testid=new-entry-dialog] [role=alert]').getByText(notOneName).waitFor();
    assert.equal(await name.inputValue(), `../${outside}`);
    await name.press('Escape');
    await p.locator('[data-testid=new-entry-dialog]').waitFor({ state: 'detached' });
    assert.equal(existsSync(join(dirname(ws), outside)), false);
    assert.equal(existsSync(join(ws, 'v1.2', 'inside-too.md')), false);
    assert.equal(readFileSync(join(ws, 'LICENSE'), 'utf8'), 'Permission is hereby granted\n');
  });

  test('file search: a folder with a dot moves the workspace, a file without one opens', async () => {
    await p.getByRole('button', { name: 'Search Files' }).click();
    await p.locator('[data-testid=file-search] input').fill('LICENSE');
    await p.locator('[data-testid=file-search] [role=option]').first().click();
    await waitFor(async () => (await shownName()) === 'LICENSE', 'LICENSE opened as a file');
    await p.getByRole('button', { name: 'Search Files' }).click();
    await p.locator('[data-testid=file-search] input').fill('v1.2');
    await p.locator('[data-testid=file-search] [role=option]', { hasText: 'v1.2' }).first().click();
    await edgeRow('inside.md').waitFor();
    // The breadcrumb shows the open file's folder: LICENSE's, the first workspace.
    await p.locator('.toolbar-breadcrumb').nth(-1).click();
    await edgeRow('page.html').waitFor();
  });

  test("the HTML preview's frame cannot reach the commands", async () => {
    await edgeRow('page.html').click();
    await p.locator('iframe[title="HTML Preview"]').waitFor();
    assert.equal(await p.locator('iframe[title="HTML Preview"]').getAttribute('sandbox'), '');
    // The page is shown, not refused by the policy.
    const frame = p.frameLocator('iframe[title="HTML Preview"]');
    await frame.getByText("A page that tries to reach the program's commands from its frame.").waitFor();
    await sleep(1500);
    assert.throws(() => readFileSync(join(ws, 'pwned.txt')));
  });

  test('new entries from the context menu, and a double-click switches the workspace', async () => {
    await p.locator('nav.file-tree').click({ button: 'right', position: { x: 100, y: 400 } });
    const menu = p.locator('[data-testid=tree-context-menu]');
    assert.equal(await menu.getByText('Rename', { exact: true }).count(), 0);
    await menu.getByText('New File', { exact: true }).click();
    await p.getByPlaceholder('File name').fill('notes');
    await p.getByPlaceholder('File name').press('Enter');
    await edgeToast('Created: notes.md').waitFor();
    await edgeRow('notes.md').waitFor();
    assert.equal(readFileSync(join(ws, 'notes.md'), 'utf8'), '# New Document\n\n');
    await edgeRow('v1.2').dblclick();
    await edgeToast('Workspace switched to v1.2').waitFor();
    await edgeRow('inside.md').waitFor();
    assert.equal(await p.locator('[data-testid=toolbar-filename]').count(), 0);
    await p.locator('.toolbar-breadcrumb').nth(-2).click();
    await edgeRow('page.html').waitFor();
  });

  test('split view scrolls both panes together, and a pasted picture lands beside the document', async () => {
    await edgeRow('long.md').click();
    await waitFor(async () => (await shownName()) === 'long.md', 'long open');
    await p.keyboard.press('Control+e');
    await p.keyboard.press('Control+e');
    const panes = p.locator('[data-content-column] .overflow-y-auto');
    await waitFor(async () => (await panes.count()) === 2, 'two panes');
    await panes.first().evaluate((pane) => (pane.scrollTop = pane.scrollHeight));
    await waitFor(
      () => panes.nth(1).evaluate((pane) => pane.scrollHeight - pane.clientHeight - pane.scrollTop < 2),
      'the preview at its end',
      3000,
    );
    const editor = p.locator('.cm-content').first();
    // The folder is watched from 1 s after the previous test's workspace switch;
    // the pasted picture must land after that to reach the tree.
    await waitFor(() => lastWatched === ws, 'the workspace watched again');
    await editor.press('Control+End');
    await editor.evaluate((area) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array([137, 80, 78, 71])], 'shot', { type: 'image/x-unheard-of' }));
      area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await waitFor(async () => /!\[\]\(paste-\d+\.png\)$/.test(await editor.textContent()), 'the image link');
    const name = /paste-\d+\.png/.exec(await editor.textContent())[0];
    assert.deepEqual([...readFileSync(join(ws, name))], [137, 80, 78, 71]);
    await p.keyboard.press('Escape');
  });

  test('a dropped file opens read-only, without history and without editing', async () => {
    await p.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['# Dropped\n'], 'dropped.md', { type: 'text/markdown' }));
      document.dispatchEvent(new DragEvent('dragenter', { dataTransfer: data, bubbles: true }));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    });
    await edgeToast('Opened: dropped.md (read-only)').waitFor();
    await p.locator('.md-body h1', { hasText: 'Dropped' }).waitFor();
    assert.equal(await p.getByText('Read-only', { exact: true }).count(), 1);
    await p.keyboard.press('Control+e');
    assert.equal(await p.locator('.cm-editor').count(), 0);
    assert.equal(await p.getByText('No version history', { exact: true }).count(), 1);
    assert.deepEqual(edgeView.problems, []);
  });

  test('renaming and trashing inside an expanded folder show in the tree', async () => {
    // The picture pasted above reaches the tree once it is listed; wait for that first.
    await p.locator('.file-tree-row[data-path^="paste-"]').waitFor();
    await edgeRow('v1.2').click();
    await edgeRow('v1.2/inside.md').waitFor();
    await edgeRow('v1.2/inside.md').click({ button: 'right' });
    await p.locator('[data-testid=tree-context-menu]').getByText('Rename', { exact: true }).click();
    await p.locator('.rename-input').fill('moved.md');
    await p.locator('.rename-input').press('Enter');
    await edgeToast('Renamed').waitFor();
    // The folder stays open and shows the entry under its new name.
    await edgeRow('v1.2/moved.md').waitFor();
    assert.equal(await edgeRow('v1.2/inside.md').count(), 0);
    await edgeRow('v1.2/moved.md').click({ button: 'right' });
    await p.locator('[data-testid=tree-context-menu]').getByText('Move to Trash', { exact: true }).click();
    await edgeToast('Moved to Trash').waitFor();
    await edgeRow('v1.2/moved.md').waitFor({ state: 'detached' });
    await edgeRow('v1.2').click();
    await waitFor(async () => (await p.locator('.file-tree-row[data-path^="v1.2/"]').count()) === 0, 'the folder folded');
  });

  test('a name that is not UTF-8 is told apart from the name it reads as, and only that one opens', async () => {
    await edgeRow('names').click();
    const rows = edgeRow('names/caf\uFFFD.md');
    await waitFor(async () => (await rows.count()) === 2, 'both names listed');
    await rows.filter({ has: p.locator('.file-tree-badge') }).click();
    await edgeToast('This name is not valid UTF-8: Velsor cannot open, rename or trash it. Rename it in a file manager or a terminal.').waitFor();
    await rows.filter({ hasNot: p.locator('.file-tree-badge') }).click();
    await p.locator('.md-body h1', { hasText: 'Real' }).waitFor();
  });
});

describe('the welcome screen', () => {
  test('a file dropped before any folder is opened is shown', async () => {
    const welcomeApp = await startVelsor({});
    const welcomeView = await openPage(welcomeApp);
    try {
      const w = welcomeView.page;
      await w.getByText('Open Folder', { exact: true }).waitFor();
      await w.evaluate(() => {
        const data = new DataTransfer();
        data.items.add(new File(['# Dropped first\n'], 'first.md', { type: 'text/markdown' }));
        document.dispatchEvent(new DragEvent('dragenter', { dataTransfer: data, bubbles: true }));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      });
      await w.getByText('Opened: first.md (read-only)', { exact: true }).waitFor();
      await w.locator('.md-body h1', { hasText: 'Dropped first' }).waitFor();
      assert.equal(await w.locator('[data-testid=welcome]').count(), 0);
      assert.equal(await w.locator('[data-testid=toolbar-filename]').textContent(), 'first.md');
    } finally {
      await welcomeView.close();
      await welcomeApp.stop();
    }
  });
});
