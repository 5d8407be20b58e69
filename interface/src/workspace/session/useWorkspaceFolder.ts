// The workspace folder: opening and switching it, its top-level listing for
// the tree, the entry commands, the recent folders, watching it for outside
// changes and its Git summary.
import { startTransition, useCallback, useEffect, useRef } from 'react';
import {
  bm25Init,
  createDirectory,
  createFile,
  deleteToTrash,
  getInitialFile,
  gitStatus,
  listDirectory,
  onFsChanged,
  openFileOrDir,
  preloadPythonEnv,
  renameEntry,
  watchDirectory,
} from '../../shell/commands';
import { folderName, isSingleName, refusedAsNotUtf8 } from '../../shell/paths';
import { confirmAsync, homeDir } from '../../shell/platform';
import { pageStorage, writeStored } from '../../shell/storage';
import { loadRecentFolders, rememberFolder } from './recentFolders';
import type { DirectoryEntry, FsChangedEvent } from '../../shell/types';
import { rejectionText } from '../../ui/toasts';
import {
  DEVMODE_STORAGE_KEY,
  GIT_SUMMARY_DELAY_MS,
  WATCH_DELAY_MS,
  assistantFilePath,
  joinWorkspace,
  pathAfterRename,
  relativeFolder,
  renamedPath,
  samePath,
  updateRecentFolders,
} from './sessionModel';
import type { SessionStore } from './sessionStore';
import type { OpenDocument } from './useOpenDocument';
import type { OutsideChanges } from './useOutsideChanges';

function sameEntries(a: readonly DirectoryEntry[], b: readonly DirectoryEntry[]): boolean {
  return a.length === b.length && a.every((entry, index) => entry.name === b[index].name && entry.is_dir === b[index].is_dir && entry.not_utf8 === b[index].not_utf8);
}

