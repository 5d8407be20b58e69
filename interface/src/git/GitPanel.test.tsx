import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import type { GitRemote, GitStatus } from '../shell/types';
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from '../shell/i18n';
import { click, flush, keyDown, mount, typeInto, type Mounted } from '../ui/testRender';
import { GitPanel } from './GitPanel';

const native = vi.hoisted(() => ({
  loadSettings: vi.fn(async () => ({})),
  saveSettings: vi.fn(async () => null),
  gitStatus: vi.fn(),
  gitRemoteList: vi.fn(),
  gitInit: vi.fn(),
  gitStage: vi.fn(),
  gitUnstage: vi.fn(),
  gitCommit: vi.fn(),
  gitPush: vi.fn(),
  gitPull: vi.fn(),
  gitRemoteAdd: vi.fn(),
  setupSshKey: vi.fn(),
  readFile: vi.fn(),
}));
vi.mock('../shell/commands', () => native);
const asked = vi.hoisted(() => ({ ask: vi.fn() }));
vi.mock('../shell/platform', async (actual) => ({
  ...(await actual<typeof import('../shell/platform')>()),
  dialog: { ask: asked.ask },
}));

const repo = (files: GitStatus['files'], branch = 'main'): GitStatus => ({ is_repo: true, branch, files });

let view: Mounted;
let toasts: string[];
let closed: number;

async function mountPanel() {
  view = mount(
    <LanguageProvider>
      <GitPanel cwd="/work" visible onToast={(m) => toasts.push(m)} onClose={() => closed++} />
    </LanguageProvider>,
  );
  await flush();
}

async function open(status: GitStatus, remotes: GitRemote[] = []) {
  native.gitStatus.mockResolvedValue(status);
  native.gitRemoteList.mockResolvedValue(remotes);
  await mountPanel();
}

const q = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
const buttonNamed = (text: string) =>
  Array.from(view.container.querySelectorAll('button')).find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const rows = (kind: string) => Array.from(view.container.querySelectorAll(`[data-testid=git-${kind}] .git-file-item`));

beforeEach(() => {
  for (const fn of Object.values(native)) fn.mockReset();
  asked.ask.mockReset();
  native.loadSettings.mockResolvedValue({});
  toasts = [];
  closed = 0;
});
afterEach(() => view?.unmount());

