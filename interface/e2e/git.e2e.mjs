// The Git panel against the real program in serve mode, with real git: a
// folder without a repository is initialised, given a bare remote on the
// local disk, its files staged and unstaged by a click, committed (also
// without a name and e-mail address), pushed, and pulled into a conflict that
// is listed as one and only marked resolved once the user says so.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chownSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, startVelsor, waitFor } from './harness.mjs';

const GIT_ENV = { GIT_CONFIG_NOSYSTEM: '1' };

let root;
let workspace;
let remote;
let app;
let view;
let page;

function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, env: { ...process.env, ...GIT_ENV, HOME: join(root, 'home') }, encoding: 'utf8' });
}

const panel = () => page.locator('[data-testid=git-panel]');
const toast = (text) => page.locator('[role=status]').getByText(text, { exact: true }).last();
const toastHolding = (text) => page.locator('.velsor-toast', { hasText: text }).last();
const entry = (section, path) => panel().locator(`[data-testid=git-${section}] .git-file-item`, { hasText: path });

async function openPanel() {
  await page.locator('nav.file-tree').click({ button: 'right', position: { x: 100, y: 300 } });
  await page.getByRole('menuitem', { name: 'Git Operations' }).click();
  await panel().waitFor();
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'velsor-git-e2e-'));
  mkdirSync(join(root, 'home'), { recursive: true });
  writeFileSync(
    join(root, 'home', '.gitconfig'),
    '[user]\n\tname = Panel User\n\temail = panel@example.com\n[init]\n\tdefaultBranch = main\n',
  );
  workspace = join(root, 'notes');
  mkdirSync(workspace);
  writeFileSync(join(workspace, 'notes.md'), '# Notes\n');
  remote = join(root, 'shared.git');
  git(root, 'init', '-q', '--bare', remote);

  // The folder to open, then the answers to "Mark … as resolved?": no, then yes.
  app = await startVelsor({ root, dialogs: [workspace, false, true], env: GIT_ENV });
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

