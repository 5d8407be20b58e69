// Editing as a user does it, against the real program in serve mode: another
// program's edits are never written over, undo and redo after typing, toolbar
// edits and the Edit menu, a tree that keeps its open folders and shows what
// appears inside them, and files whose line endings the editor does not hold
// ("\r\n", a lone "\r", a mix) written back with their own.

import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let workspace, app, view, page;

const row = (path) => page.locator(`.file-tree-row[data-path="${path}"]`);
const editor = () => page.locator('.cm-content').first();
// The editor's lines as it draws them (a small document is drawn whole).
const editorText = () => page.evaluate(() => [...document.querySelectorAll('.cm-content .cm-line')].map((line) => line.textContent).join('\n'));

// Files by their endings: each gets "!" and a new line "new" typed after its
// first line; the new line takes the file's dominant ending.
const ENDINGS = [
  { name: 'lf.md', file: '# Title\n\nbody\n', typed: '# Title!\nnew\n\nbody\n' },
  { name: 'crlf.md', file: '# Title\r\n\r\nbody\r\n', typed: '# Title!\r\nnew\r\n\r\nbody\r\n' },
  { name: 'cr.md', file: '# Title\r\rbody\r', typed: '# Title!\rnew\r\rbody\r' },
  { name: 'mixed.md', file: '# Title\r\n\nlone\rbody\r\nlast', typed: '# Title!\r\nnew\r\n\nlone\rbody\r\nlast' },
];

const unsaved = async () => (await page.locator('[data-testid=toolbar-filename]').textContent()).endsWith('*');

async function edit(path) {
  await openTreeFile(page, path);
  await page.keyboard.press('Control+e');
  await editor().waitFor();
  await editor().press('Control+End');
}

