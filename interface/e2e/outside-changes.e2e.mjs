// Another program changes the document while the user types, against the real
// program in serve mode: neither text is ever lost (a reload is no step of
// the user's undo, every replaced version is in the history), and the
// question about the change never takes a key typed as it appears.

import assert from 'node:assert/strict';
import { appendFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let workspace, app, view, page;

const editorText = () => page.evaluate(() => document.querySelector('.cm-content').cmTile.root.view.state.doc.toString());
const unsaved = async () => (await page.locator('[data-testid=toolbar-filename]').textContent()).endsWith('*');
const question = () => page.getByTestId('external-change-dialog');
const history = async (file) => {
  const list = await app.call('list_snapshots', { filePath: file });
  return Promise.all(list.map(({ id }) => app.call('get_snapshot_content', { filePath: file, snapshotId: id })));
};

async function edit(name, text) {
  writeFileSync(join(workspace, name), text);
  await page.locator(`.file-tree-row[data-path="${name}"]`).waitFor();
  await openTreeFile(page, name);
  await page.keyboard.press('Control+e');
  await page.locator('.cm-content').waitFor();
  await page.locator('.cm-content').press('Control+End');
}

before(async () => {
  workspace = mkdtempSync(join(tmpdir(), 'velsor-outside-'));
  writeFileSync(join(workspace, 'first.md'), '# First\n');
  app = await startVelsor({ dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  const watched = page.waitForResponse((response) => response.url().includes('/ipc/watch_directory'));
  await page.getByText('Open Folder', { exact: true }).click();
  await watched;
});

after(async () => {
  await view?.close();
  await app?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

// [whether the document has unsaved text when the file changes, the key typed
// right after, what that key puts in the text]
const CASES = [
  ['clean', ' ', ' '],
  ['clean', 'Enter', '\n'],
  ['dirty', ' ', ' '],
  ['dirty', 'Enter', '\n'],
  ['dirty', 'x', 'x'],
];

describe('outside changes while typing', () => {
  for (const [state, key, typed] of CASES) {
    test(`${state} document, then ${JSON.stringify(key)}: the key goes into the text and both texts are kept`, async () => {
      const name = `${state}-${key === ' ' ? 'space' : key}.md`;
      const file = join(workspace, name);
      await edit(name, '# Note\n');
      await page.keyboard.type('my word');
      if (state === 'clean') await waitFor(async () => !(await unsaved()) && readFileSync(file, 'utf8') === '# Note\nmy word', 'the auto-save');
      else await page.keyboard.type(' more');
      const mine = state === 'clean' ? '# Note\nmy word' : '# Note\nmy word more';
      const outside = '# Note\nmy word\n\nA paragraph from another program.\n';
      writeFileSync(file, outside);

      if (state === 'clean') {
        // Shown at once, asking nothing; the key lands in the reloaded text.
        await waitFor(async () => (await editorText()) === outside, 'the reload');
        await page.keyboard.press(key);
        // The caret stayed where the user left it, after "my word".
        assert.equal(await editorText(), mine + typed + outside.slice(mine.length));
        assert.equal(await question().count(), 0);
        // Undo takes back the key, and then the typing before the reload: never the other program's text.
        await page.keyboard.press('Control+z');
        assert.equal(await editorText(), outside);
        await page.keyboard.press('Control+z');
        assert.notEqual(await editorText(), mine, 'undo does not bring back the text before the reload');
        assert.ok((await editorText()).includes('A paragraph from another program.'), 'undo leaves the reloaded paragraph');
        await waitFor(async () => !(await unsaved()), 'the auto-save after the undo');
        assert.ok(readFileSync(file, 'utf8').includes('A paragraph from another program.'));
        assert.ok((await history(file)).includes(outside), 'the reloaded version is in the history');
        await page.keyboard.press('Escape');
        return;
      }

      // The question comes up while the user types on: the key goes into the text, not to an answer.
      await question().waitFor();
      await page.keyboard.press(key);
      assert.equal(await editorText(), mine + typed);
      assert.equal(await question().count(), 1, 'the question is still there');
      await page.keyboard.type('and on');
      assert.equal(await editorText(), mine + typed + 'and on');
      // Decide Later puts it off: the held auto-saves keep the text and ask no more.
      await question().getByText('Decide Later', { exact: true }).click();
      await page.getByTestId('conflict-notice').waitFor();
      await page.locator('.cm-content').press('Control+End');
      await page.keyboard.type(' still typing');
      await sleep(3500); // an auto-save is due meanwhile, and held
      assert.equal(await question().count(), 0, 'the held save asks no more');
      assert.equal(readFileSync(file, 'utf8'), outside);
      const kept = mine + typed + 'and on still typing';
      await waitFor(async () => (await history(file)).includes(kept), 'the held text in the history');
      // The notice brings the question back; keeping mine keeps the other version in the history.
      await page.getByTestId('conflict-notice').getByRole('button').click();
      await question().getByText('Keep My Changes', { exact: true }).click();
      await waitFor(() => readFileSync(file, 'utf8') === kept, 'my text on disk');
      assert.ok((await history(file)).includes(outside), 'the outside version is in the history');
      assert.equal(await page.getByTestId('conflict-notice').count(), 0);
      await page.keyboard.press('Escape');
    });
  }

  test('typing four sentences with pauses while the file changes loses no character and answers nothing', async () => {
    const file = join(workspace, 'sentences.md');
    await edit('sentences.md', 'Start.\n');
    const sentences = [' One two three.', ' Four five six.', ' Seven eight nine.', ' Ten eleven twelve.'];
    await page.keyboard.type(sentences[0]);
    appendFileSync(file, 'Appended elsewhere.\n');
    await question().waitFor();
    for (const sentence of sentences.slice(1)) {
      await page.keyboard.type(sentence, { delay: 20 });
      await sleep(2500); // a pause: the held auto-save runs
    }
    assert.equal(await editorText(), 'Start.\n' + sentences.join(''));
    assert.equal(await question().count(), 1, 'the question waits for an answer');
    assert.equal(readFileSync(file, 'utf8'), 'Start.\nAppended elsewhere.\n');
    // Tab turns to it: the first stop is the safe answer.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Decide Later');
    await page.keyboard.press('Enter');
    await page.getByTestId('conflict-notice').waitFor();
    assert.deepEqual(view.problems, []);
  });
});
