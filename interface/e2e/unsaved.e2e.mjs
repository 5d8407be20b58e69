// What the user typed is never left behind, against the real program in serve
// mode: a save that fails is told at once and its text survives a switch to
// another file, and a file read by a guessed charset shows a notice and keeps
// its bytes until the user chooses to save it as UTF-8.

import assert from 'node:assert/strict';
import { linkSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// 日本語のテキスト in Shift_JIS: every byte pair is valid GBK too.
const SHIFT_JIS = Buffer.from([0x93, 0xfa, 0x96, 0x7b, 0x8c, 0xea, 0x82, 0xcc, 0x83, 0x65, 0x83, 0x4c, 0x83, 0x58, 0x83, 0x67, 0x0a]);

// "Grüße\n" in UTF-16LE after its byte-order mark.
const UTF16 = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('Grüße\n', 'utf16le')]);

let workspace, app, view, page;

const editor = () => page.locator('.cm-content').first();
const notice = () => page.locator('[data-testid=encoding-notice]');
const toastHolding = (text) => page.locator('.velsor-toast', { hasText: text }).last();

async function typeAtEnd(path, text) {
  await openTreeFile(page, path);
  await page.keyboard.press('Control+e');
  await editor().waitFor();
  await editor().press('Control+End');
  await editor().pressSequentially(text);
}

async function newestSnapshot(file) {
  const list = await app.call('list_snapshots', { filePath: file });
  return list.length ? app.call('get_snapshot_content', { filePath: file, snapshotId: list[0].id }) : undefined;
}

before(async () => {
  workspace = mkdtempSync(join(tmpdir(), 'velsor-unsaved-'));
  writeFileSync(join(workspace, 'draft.md'), '# Draft\n');
  writeFileSync(join(workspace, 'other.md'), '# Other\n');
  writeFileSync(join(workspace, 'trashed.md'), '# Trashed\n');
  writeFileSync(join(workspace, 'legacy.txt'), Buffer.from('Grüße, café\n', 'latin1'));
  writeFileSync(join(workspace, 'linked.md'), '# Linked\n');
  linkSync(join(workspace, 'linked.md'), join(workspace, 'linked-copy.md'));
  writeFileSync(join(workspace, 'windows.md'), Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('# Windows\r\n\r\nfirst line\r\n')]));
  writeFileSync(join(workspace, 'japanese.txt'), SHIFT_JIS);
  writeFileSync(join(workspace, 'latin.txt'), Buffer.from('Crème brûlée, café\n', 'latin1'));
  writeFileSync(join(workspace, 'utf16.txt'), UTF16);
  app = await startVelsor({ dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  await page.getByText('Open Folder', { exact: true }).click();
  await page.locator('.file-tree-row[data-path="draft.md"]').waitFor();
});

