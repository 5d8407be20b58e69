// The Git popup of the workspace folder: branch, changed files, commit, push,
// pull, remotes, and initialising a folder that has no repository.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import {
  gitCommit,
  gitInit,
  gitPull,
  gitPush,
  gitRemoteAdd,
  gitRemoteList,
  gitStage,
  gitStatus,
  gitUnstage,
  readFile,
  setupSshKey,
} from '../shell/commands';
import { useLanguage } from '../shell/i18n';
import { dialog } from '../shell/platform';
import type { GitFileStatus, GitRemote } from '../shell/types';
import { rejectionText } from '../ui';
import { useModal } from '../ui/useModal';
import { GitCommitForm } from './GitCommitForm';
import { GitRemoteDialog } from './GitRemoteDialog';
import { GitStatusList } from './GitStatusList';
import { changedOnlyInside, entryFiles, holdsConflictMarkers, nextSelectedRemote, operationWords } from './gitEntries';
import './git.css';

export interface GitPanelProps {
  cwd: string;
  visible: boolean;
  onToast: (message: string) => void;
  onClose: () => void;
}

function GitIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <circle cx="6" cy="6" r="2.5" />
      <circle cx="6" cy="18" r="2.5" />
      <circle cx="18" cy="8" r="2.5" />
      <path d="M6 8.5v7M18 10.5c0 4-6 3-11 5.5" />
    </svg>
  );
}

