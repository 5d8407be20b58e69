// The Git popup against the real program in serve mode, with real git, for a
// folder that holds a submodule: changes inside it are listed as such and a
// click stages nothing, while another commit checked out in it stages.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, startVelsor, waitFor } from './harness.mjs';

const GIT_ENV = { GIT_CONFIG_NOSYSTEM: '1' };

let root;
let workspace;
let app;
let view;
let page;

function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, env: { ...process.env, ...GIT_ENV, HOME: join(root, 'home') }, encoding: 'utf8' });
}

const panel = () => page.locator('[data-testid=git-panel]');
const toastHolding = (text) => page.locator('.velsor-toast', { hasText: text }).last();
const entry = (section, path) => panel().locator(`[data-testid=git-${section}] .git-file-item`, { hasText: path });
const texts = async (section) => panel().locator(`[data-testid=git-${section}] .git-file-item`).allTextContents();

async function reopenPanel() {
  if (await panel().count()) {
    await page.keyboard.press('Escape');
    await panel().waitFor({ state: 'detached' });
  }
  await page.locator('nav.file-tree').click({ button: 'right', position: { x: 100, y: 300 } });
  await page.getByRole('menuitem', { name: 'Git Operations' }).click();
  await panel().waitFor();
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'velsor-git-submodule-e2e-'));
  mkdirSync(join(root, 'home'), { recursive: true });
  writeFileSync(
    join(root, 'home', '.gitconfig'),
    '[user]\n\tname = Panel User\n\temail = panel@example.com\n[init]\n\tdefaultBranch = main\n',
  );
  const library = join(root, 'library');
  mkdirSync(library);
  git(library, 'init', '-q');
  writeFileSync(join(library, 'guide.md'), '# Guide\n');
  git(library, 'add', 'guide.md');
  git(library, 'commit', '-qm', 'guide');
  writeFileSync(join(library, 'terms.md'), '# Terms\n');
  git(library, 'add', 'terms.md');
  git(library, 'commit', '-qm', 'terms');

  workspace = join(root, 'notes');
  mkdirSync(workspace);
  git(workspace, 'init', '-q');
  writeFileSync(join(workspace, 'notes.md'), '# Notes\n');
  git(workspace, 'add', 'notes.md');
  git(workspace, 'commit', '-qm', 'notes');
  git(workspace, '-c', 'protocol.file.allow=always', 'submodule', '-q', 'add', '../library', 'library');
  git(workspace, 'commit', '-qm', 'library');

  app = await startVelsor({ root, dialogs: [workspace], env: GIT_ENV });
  view = await openPage(app);
  page = view.page;
  await page.getByText('Open Folder', { exact: true }).click();
  await page.locator('.file-tree-row[data-path="notes.md"]').waitFor();
});

after(async () => {
  await view?.close();
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('Git popup with a submodule', () => {
  test('changes inside the submodule are listed as such, beside a changed file, and a click stages nothing', async () => {
    appendFileSync(join(workspace, 'library', 'guide.md'), 'more\n');
    writeFileSync(join(workspace, 'library', 'draft.md'), 'draft\n');
    appendFileSync(join(workspace, 'notes.md'), 'more\n');
    await reopenPanel();
    await entry('unstaged', 'library').waitFor();
    assert.deepEqual(await texts('unstaged'), ['Mlibrarychanges and untracked files inside the submodule', 'Mnotes.md']);

    await entry('unstaged', 'library').click();
    await toastHolding('The changes to library are inside the submodule, so there is nothing to stage here.').waitFor();
    assert.equal(git(workspace, 'diff', '--cached', '--name-only'), '');
    assert.equal(await panel().locator('[data-testid=git-staged]').count(), 0);

    // An ordinary file beside it still stages by a click.
    await entry('unstaged', 'notes.md').click();
    await entry('staged', 'notes.md').waitFor();
    assert.deepEqual(await texts('unstaged'), ['Mlibrarychanges and untracked files inside the submodule']);
    git(workspace, 'reset', '-q');
    git(workspace, 'checkout', '-q', '--', 'notes.md');
    rmSync(join(workspace, 'library', 'draft.md'));
  });

  test('another commit checked out in the submodule stages, and the changes inside stay listed', async () => {
    git(join(workspace, 'library'), 'checkout', '-q', '-f', 'HEAD~1');
    appendFileSync(join(workspace, 'library', 'guide.md'), 'again\n');
    await reopenPanel();
    await waitFor(
      async () => (await texts('unstaged')).join('|') === 'Mlibraryanother commit checked out, and changes inside the submodule',
      'the moved submodule listed',
    );
    await entry('unstaged', 'library').click();
    await entry('staged', 'library').waitFor();
    assert.equal(git(workspace, 'diff', '--cached', '--name-only'), 'library\n');
    assert.deepEqual(await texts('staged'), ['Mlibrary']);
    assert.deepEqual(await texts('unstaged'), ['Mlibrarychanges inside the submodule']);
  });
});