describe('GitPanel', () => {
  it('initialises a folder without a repository, refreshes and opens the remote dialog', async () => {
    await open({ is_repo: false, branch: '', files: [] });
    expect(view.container.textContent).toContain('Git not initialized in this directory');
    native.gitInit.mockResolvedValue('Initialized empty Git repository\n');
    native.gitStatus.mockResolvedValue(repo([]));
    click(buttonNamed('Initialize Git Repo')!);
    await flush();
    expect(native.gitInit).toHaveBeenCalledWith('/work');
    expect(toasts).toEqual(['Git repo initialized']);
    expect(q('[data-testid=git-remote-dialog]')).not.toBeNull();
    expect(view.container.textContent).toContain('No file changes');
  });

  it('shows why the folder cannot be looked at instead of offering to initialise it, and a failed remote listing', async () => {
    const refusal = 'Git does not trust the repository in this folder because it belongs to another user';
    native.gitStatus.mockRejectedValue(refusal);
    native.gitRemoteList.mockResolvedValue([]);
    await mountPanel();
    expect(q('[role=alert]')!.textContent).toBe(refusal);
    expect(buttonNamed('Initialize Git Repo')).toBeUndefined();
    view.unmount();

    native.gitStatus.mockResolvedValue(repo([]));
    native.gitRemoteList.mockRejectedValue('fatal: bad config line 3 in file .git/config');
    await mountPanel();
    expect(q('[role=alert]')).toBeNull();
    expect(toasts).toEqual(['fatal: bad config line 3 in file .git/config']);
    expect(buttonNamed('+ Configure Remote')).toBeDefined();
  });

  it('stages and unstages on a click, both names of a rename, and names the fallback for an empty error', async () => {
    await open(repo([
      { path: 'a.md', status: 'M', staged: true },
      { path: 'old.md -> new.md', status: 'R', staged: true },
      { path: 'a.md', status: 'M', staged: false },
    ]));
    expect(rows('staged').map((r) => r.textContent)).toEqual(['Ma.md', 'Rold.md -> new.md']);
    expect(rows('unstaged').map((r) => r.textContent)).toEqual(['Ma.md']);
    expect((rows('staged')[1].querySelector('.git-status-badge') as HTMLElement).style.color).toBe('rgb(37, 99, 235)');

    native.gitStage.mockResolvedValue(null);
    click(rows('unstaged')[0]);
    await flush();
    expect(native.gitStage).toHaveBeenCalledWith('/work', ['a.md']);
    native.gitUnstage.mockResolvedValue(null);
    click(rows('staged')[1]);
    await flush();
    expect(native.gitUnstage).toHaveBeenCalledWith('/work', ['old.md', 'new.md']);
    expect(native.gitStatus).toHaveBeenCalledTimes(3);

    native.gitStage.mockRejectedValue('');
    click(rows('unstaged')[0]);
    await flush();
    expect(toasts).toEqual(['Operation failed']);
  });

  it('commits the trimmed message on Enter even with nothing staged, shows git\'s text and keeps the message', async () => {
    await open(repo([{ path: 'n.md', status: '?', staged: false }]));
    const field = q('.git-commit-input') as HTMLInputElement;
    typeInto(field, '  first  ');
    expect(buttonNamed('Commit')!.disabled).toBe(true);
    native.gitCommit.mockRejectedValue('nothing added to commit');
    keyDown(field, 'Enter');
    await flush();
    expect(native.gitCommit).toHaveBeenCalledWith('/work', 'first');
    expect(toasts).toEqual(['nothing added to commit']);
    expect(field.value).toBe('  first  ');

    native.gitCommit.mockResolvedValue('[main 1a2b3c4] first\n');
    keyDown(field, 'Enter');
    await flush();
    expect(toasts).toEqual(['nothing added to commit', 'Committed']);
    expect(field.value).toBe('');
  });

  it('pushes and pulls with the chosen remote, the only one, or none', async () => {
    native.gitPush.mockResolvedValue('');
    native.gitPull.mockResolvedValue('');
    await open(repo([]), []);
    expect(buttonNamed('+ Configure Remote')).toBeDefined();
    click(buttonNamed('Push')!);
    await flush();
    expect(native.gitPush).toHaveBeenLastCalledWith('/work', '');
    view.unmount();

    await open(repo([]), [{ name: 'up', url: '/srv/up.git' }]);
    expect(buttonNamed('+ Configure Remote')).toBeUndefined();
    expect(q('select')).toBeNull();
    click(buttonNamed('Push')!);
    await flush();
    expect(native.gitPush).toHaveBeenLastCalledWith('/work', 'up');
    view.unmount();

    await open(repo([]), [{ name: 'origin', url: 'a' }, { name: 'backup', url: 'b' }]);
    const select = q('select') as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(['origin (a)', 'backup (b)']);
    act(() => {
      select.value = 'backup';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    native.gitPull.mockRejectedValue('');
    click(buttonNamed('Pull')!);
    await flush();
    expect(native.gitPull).toHaveBeenLastCalledWith('/work', 'backup');
    expect(toasts).toEqual(['Pushed', 'Pushed', 'Pull failed']);
    view.unmount();

    // Until one is chosen, the branch's own upstream is the one offered.
    await open(repo([]), [{ name: 'origin', url: 'a' }, { name: 'fork', url: 'b', upstream: true }]);
    expect((q('select') as HTMLSelectElement).value).toBe('fork');
  });

  it('lists an unmerged file as a conflict that a click never resolves unasked, and commits nothing while one is left', async () => {
    const conflict = { path: 'conf.md', status: 'U', staged: false, conflict: 'AA' };
    await open(repo([conflict, { path: 'ok.md', status: 'M', staged: true }]));
    expect(rows('conflicts').map((r) => r.textContent)).toEqual(['Uconf.mdconflict: both added']);
    expect(rows('staged').map((r) => r.textContent)).toEqual(['Mok.md']);
    expect(rows('unstaged')).toEqual([]);

    native.readFile.mockResolvedValue('a\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> origin/main\n');
    asked.ask.mockResolvedValue(false);
    click(rows('conflicts')[0] as HTMLElement);
    await flush();
    expect(native.readFile).toHaveBeenCalledWith('/work/conf.md');
    expect(asked.ask.mock.calls[0][0]).toMatch(/^Mark conf\.md as resolved\? It still holds conflict markers/);
    expect(native.gitStage).not.toHaveBeenCalled();
    expect(native.gitUnstage).not.toHaveBeenCalled();

    const field = q('.git-commit-input') as HTMLInputElement;
    typeInto(field, 'merge');
    keyDown(field, 'Enter');
    await flush();
    expect(native.gitCommit).not.toHaveBeenCalled();
    expect(toasts).toEqual(['Resolve the conflicts first, then stage each file to mark it resolved: conf.md']);

    native.readFile.mockResolvedValue('settled\n');
    asked.ask.mockResolvedValue(true);
    native.gitStage.mockResolvedValue(null);
    click(rows('conflicts')[0] as HTMLElement);
    await flush();
    expect(asked.ask.mock.calls[1][0]).toBe('Mark conf.md as resolved? Git will record the file as it is now.');
    expect(native.gitStage).toHaveBeenCalledWith('/work', ['conf.md']);
  });

  it('lists a submodule changed only inside as such, and a click stages nothing; one with another commit stages', async () => {
    const inside = { path: 'libs/a', status: 'M', staged: false, submodule: '.M.' };
    await open(repo([
      { path: 'libs/b', status: 'M', staged: true },
      { path: 'notes.md', status: 'M', staged: false },
      inside,
      { path: 'libs/c', status: 'M', staged: false, submodule: '..U' },
      { path: 'libs/d', status: 'M', staged: false, submodule: '.MU' },
      { path: 'libs/e', status: 'M', staged: false, submodule: 'C..' },
      { path: 'libs/f', status: 'M', staged: false, submodule: 'CM.' },
    ]));
    expect(rows('staged').map((r) => r.textContent)).toEqual(['Mlibs/b']);
    expect(rows('unstaged').map((r) => r.textContent)).toEqual([
      'Mnotes.md',
      'Mlibs/achanges inside the submodule',
      'Mlibs/cuntracked files inside the submodule',
      'Mlibs/dchanges and untracked files inside the submodule',
      'Mlibs/eanother commit checked out in the submodule',
      'Mlibs/fanother commit checked out, and changes inside the submodule',
    ]);

    for (const row of rows('unstaged').slice(1, 4)) {
      click(row as HTMLElement);
      await flush();
    }
    expect(native.gitStage).not.toHaveBeenCalled();
    expect(toasts[0]).toBe(
      'The changes to libs/a are inside the submodule, so there is nothing to stage here. Commit them in the submodule itself (open its folder); its new commit can then be staged here.',
    );
    expect(toasts).toHaveLength(3);

    native.gitStage.mockResolvedValue(null);
    for (const row of [rows('unstaged')[4], rows('unstaged')[5], rows('unstaged')[0]]) {
      click(row as HTMLElement);
      await flush();
    }
    expect(native.gitStage.mock.calls).toEqual([['/work', ['libs/e']], ['/work', ['libs/f']], ['/work', ['notes.md']]]);
    view.unmount();

    native.loadSettings.mockResolvedValue({ language: 'zh' });
    await open(repo([inside, { path: 'libs/f', status: 'M', staged: false, submodule: 'CM.' }]));
    try {
      expect(rows('unstaged').map((r) => r.textContent)).toEqual(['Mlibs/a子模块内有改动', 'Mlibs/f子模块检出了另一个提交，且其中有改动']);
      click(rows('unstaged')[0] as HTMLElement);
      await flush();
      expect(toasts[3]).toMatch(/^libs\/a 的改动在子模块内部，这里没有可暂存的内容。/);
    } finally {
      localStorage.removeItem(LANGUAGE_STORAGE_KEY);
    }
  });

  it('lists the tree again after a pull that failed, with the merge it left', async () => {
    await open(repo([]), [{ name: 'origin', url: 'a' }]);
    expect(q('[data-testid=git-operation]')).toBeNull();
    native.gitStatus.mockResolvedValue({
      ...repo([{ path: 'conf.md', status: 'U', staged: false, conflict: 'UU' }]),
      operation: 'merge',
    });
    native.gitPull.mockRejectedValue('CONFLICT (content): Merge conflict in conf.md');
    click(buttonNamed('Pull')!);
    await flush();
    expect(rows('conflicts').map((r) => r.textContent)).toEqual(['Uconf.mdconflict: both modified']);
    expect(q('[data-testid=git-operation]')!.textContent).toBe(
      'A merge is in progress: resolve each conflict, stage the file, then commit.',
    );
  });

  it('adds origin with the trimmed URL, makes an SSH key, and closes on Escape or a click on the backdrop', async () => {
    await open(repo([]));
    click(buttonNamed('+ Configure Remote')!);
    click(buttonNamed('Configure SSH Key')!);
    const [url, email] = Array.from(view.container.querySelectorAll('.git-remote-input')) as HTMLInputElement[];
    typeInto(email, ' me@example.com ');
    native.setupSshKey.mockResolvedValue('ssh-ed25519 AAAA me@example.com\n');
    click(buttonNamed('Generate SSH Key')!);
    await flush();
    expect(native.setupSshKey).toHaveBeenCalledWith('me@example.com');
    expect(q('[data-testid=git-public-key]')!.textContent).toBe('ssh-ed25519 AAAA me@example.com\n');
    expect(buttonNamed('Copy Public Key')).toBeDefined();

    act(() => q('[data-testid=git-remote-dialog]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(closed).toBe(0);
    typeInto(url, '  /srv/r.git ');
    native.gitRemoteAdd.mockResolvedValue(null);
    click(buttonNamed('Add Remote')!);
    await flush();
    expect(native.gitRemoteAdd).toHaveBeenCalledWith('/work', 'origin', '/srv/r.git');
    expect(toasts).toEqual(['SSH Key generated', 'Remote added']);
    expect(q('[data-testid=git-remote-dialog]')).toBeNull();

    keyDown(document.body, 'Escape');
    expect(closed).toBe(1);
    // A press in the popup let go over the backdrop is no click on it.
    const backdrop = q('.git-panel-backdrop')!;
    act(() => q('[data-testid=git-panel]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    click(backdrop);
    expect(closed).toBe(1);
    act(() => backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    click(backdrop);
    expect(closed).toBe(2);
  });
});