export function useWorkspaceFolder(store: SessionStore, document: OpenDocument, outside: OutsideChanges) {
  const { state, live, update, options } = store;
  const { openDocument, flushBeforeReplace, replaceDocument, supersedeOpen, followRename, documentGone } = document;
  const { reloadFromDisk } = outside;
  const listSeq = useRef(0);
  // The recent folders read at the start give way to the list a folder opened meanwhile stored.
  const recentKnown = useRef(false);
  const folderSeq = useRef(0);
  const started = useRef(false);

  const openFolder = useCallback(
    (dir: string) => {
      update({ workspace: dir });
      options.current.onFolderOpened?.();
      bm25Init(dir)
        .then((stopped) => {
          if (!stopped) return;
          const { t, showToast } = options.current;
          showToast(
            t('toast.indexStopped', { current: stopped.indexedFiles, total: stopped.listedFiles, size: stopped.budgetMiB }),
            'warning',
            10_000,
          );
        })
        .catch((error) => console.error('BM25 init failed:', error));
      preloadPythonEnv().catch((error) => console.warn('Python preload failed:', error));
    },
    [options, update],
  );

  /** A chosen or start-up path: a folder when it can be listed, else a document. */
  const openPath = useCallback(
    async (path: string) => {
      let isFolder = false;
      try {
        await listDirectory(path);
        isFolder = true;
      } catch {
        isFolder = false;
      }
      if (isFolder) openFolder(path);
      else await openDocument(path);
    },
    [openDocument, openFolder],
  );

  /** A start-up name or a dialog's answer that is not UTF-8 is told as the tree tells it. */
  const refusedName = useCallback(
    (error: unknown) => {
      if (!refusedAsNotUtf8(error)) return false;
      const { t, showToast } = options.current;
      showToast(t('toast.unreadableName'), 'warning');
      return true;
    },
    [options],
  );

  const openFromDialog = useCallback(async () => {
    let chosen: string | null = null;
    try {
      chosen = await openFileOrDir();
    } catch (error) {
      if (!refusedName(error)) console.error('Open dialog failed:', error);
      return;
    }
    if (!chosen) return;
    await openPath(chosen);
  }, [openPath, refusedName]);

  const toggleDevMode = useCallback(() => {
    const devMode = !live.current.devMode;
    writeStored(DEVMODE_STORAGE_KEY, devMode ? 'true' : 'false');
    update({ devMode });
    return devMode;
  }, [live, update]);

  // ---- listings ------------------------------------------------------------

  /**
   * Lists the top level again. The tree keeps its expanded folders across a
   * new list; an unchanged list is not applied at all.
   */
  const relistWorkspace = useCallback(async () => {
    const workspace = live.current.workspace;
    if (!workspace) return;
    const seq = ++listSeq.current;
    try {
      const listing = await listDirectory(workspace);
      if (listSeq.current !== seq || live.current.workspace !== workspace) return;
      if (sameEntries(live.current.rootEntries, listing.entries)) return;
      startTransition(() => update({ rootEntries: listing.entries }));
    } catch {
      // the tree keeps what it shows
    }
  }, [live, update]);

  /** Tells the tree that a folder below the top level changed ("" is the top level itself). */
  const folderChanged = useCallback(
    (absolutePath: string) => {
      const folder = relativeFolder(live.current.workspace, absolutePath);
      if (folder === null) return;
      if (folder === '') void relistWorkspace();
      else update({ folderChange: { folder, seq: ++folderSeq.current } });
    },
    [live, relistWorkspace, update],
  );

  // ---- workspace entries ---------------------------------------------------

  const createEntry = useCallback(
    async (kind: 'file' | 'folder', name: string, template = '') => {
      const { t, showToast } = options.current;
      const workspace = live.current.workspace;
      if (!workspace) return;
      if (!isSingleName(name)) {
        showToast(`${t('toast.createFailed')}: ${t('entryName.notOneName')}`, 'error');
        return;
      }
      const path = joinWorkspace(workspace, name);
      try {
        if (kind === 'file') await createFile(path, template);
        else await createDirectory(path);
        await relistWorkspace();
        showToast(t(kind === 'file' ? 'toast.created' : 'toast.createdFolder', { name }), 'success');
      } catch (error) {
        showToast(rejectionText(error, t('toast.createFailed')), 'error');
      }
    },
    [live, options, relistWorkspace],
  );

  const renameWorkspaceEntry = useCallback(
    async (relative: string, newName: string) => {
      const { t, showToast } = options.current;
      const workspace = live.current.workspace;
      if (!workspace) return;
      if (!isSingleName(newName)) {
        showToast(`${t('toast.renameFailed')}: ${t('entryName.notOneName')}`, 'error');
        return;
      }
      const oldPath = joinWorkspace(workspace, relative);
      const newPath = renamedPath(workspace, relative, newName);
      try {
        await renameEntry(oldPath, newPath);
      } catch (error) {
        showToast(rejectionText(error, t('toast.renameFailed')), 'error');
        return;
      }
      const moved = pathAfterRename(live.current.documentPath, oldPath, newPath);
      if (moved !== undefined) followRename(moved);
      folderChanged(oldPath);
      showToast(t('toast.renamed'), 'success');
    },
    [folderChanged, followRename, live, options],
  );

  const trashEntry = useCallback(
    async (relative: string) => {
      const { t, showToast } = options.current;
      const workspace = live.current.workspace;
      if (!workspace) return;
      const path = joinWorkspace(workspace, relative);
      try {
        await deleteToTrash(path);
      } catch (error) {
        showToast(rejectionText(error, t('toast.deleteFailed')), 'error');
        return;
      }
      folderChanged(path);
      showToast(t('toast.movedToTrash'), 'success');
      void documentGone(path);
    },
    [documentGone, folderChanged, live, options],
  );

  const copyEntryPath = useCallback(
    async (relative: string) => {
      const { t, showToast } = options.current;
      const text = `${live.current.workspace}/${relative}`;
      try {
        await navigator.clipboard.writeText(text);
      } catch (error) {
        console.error('Copy path failed:', error);
        return;
      }
      showToast(t('toast.copiedPath'), 'success');
    },
    [live, options],
  );

  const switchWorkspace = useCallback(
    async (dir: string, assistantOpen = false) => {
      const { t, showToast } = options.current;
      const shortName = folderName(dir);
      if (assistantOpen && options.current.assistantBusy?.()) {
        if (!(await confirmAsync(t('toast.switchDirConfirm', { dir: shortName })))) return;
      }
      if (!(await flushBeforeReplace())) return;
      supersedeOpen();
      replaceDocument({
        workspace: dir,
        documentName: '',
        documentPath: '',
        content: { type: 'markdown', text: '' },
        savedText: '',
        workingText: '',
        loading: false,
      });
      showToast(t('toast.workspaceSwitched', { dir: shortName }), 'success');
    },
    [flushBeforeReplace, options, replaceDocument, supersedeOpen],
  );

  const openAssistantFile = useCallback(
    (path: string) => openDocument(assistantFilePath(path, live.current.workspace)),
    [live, openDocument],
  );

  // ---- outside changes -----------------------------------------------------

  const handleFsChanged = useCallback(
    (event: FsChangedEvent) => {
      const s = live.current;
      if (event.kind === 'create' || event.kind === 'remove') {
        folderChanged(event.path);
        if (event.kind === 'remove' && !event.not_utf8) void documentGone(event.path);
        return;
      }
      // Editors (and our own writes) save by renaming a temporary file into
      // place, which the watcher reports as "modify"; a rename is reported as
      // a "modify" of both names. Either may bring a name the tree lacks.
      if (event.kind !== 'modify') return;
      // A path shown with U+FFFD for bytes that are not UTF-8 is another file than
      // the open document, even where it reads the same.
      if (s.documentPath && !event.not_utf8 && samePath(event.path, s.documentPath)) {
        void reloadFromDisk();
        return;
      }
      folderChanged(event.path);
    },
    [documentGone, folderChanged, live, reloadFromDisk],
  );

  // ---- reactions to a workspace change -------------------------------------

  const { workspace, devMode } = state;

  useEffect(() => {
    if (!workspace) return;
    const seq = ++listSeq.current;
    listDirectory(workspace)
      .then((listing) => {
        if (listSeq.current === seq) startTransition(() => update({ rootEntries: listing.entries }));
      })
      .catch(() => {
        // The entries shown belong to the previous workspace: opening them
        // under the new one would name files that are not there.
        if (listSeq.current === seq) update({ rootEntries: [] });
      });
    update({ recentFolders: updateRecentFolders(live.current.recentFolders, workspace) });
    rememberFolder(workspace).then(
      (recent) => {
        recentKnown.current = true;
        update({ recentFolders: recent });
      },
      (error: unknown) => console.error('[recent folders] not stored:', error),
    );
  }, [workspace, live, update]);

  useEffect(() => {
    let gone = false;
    loadRecentFolders(pageStorage()).then(
      (recent) => {
        if (!gone && !recentKnown.current) update({ recentFolders: recent });
      },
      (error: unknown) => console.error('[recent folders] not read:', error),
    );
    return () => {
      gone = true;
    };
  }, [update]);

  useEffect(() => {
    if (!workspace) return;
    let unlisten: (() => void) | undefined;
    let gone = false;
    void onFsChanged((event) => handleFsChanged(event)).then((stop) => {
      if (gone) stop();
      else unlisten = stop;
    });
    const timer = setTimeout(() => {
      watchDirectory(workspace).catch(() => undefined);
    }, WATCH_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
      unlisten?.();
    };
  }, [workspace, handleFsChanged]);

  useEffect(() => {
    if (!workspace || !devMode) {
      update({ gitIsRepo: false, gitBranch: '', gitChangedCount: 0 });
      return;
    }
    let cancelled = false;
    const timer = setTimeout(() => {
      gitStatus(workspace)
        .then((status) => {
          if (!cancelled) update({ gitIsRepo: status.is_repo, gitBranch: status.branch ?? '', gitChangedCount: status.files.length });
        })
        .catch(() => {
          if (!cancelled) update({ gitIsRepo: false, gitBranch: '', gitChangedCount: 0 });
        });
    }, GIT_SUMMARY_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [workspace, devMode, update]);

  // ---- start-up ------------------------------------------------------------

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    getInitialFile()
      .then((path) => {
        if (path) void openPath(path);
      })
      .catch(refusedName);
    homeDir()
      .then((home) => {
        if (home) update({ homeFolder: home });
      })
      .catch(() => undefined);
  }, [openPath, refusedName, update]);

  return {
    openFolder,
    openPath,
    openFromDialog,
    toggleDevMode,
    relistWorkspace,
    createEntry,
    renameEntry: renameWorkspaceEntry,
    trashEntry,
    copyEntryPath,
    switchWorkspace,
    openAssistantFile,
    handleFsChanged,
  };
}