before(async () => {
  workspace = mkdtempSync(join(tmpdir(), 'velsor-editing-'));
  mkdirSync(join(workspace, 'docs'));
  writeFileSync(join(workspace, 'docs', 'log.md'), '# Log\n\nfirst entry\n');
  writeFileSync(join(workspace, 'notes.md'), 'plain words');
  writeFileSync(join(workspace, 'top.md'), '# Top\n');
  for (const { name, file } of ENDINGS) writeFileSync(join(workspace, name), file);
  writeFileSync(join(workspace, 'oldmac.md'), 'x\ry\rz\n');
  writeFileSync(join(workspace, 'once.md'), '# Once\n');
  app = await startVelsor({ dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  // The folder is watched from 1 s after it became the workspace.
  const watched = page.waitForResponse((response) => response.url().includes('/ipc/watch_directory'));
  await page.getByText('Open Folder', { exact: true }).click();
  await row('docs').waitFor();
  await row('docs').click();
  await row('docs/log.md').waitFor();
  await watched;
});

after(async () => {
  await view?.close();
  await app?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

describe('editing', () => {
  test('an outside append to an open subfolder document survives the next auto-save', async () => {
    const file = join(workspace, 'docs', 'log.md');
    await edit('docs/log.md');
    await editor().pressSequentially('mine');
    appendFileSync(file, 'appended by another program\n');
    await page.getByText('File Modified Externally').waitFor();
    await sleep(3500); // the auto-save is due meanwhile
    assert.equal(readFileSync(file, 'utf8'), '# Log\n\nfirst entry\nappended by another program\n');
    // The held text is kept as a snapshot.
    const snapshots = await app.call('list_snapshots', { filePath: file });
    const newest = await app.call('get_snapshot_content', { filePath: file, snapshotId: snapshots[0].id });
    assert.equal(newest, '# Log\n\nfirst entry\nmine');
    await page.getByText('Load External Version', { exact: true }).click();
    await waitFor(async () => (await editorText()) === '# Log\n\nfirst entry\nappended by another program\n', 'the outside text in the editor');
    await sleep(3500);
    assert.equal(readFileSync(file, 'utf8'), '# Log\n\nfirst entry\nappended by another program\n');
    await page.keyboard.press('Escape');
  });

  test('undo and redo after typing, after a toolbar edit, and from the Edit menu', async () => {
    await edit('notes.md');
    await editor().pressSequentially(' typed');
    assert.equal(await editorText(), 'plain words typed');
    await page.keyboard.press('Control+z');
    assert.equal(await editorText(), 'plain words');
    await page.keyboard.press('Control+Shift+z');
    assert.equal(await editorText(), 'plain words typed');

    // Select "words" and make it bold from the toolbar: one step to undo.
    await editor().press('Control+Home');
    for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowRight');
    for (let i = 0; i < 5; i++) await page.keyboard.press('Shift+ArrowRight');
    await page.getByRole('button', { name: 'Bold' }).click();
    assert.equal(await editorText(), 'plain **words** typed');
    await page.keyboard.press('Control+z');
    assert.equal(await editorText(), 'plain words typed');

    // Pairing is a step of its own, and the menu's items act on the editor.
    await editor().press('Control+End');
    await page.keyboard.press('(');
    assert.equal(await editorText(), 'plain words typed()');
    await app.menu('undo');
    await waitFor(async () => (await editorText()) === 'plain words typed', 'the menu undo');
    await app.menu('redo');
    await waitFor(async () => (await editorText()) === 'plain words typed()', 'the menu redo');
    await page.keyboard.press('Control+s');
    await waitFor(() => readFileSync(join(workspace, 'notes.md'), 'utf8') === 'plain words typed()', 'the save');
    await page.keyboard.press('Escape');
  });

  test('a file created in an expanded folder appears, and a top-level change keeps the folder open', async () => {
    writeFileSync(join(workspace, 'docs', 'fresh.md'), 'new\n');
    await row('docs/fresh.md').waitFor();
    writeFileSync(join(workspace, 'another.md'), 'x\n');
    await row('another.md').waitFor();
    assert.equal(await row('docs/log.md').count(), 1, 'docs stays expanded');
    await row('top.md').click({ button: 'right' });
    await page.locator('[data-testid=tree-context-menu]').getByText('Rename', { exact: true }).click();
    await page.locator('.rename-input').fill('renamed.md');
    await page.locator('.rename-input').press('Enter');
    await row('renamed.md').waitFor();
    assert.equal(await row('docs/fresh.md').count(), 1, 'docs stays expanded after a rename');
    assert.deepEqual(view.problems, []);
  });
});

// Each case: the keys typed into an empty document (a string is typed, an
// array holds lines ended by Enter), and the file Ctrl+S writes. The editor's
// partners for brackets and quotes never put in a character nobody typed.
const TYPED = [
  { name: 'prose.md', keys: ["It isn't it?", 'Range [1, 2) is half-open.', 'Price is 5$ (approx.'], file: "It isn't it?\nRange [1, 2) is half-open.\nPrice is 5$ (approx.\n" },
  { name: 'closed.md', keys: 'Call f(x), see [a](b) and "hi" or `c`.', file: 'Call f(x), see [a](b) and "hi" or `c`.' },
  { name: 'block.md', keys: ['a {', '}'], file: 'a {\n}\n' },
  { name: 'quotes.md', keys: ["the users' 5\" disks, 'quoted'"], file: "the users' 5\" disks, 'quoted'\n" },
];

describe('typed text', () => {
  for (const { name, keys, file } of TYPED) {
    test(`${name}: the file holds exactly what was typed`, async () => {
      const path = join(workspace, name);
      writeFileSync(path, '');
      await row(name).waitFor();
      await edit(name);
      for (const line of Array.isArray(keys) ? keys : [keys]) {
        await page.keyboard.type(line);
        if (Array.isArray(keys)) await page.keyboard.press('Enter');
      }
      await page.keyboard.press('Control+s');
      await waitFor(() => readFileSync(path, 'utf8') !== '', 'the save');
      assert.equal(readFileSync(path, 'utf8'), file);
      await page.keyboard.press('Escape');
    });
  }

  test('Backspace takes back an opener with the partner it brought, not a pair the user typed', async () => {
    const path = join(workspace, 'back.md');
    writeFileSync(path, '');
    await row('back.md').waitFor();
    await edit('back.md');
    await page.keyboard.type('x (');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('[]');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Control+s');
    await waitFor(() => readFileSync(path, 'utf8') !== '', 'the save');
    assert.equal(readFileSync(path, 'utf8'), 'x ]');
    await page.keyboard.press('Escape');
  });
});

describe('line endings', () => {
  for (const { name, file, typed } of ENDINGS) {
    test(`${name}: what was typed is written in the file's own endings`, async () => {
      const path = join(workspace, name);
      await openTreeFile(page, name);
      await page.keyboard.press('Control+e');
      await editor().waitFor();
      await editor().press('Control+Home');
      await page.keyboard.press('End');
      await page.keyboard.type('!');
      await page.keyboard.press('Enter');
      await page.keyboard.type('new');
      await waitFor(async () => readFileSync(path, 'latin1') !== file && !(await unsaved()), 'the auto-save');
      assert.equal(readFileSync(path, 'latin1'), typed);
      // The split view renders the text in the file's endings.
      await page.keyboard.press('Control+e');
      await page.locator('h1', { hasText: 'Title!' }).waitFor();
      assert.equal(await page.getByText('File Modified Externally').count(), 0);
      await page.keyboard.press('Control+e');
    });
  }

  test('old-Mac breaks: a line emptied between a CR and an LF reads back with every break the editor shows', async () => {
    const path = join(workspace, 'oldmac.md');
    await edit('oldmac.md');
    // The caret is on the empty last line: up to "z", select it and delete it.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Home');
    await page.keyboard.press('Shift+End');
    await page.keyboard.press('Delete');
    await waitFor(async () => readFileSync(path, 'latin1') !== 'x\ry\rz\n' && !(await unsaved()), 'the auto-save');
    assert.equal(readFileSync(path, 'latin1'), 'x\ry\r\n\n');
    assert.equal(await editorText(), 'x\ny\n\n');
    // Read again from disk, the file shows the same lines.
    await openTreeFile(page, 'notes.md');
    await edit('oldmac.md');
    assert.equal(await editorText(), 'x\ny\n\n');
  });

  test('Ctrl+S writes the file once: the auto-save pending since the typing writes nothing more', async () => {
    const path = join(workspace, 'once.md');
    await edit('once.md');
    await page.keyboard.type('!');
    await page.keyboard.press('Control+s');
    await waitFor(() => readFileSync(path, 'utf8') === '# Once\n!', 'the save');
    // Every write replaces the file by a rename: a second one brings a new inode.
    const saved = statSync(path);
    await sleep(4000); // the auto-save of the typing is due meanwhile
    const after = statSync(path);
    assert.deepEqual([after.ino, after.mtimeMs], [saved.ino, saved.mtimeMs]);
  });

  test('typing then undoing writes nothing: bytes and time of the file stay', async () => {
    const path = join(workspace, 'mixed.md');
    await openTreeFile(page, 'notes.md');
    writeFileSync(path, ENDINGS[3].file);
    const before = statSync(path).mtimeMs;
    await edit('mixed.md');
    await page.keyboard.type('x');
    await waitFor(unsaved, 'the unsaved marker');
    await page.keyboard.press('Control+z');
    await waitFor(async () => !(await unsaved()), 'the marker gone with the undo');
    await sleep(3500); // the auto-save would be due meanwhile
    assert.equal(readFileSync(path, 'latin1'), ENDINGS[3].file);
    assert.equal(statSync(path).mtimeMs, before);
  });
});