describe('Git panel', () => {
  test('a folder without a repository is initialised and the remote dialog opens; Escape closes the dialog, then the panel', async () => {
    await openPanel();
    await panel().getByText('Git not initialized in this directory').waitFor();
    await panel().getByRole('button', { name: 'Initialize Git Repo' }).click();
    await toast('Git repo initialized').waitFor();
    await page.getByText('Configure Remote', { exact: true }).waitFor();
    // The remote dialog lies over the panel: Escape answers it first.
    await page.keyboard.press('Escape');
    await page.getByText('Configure Remote', { exact: true }).waitFor({ state: 'detached' });
    await panel().waitFor();
    await page.keyboard.press('Escape');
    await panel().waitFor({ state: 'detached' });
  });

  test('the remote dialog adds origin and makes an SSH key from the private home', async () => {
    await openPanel();
    await panel().getByRole('button', { name: '+ Configure Remote' }).click();
    await page.getByText('Configure Remote', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Configure SSH Key' }).click();
    await page.getByPlaceholder('Email address').fill('panel@example.com');
    await page.getByRole('button', { name: 'Generate SSH Key' }).click();
    await toast('SSH Key generated').waitFor();
    const key = await page.locator('[data-testid=git-public-key]').textContent();
    assert.match(key, /^ssh-ed25519 \S+ panel@example\.com\s*$/);
    await page.getByPlaceholder('https://github.com/user/repo.git').fill(`  ${remote}  `);
    await page.getByRole('button', { name: 'Add Remote' }).click();
    await toast('Remote added').waitFor();
    assert.equal(git(workspace, 'remote', 'get-url', 'origin').trim(), remote);
    await panel().getByRole('button', { name: '+ Configure Remote' }).waitFor({ state: 'detached' });
  });

  test('a click stages an entry and another unstages it', async () => {
    await entry('unstaged', 'notes.md').click();
    await entry('staged', 'notes.md').waitFor();
    assert.equal(await panel().locator('[data-testid=git-unstaged]').count(), 0);
    await entry('staged', 'notes.md').click();
    await entry('unstaged', 'notes.md').waitFor();
    await entry('unstaged', 'notes.md').click();
    await entry('staged', 'notes.md').waitFor();
  });

  test('commits the staged file and pushes it to the bare remote', async () => {
    const field = panel().getByPlaceholder('Commit message...');
    await field.fill('First notes');
    await panel().getByRole('button', { name: 'Commit', exact: true }).click();
    await toast('Committed').waitFor();
    await panel().getByText('No file changes').waitFor();
    await panel().getByRole('button', { name: 'Push', exact: true }).click();
    await toast('Pushed').waitFor();
    assert.equal(git(remote, 'log', '-1', '--format=%s', 'main').trim(), 'First notes');
  });

  test('a commit without a name and e-mail address says what to set and keeps its message', async () => {
    const config = join(root, 'home', '.gitconfig');
    const identity = readFileSync(config, 'utf8');
    // A home that names nobody, on a machine where git may not guess.
    writeFileSync(config, '[user]\n\tuseConfigOnly = true\n[init]\n\tdefaultBranch = main\n');
    writeFileSync(join(workspace, 'more.md'), 'more\n');
    await page.keyboard.press('Escape');
    await openPanel();
    await entry('unstaged', 'more.md').click();
    await entry('staged', 'more.md').waitFor();
    const field = panel().getByPlaceholder('Commit message...');
    await field.fill('More notes');
    await panel().getByRole('button', { name: 'Commit', exact: true }).click();
    const refused = toastHolding('your name and e-mail address for commits are not set');
    await refused.waitFor();
    assert.match(await refused.textContent(), /git config --global user\.name "Your Name" and git config --global user\.email "you@example\.com"/);
    await waitFor(async () => !(await field.isDisabled()), 'the field back');
    assert.equal(await field.inputValue(), 'More notes');

    writeFileSync(config, identity);
    await panel().getByRole('button', { name: 'Commit', exact: true }).click();
    await toast('Committed').waitFor();
    await waitFor(async () => (await field.inputValue()) === '', 'the field emptied');
    assert.equal(git(workspace, 'log', '-1', '--format=%s').trim(), 'More notes');
  });

  test('odd names are listed, staged and unstaged through the panel', async () => {
    // Each name is listed as it is; only one that is not UTF-8 comes in git's quoted form.
    const names = [
      ['中文.md', '中文.md'],
      ['中文 笔记.md', '中文 笔记.md'],
      ['nl name.md', 'nl name.md'],
      [Buffer.from([0xe9, 0x2e, 0x74, 0x78, 0x74]), '"\\351.txt"'],
      ['tab\there.md', 'tab\there.md'],
      ['quote"d.md', 'quote"d.md'],
    ];
    for (const [name] of names) {
      writeFileSync(Buffer.concat([Buffer.from(`${workspace}/`), Buffer.from(name)]), 'x\n');
    }
    await page.keyboard.press('Escape');
    await openPanel();
    for (const [, shown] of names) {
      const row = (section) => panel().locator(`[data-testid=git-${section}]`).getByText(shown, { exact: true });
      await row('unstaged').click();
      await row('staged').waitFor();
      await row('staged').click();
      await row('unstaged').waitFor();
      assert.equal(await row('staged').count(), 0, shown);
    }
    for (const [name] of names) rmSync(Buffer.concat([Buffer.from(`${workspace}/`), Buffer.from(name)]));
  });

  test('a pull into a conflict says which file conflicts and lists it as a conflict, which a click resolves only when the user says so', async () => {
    const other = join(root, 'other');
    git(root, 'clone', '-q', remote, other);
    writeFileSync(join(other, 'notes.md'), '# Theirs\n');
    git(other, 'commit', '-qam', 'theirs');
    git(other, 'push', '-q');
    git(workspace, 'config', 'pull.rebase', 'false');
    writeFileSync(join(workspace, 'notes.md'), '# Ours\n');
    await page.keyboard.press('Escape');
    await openPanel();
    await entry('unstaged', 'notes.md').click();
    await entry('staged', 'notes.md').waitFor();
    await panel().getByPlaceholder('Commit message...').fill('ours');
    await panel().getByPlaceholder('Commit message...').press('Enter');
    await toast('Committed').waitFor();

    // git tells of the conflict on standard output; standard error holds only the fetch summary.
    await panel().getByRole('button', { name: 'Pull', exact: true }).click();
    const failed = toastHolding('CONFLICT (content): Merge conflict in notes.md');
    await failed.waitFor();
    assert.match(await failed.textContent(), /^Auto-merging notes\.md\nCONFLICT \(content\): Merge conflict in notes\.md\nAutomatic merge failed; fix conflicts and then commit the result\.\nFrom /);
    // The list shows the tree the failed pull left, without opening the panel again.
    await waitFor(async () => (await entry('conflicts', 'notes.md').textContent()) === 'Unotes.mdconflict: both modified', 'the conflict entry');
    assert.equal(await entry('staged', 'notes.md').count(), 0);
    assert.equal(await entry('unstaged', 'notes.md').count(), 0);
    assert.equal(await panel().getByTestId('git-operation').textContent(), 'A merge is in progress: resolve each conflict, stage the file, then commit.');
    const unmerged = () => git(workspace, 'ls-files', '-u', '--', 'notes.md').trim() !== '';

    // Asked, and told no: still unmerged, and Commit names what is left.
    await entry('conflicts', 'notes.md').click();
    await waitFor(async () => app.stderr().split('dialog: ask Conflicts').length === 2, 'the question');
    await panel().getByPlaceholder('Commit message...').fill('merge');
    await panel().getByPlaceholder('Commit message...').press('Enter');
    await toast('Resolve the conflicts first, then stage each file to mark it resolved: notes.md').waitFor();
    assert.ok(unmerged(), 'the file was marked resolved without a yes');
    assert.match(git(workspace, 'status', '--porcelain'), /^UU notes\.md$/m);

    // Asked again, and told yes: staged as it stands.
    await entry('conflicts', 'notes.md').click();
    await entry('staged', 'notes.md').waitFor();
    assert.equal(app.stderr().split('dialog: ask Conflicts').length, 3);
    assert.equal(unmerged(), false);
  });

  test('a repository git will not touch, and a folder that is gone, are told in the panel with what to do', async () => {
    const problem = () => panel().getByRole('alert');
    if (process.getuid?.() === 0) {
      chownSync(workspace, 65534, 65534);
      try {
        await page.keyboard.press('Escape');
        await openPanel();
        await problem().waitFor();
        const text = await problem().textContent();
        assert.match(text, /belongs to another user/);
        assert.match(text, /git config --global --add safe\.directory /);
        assert.equal(await panel().getByRole('button', { name: 'Initialize Git Repo' }).count(), 0);
      } finally {
        chownSync(workspace, 0, 0);
      }
    }
    const moved = `${workspace}-moved`;
    renameSync(workspace, moved);
    try {
      await page.keyboard.press('Escape');
      await openPanel();
      await waitFor(async () => /does not exist/.test((await problem().textContent().catch(() => '')) ?? ''), 'the missing folder told');
      assert.equal(await panel().getByRole('button', { name: 'Initialize Git Repo' }).count(), 0);
    } finally {
      renameSync(moved, workspace);
    }
  });
});