after(async () => {
  await view?.close();
  await app?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

describe('unsaved text', () => {
  test('a document deleted from outside is told as gone, stays unsaved, and Ctrl+S says the same', async () => {
    const file = join(workspace, 'draft.md');
    await typeAtEnd('draft.md', 'words typed before the file went');
    rmSync(file); // another program deletes it
    // Told by the watcher, or by the auto-save that finds the file gone first: both say what happened.
    const gone = page.locator('.velsor-toast', { hasText: /draft\.md is no longer on disk|draft\.md: Save failed: the file is no longer there/ }).last();
    await gone.waitFor({ timeout: 10000 });
    assert.match(await gone.textContent(), /kept in its version history/);
    assert.equal(await page.getByTestId('toolbar-filename').textContent(), 'draft.md *');
    await page.keyboard.press('Control+s');
    const saved = toastHolding('Could not save draft.md');
    await saved.waitFor({ timeout: 10000 });
    assert.match(await saved.textContent(), /the file is no longer there \(deleted or moved away\)\. Your text is kept in its version history/);
    assert.equal(await page.getByTestId('toolbar-filename').textContent(), 'draft.md *');
    await page.keyboard.press('Escape');
    await openTreeFile(page, 'other.md');
    assert.equal(await newestSnapshot(file), '# Draft\nwords typed before the file went');
  });

  test('a document moved to the trash from the tree is told as gone, its text kept', async () => {
    const file = join(workspace, 'trashed.md');
    await typeAtEnd('trashed.md', 'kept words');
    await page.locator('.file-tree-row[data-path="trashed.md"]').click({ button: 'right' });
    await page.locator('[data-testid=tree-context-menu]').getByText('Move to Trash', { exact: true }).click();
    await toastHolding('trashed.md is no longer on disk').waitFor({ timeout: 10000 });
    assert.equal(await page.getByTestId('toolbar-filename').textContent(), 'trashed.md *');
    assert.equal(await newestSnapshot(file), '# Trashed\nkept words');
  });

  test('a note with a second hard link stays one file across a save, told once, its old text kept', async () => {
    const file = join(workspace, 'linked.md');
    await typeAtEnd('linked.md', 'both names');
    await page.keyboard.press('Control+s');
    await toastHolding('has other names (hard links)').waitFor({ timeout: 10000 });
    assert.equal(readFileSync(join(workspace, 'linked-copy.md'), 'utf8'), '# Linked\nboth names');
    assert.equal(statSync(file).nlink, 2);
    const history = await app.call('list_snapshots', { filePath: file });
    const texts = await Promise.all(history.map((s) => app.call('get_snapshot_content', { filePath: file, snapshotId: s.id })));
    assert.ok(texts.includes('# Linked\n'), JSON.stringify(texts));
  });

  test('a UTF-8 file with a byte-order mark and CRLF keeps both across an edit', async () => {
    const file = join(workspace, 'windows.md');
    await typeAtEnd('windows.md', 'typed');
    await page.keyboard.press('Control+s');
    await waitFor(() => readFileSync(file).includes('typed'), 'the save');
    assert.deepEqual(readFileSync(file), Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('# Windows\r\n\r\nfirst line\r\ntyped')]));
  });

  test('a file read by a guessed charset shows a notice, and no save replaces its bytes until the user says so', async () => {
    await openTreeFile(page, 'latin.txt');
    await page.getByText('Crème brûlée, café').waitFor();
    assert.match(await notice().textContent(), /read as ISO-8859-1 \(Latin-1\)/);

    const file = join(workspace, 'japanese.txt');
    await typeAtEnd('japanese.txt', 'です');
    assert.match(await notice().textContent(), /read as Shift_JIS/);
    await sleep(4000); // the auto-save is due meanwhile
    assert.deepEqual(readFileSync(file), SHIFT_JIS);
    await waitFor(async () => (await newestSnapshot(file)) === '日本語のテキスト\nです', 'the typed text in a snapshot');

    await notice().getByRole('button', { name: 'Save as UTF-8' }).click();
    await waitFor(() => readFileSync(file, 'utf8') === '日本語のテキスト\nです', 'the file saved as UTF-8');
    await notice().waitFor({ state: 'detached' });
  });

  test('a UTF-16 file that its byte-order mark names keeps its bytes until the user says UTF-8', async () => {
    const file = join(workspace, 'utf16.txt');
    await typeAtEnd('utf16.txt', 'x');
    assert.match(await notice().textContent(), /in UTF-16LE, as its byte-order mark says/);
    // The auto-save's turn has come once the typed text is in the history.
    await waitFor(async () => (await newestSnapshot(file)) === 'Grüße\nx', 'the typed text in a snapshot');
    assert.deepEqual(readFileSync(file), UTF16);
    await notice().getByRole('button', { name: 'Save as UTF-8' }).click();
    await waitFor(() => readFileSync(file, 'utf8') === 'Grüße\nx', 'the file saved as UTF-8');
  });

  test('typing into a legacy-charset file whose history cannot be written warns at the first auto-save', async () => {
    const history = join(app.dataDir, 'snapshots');
    renameSync(history, `${history}.away`);
    writeFileSync(history, 'a file where the history folder should be');
    try {
      await typeAtEnd('legacy.txt', ' typed');
      await toastHolding('legacy.txt is not written until you choose to save it as UTF-8').waitFor({ timeout: 15000 });
      assert.deepEqual(readFileSync(join(workspace, 'legacy.txt')), Buffer.from('Grüße, café\n', 'latin1'));
    } finally {
      rmSync(history);
      renameSync(`${history}.away`, history);
    }
  });
});