export function GitPanel({ cwd, visible, onToast, onClose }: GitPanelProps) {
  const { t } = useLanguage();
  const [isRepo, setIsRepo] = useState(false);
  const [branch, setBranch] = useState('');
  const [operation, setOperation] = useState('');
  const [files, setFiles] = useState<GitFileStatus[]>([]);
  const [remotes, setRemotes] = useState<GitRemote[]>([]);
  const [selectedRemote, setSelectedRemote] = useState('');
  const [busy, setBusy] = useState(false);
  /** Open, and how: at the user's click, or on its own once a new repository is made. */
  const [remoteDialogOpen, setRemoteDialogOpen] = useState<false | 'asked' | 'unasked'>(false);
  const [publicKey, setPublicKey] = useState<string | null>(null);
  // Why the last look at the folder failed (git's refusal, a folder that is
  // gone): shown in place of the body, which would otherwise offer to
  // initialise a repository that may well be there.
  const [problem, setProblem] = useState('');
  // A listing that arrives after the workspace changed belongs to the old one.
  const currentCwd = useRef(cwd);
  currentCwd.current = cwd;
  // The refresh reads these as they are now, without being remade for them.
  const said = useRef({ t, onToast });
  said.current = { t, onToast };

  const refresh = useCallback(async () => {
    if (!cwd) return;
    let status;
    try {
      status = await gitStatus(cwd);
    } catch (error) {
      if (currentCwd.current === cwd) setProblem(rejectionText(error, said.current.t('git.opFailed')));
      return;
    }
    if (currentCwd.current !== cwd) return;
    setProblem('');
    setIsRepo(status.is_repo);
    setBranch(status.branch);
    setOperation(status.operation ?? '');
    setFiles(status.files);
    if (!status.is_repo) return;
    const listed = await gitRemoteList(cwd).catch((error: unknown) => {
      if (currentCwd.current === cwd) said.current.onToast(rejectionText(error, said.current.t('git.opFailed')));
      return [] as GitRemote[];
    });
    if (currentCwd.current !== cwd) return;
    setRemotes(listed);
    setSelectedRemote((current) => nextSelectedRemote(current, listed));
  }, [cwd]);

  useEffect(() => {
    if (visible) void refresh();
  }, [visible, refresh]);

  /**
   * Runs one of the busy actions; whether it succeeded. `after` follows a
   * success; `relist` follows either outcome, since a pull or commit that
   * fails may still have changed the tree (a merge stopped at a conflict).
   */
  const busyAction = async (
    run: () => Promise<unknown>,
    done: string,
    fallback: string,
    { after, relist }: { after?: () => Promise<void> | void; relist?: boolean } = {},
  ) => {
    setBusy(true);
    let succeeded = false;
    try {
      await run();
      succeeded = true;
      onToast(t(done));
      await after?.();
    } catch (error) {
      onToast(rejectionText(error, t(fallback)));
    } finally {
      if (relist) await refresh();
      setBusy(false);
    }
    return succeeded;
  };

  const initialise = () =>
    busyAction(() => gitInit(cwd), 'git.repoInited', 'git.initFailed', {
      after: async () => {
        await refresh();
        setRemoteDialogOpen('unasked');
      },
    });
  const commit = async (message: string) => {
    // git would refuse too, but in words that do not name the files.
    const unmerged = files.filter((f) => f.conflict).map((f) => f.path);
    if (unmerged.length > 0) {
      onToast(t('git.conflictsLeft', { name: unmerged.join(', ') }));
      return false;
    }
    return busyAction(() => gitCommit(cwd, message), 'git.committed', 'git.commitFailed', { relist: true });
  };
  const push = () => busyAction(() => gitPush(cwd, selectedRemote), 'git.pushed', 'git.pushFailed', { relist: true });
  const pull = () => busyAction(() => gitPull(cwd, selectedRemote), 'git.pulled', 'git.pullFailed', { relist: true });

  // Staging an unmerged file tells git that it is resolved, so it is never
  // done by a click alone: the user is asked, and told when the file still
  // holds git's markers. Status paths are relative to the repository's top;
  // a file that cannot be read there is asked about without the markers' word.
  const markResolved = async (entry: GitFileStatus) => {
    const text = await readFile(`${cwd}/${entry.path}`).catch(() => '');
    const question = holdsConflictMarkers(text) ? 'git.markResolvedWithMarkers' : 'git.markResolved';
    return dialog.ask(t(question, { name: entry.path }), { title: t('git.conflicts'), kind: 'warning' });
  };

  const toggle = async (entry: GitFileStatus) => {
    if (changedOnlyInside(entry)) {
      onToast(t('git.submodule.nothingToStage', { name: entry.path }));
      return;
    }
    try {
      if (entry.conflict && !(await markResolved(entry))) return;
      const paths = entryFiles(entry);
      await (entry.staged ? gitUnstage(cwd, paths) : gitStage(cwd, paths));
      await refresh();
    } catch (error) {
      onToast(rejectionText(error, t('git.opFailed')));
    }
  };
  const addRemote = async (url: string) => {
    try {
      await gitRemoteAdd(cwd, 'origin', url);
      onToast(t('git.remoteAdded'));
      setRemoteDialogOpen(false);
      await refresh();
    } catch (error) {
      onToast(rejectionText(error, t('git.addFailed')));
    }
  };
  const generateKey = async (email: string) => {
    try {
      setPublicKey(await setupSshKey(email));
      onToast(t('git.sshGenerated'));
    } catch (error) {
      onToast(rejectionText(error, t('git.genFailed')));
    }
  };

  if (!visible) return null;
  return (
    <GitPopup onClose={onClose}>
      <div className="git-panel-header">
        <GitIcon />
        <span className="git-panel-title">Git</span>
        {isRepo && branch && <span className="git-branch-badge">{branch}</span>}
        <button type="button" className="git-panel-close" aria-label={t('ai.close')} title={t('ai.close')} onClick={onClose}>
          ×
        </button>
      </div>
      <div className="git-panel-path" title={cwd}>
        {cwd}
      </div>
      <div className="git-panel-body">
        {problem ? (
          <p className="git-panel-problem" role="alert">
            {problem}
          </p>
        ) : isRepo ? (
          <>
            {remotes.length === 0 && (
              <button type="button" className="git-link-btn" onClick={() => setRemoteDialogOpen('asked')}>
                {t('git.configRemote')}
              </button>
            )}
            {remotes.length >= 2 && (
              <label className="git-remote-select">
                <span>{t('git.selectRemote')}</span>
                <select value={selectedRemote} onChange={(event) => setSelectedRemote(event.target.value)}>
                  {remotes.map((remote) => (
                    <option key={remote.name} value={remote.name}>
                      {`${remote.name} (${remote.url})`}
                    </option>
                  ))}
                </select>
              </label>
            )}
            {operation && (
              <p className="git-panel-operation" role="status" data-testid="git-operation">
                {t(operationWords(operation))}
              </p>
            )}
            <GitStatusList files={files} onToggle={(entry) => void toggle(entry)} />
            <GitCommitForm
              busy={busy}
              hasStaged={files.some((f) => f.staged)}
              onCommit={commit}
              onPush={() => void push()}
              onPull={() => void pull()}
            />
          </>
        ) : (
          <div className="git-init-view">
            <p>{t('git.notInit')}</p>
            <button type="button" className="git-btn git-btn-primary" disabled={busy} onClick={() => void initialise()}>
              {t('git.initRepo')}
            </button>
          </div>
        )}
      </div>
      {remoteDialogOpen && (
        <GitRemoteDialog
          publicKey={publicKey}
          unasked={remoteDialogOpen === 'unasked'}
          onAdd={(url) => void addRemote(url)}
          onGenerate={(email) => void generateKey(email)}
          onClose={() => setRemoteDialogOpen(false)}
        />
      )}
    </GitPopup>
  );
}

// The popup itself, a modal dialog: a click on the backdrop or Escape closes
// it. The remote dialog is drawn inside it and lies over it.
function GitPopup({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  const popup = useRef<HTMLDivElement>(null);
  const { panelProps, backdropProps } = useModal(popup, onClose);
  return (
    <div className="git-panel-backdrop" {...backdropProps}>
      <div ref={popup} className="git-panel-popup" {...panelProps} aria-label="Git" data-testid="git-panel">
        {children}
      </div>
    </div>
  );
}
