// The document session: the workspace folder, the open document and every
// rule for opening, editing, saving, auto-saving, snapshots, outside changes
// and drops. State lives in one record mirrored in a ref, so every operation,
// however old the closure that calls it, acts on the current values.
//
// Late answers: each replacement of the document takes a new document token;
// an answer started for an older token is dropped. Opens, listings and
// snapshot loads also carry their own request counters.
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  createDirectory,
  createFile,
  createSnapshot,
  deleteToTrash,
  getFileSize,
  getInitialFile,
  getSnapshotContent,
  gitStatus,
  listDirectory,
  listSnapshots,
  onFsChanged,
  openFileOrDir,
  readFile,
  renameEntry,
  saveFile,
  watchDirectory,
  bm25Init,
  preloadPythonEnv,
} from '../../shell/commands';
import { confirmAsync, homeDir } from '../../shell/platform';
import type { DirectoryEntry, FsChangedEvent, SnapshotInfo } from '../../shell/types';
import {
  baseName,
  contentText,
  documentKind,
  isTextKind,
  readContentByPath,
  readDroppedFile,
  revokeContentUrl,
  textContentFor,
  UnsupportedFileError,
  type DocumentContent,
  type FileKind,
} from '../kinds';
import { rejectionText, type ShowToast } from '../ui/toasts';
import {
  AUTO_SAVE_DELAY_MS,
  CLOSE_FLUSH_TIMEOUT_MS,
  DEVMODE_STORAGE_KEY,
  GIT_SUMMARY_DELAY_MS,
  LARGE_FILE_BYTES,
  OwnWrites,
  RECENT_STORAGE_KEY,
  WATCH_DELAY_MS,
  assistantFilePath,
  folderName,
  folderOf,
  isInsideWorkspace,
  joinWorkspace,
  nextViewMode,
  parseRecentFolders,
  pathAfterRename,
  renamedPath,
  samePath,
  sizeInMiB,
  updateRecentFolders,
  type ViewMode,
} from './sessionModel';

type Translate = (key: string, values?: Record<string, string | number>) => string;

export interface SessionState {
  workspace: string;
  documentName: string;
  documentPath: string;
  /** What the content view shows: the working text, or a snapshot's. */
  content: DocumentContent;
  /** The last text read from or written to the document's file. */
  savedText: string;
  /** The user's current text; saving always writes this, never a shown snapshot. */
  workingText: string;
  rootEntries: DirectoryEntry[];
  snapshots: SnapshotInfo[];
  selectedSnapshot: string | null;
  viewMode: ViewMode;
  dirty: boolean;
  loading: boolean;
  readOnly: boolean;
  conflictName: string | null;
  devMode: boolean;
  gitIsRepo: boolean;
  gitBranch: string;
  gitChangedCount: number;
  homeFolder: string;
  recentFolders: string[];
  /** Bumped whenever the document is replaced; late answers compare it. */
  docToken: number;
}

export interface SessionOptions {
  welcomeText: string;
  t: Translate;
  showToast: ShowToast;
  /** Called when a folder becomes the workspace through an open (the sidebar opens). */
  onFolderOpened?: () => void;
  /** Whether the assistant is answering right now (asked before a workspace switch). */
  assistantBusy?: () => boolean;
}

interface PendingSave {
  timer: ReturnType<typeof setTimeout>;
  path: string;
  text: string;
  kind: FileKind;
  token: number;
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // storage full or unavailable: the preference is simply not kept
  }
}

function sameEntries(a: readonly DirectoryEntry[], b: readonly DirectoryEntry[]): boolean {
  return a.length === b.length && a.every((entry, index) => entry.name === b[index].name && entry.is_dir === b[index].is_dir);
}

function initialState(welcomeText: string): SessionState {
  return {
    workspace: '',
    documentName: '',
    documentPath: '',
    content: { type: 'markdown', text: welcomeText },
    savedText: welcomeText,
    workingText: welcomeText,
    rootEntries: [],
    snapshots: [],
    selectedSnapshot: null,
    viewMode: 'preview',
    dirty: false,
    loading: false,
    readOnly: false,
    conflictName: null,
    devMode: readStorage(DEVMODE_STORAGE_KEY) === 'true',
    gitIsRepo: false,
    gitBranch: '',
    gitChangedCount: 0,
    homeFolder: '/',
    recentFolders: parseRecentFolders(readStorage(RECENT_STORAGE_KEY)),
    docToken: 0,
  };
}

export function derive(state: SessionState) {
  const kind = documentKind(state.documentName);
  return {
    kind,
    editing: state.viewMode !== 'preview',
    viewingHistory: state.selectedSnapshot !== null,
    editable: isTextKind(kind) && !state.readOnly,
    snapshotable: isTextKind(kind),
    exportable: kind === 'markdown',
  };
}

export function useDocumentSession(options: SessionOptions) {
  const [state, setState] = useState<SessionState>(() => initialState(options.welcomeText));
  const live = useRef(state);
  const opts = useRef(options);
  opts.current = options;

  const openSeq = useRef(0);
  const listSeq = useRef(0);
  const snapshotSeq = useRef(0);
  const pending = useRef<PendingSave | null>(null);
  /** Writes in flight, so a close request can wait for them. */
  const inFlight = useRef(new Set<Promise<unknown>>());
  const ownWrites = useRef(new OwnWrites());
  const started = useRef(false);
  const flushing = useRef<{ token: number; text: string; done: Promise<void> } | null>(null);

  const update = useCallback((patch: Partial<SessionState> | ((s: SessionState) => Partial<SessionState>)) => {
    const current = live.current;
    const change = typeof patch === 'function' ? patch(current) : patch;
    const next = { ...current, ...change };
    if (change.content && change.content !== current.content) revokeContentUrl(current.content);
    live.current = next;
    setState(next);
  }, []);

  const track = useCallback(<T,>(promise: Promise<T>): Promise<T> => {
    const set = inFlight.current;
    set.add(promise);
    const done = () => set.delete(promise);
    promise.then(done, done);
    return promise;
  }, []);

  /** Writes a document's text and remembers it as our own write. */
  const writeText = useCallback(
    (path: string, text: string) => {
      ownWrites.current.remember(path, text);
      return track(saveFile(path, text));
    },
    [track],
  );

  const refreshSnapshots = useCallback(async (path: string, token: number) => {
    if (!path) {
      update({ snapshots: [] });
      return;
    }
    let list: SnapshotInfo[] = [];
    try {
      list = await listSnapshots(path);
    } catch {
      list = [];
    }
    const s = live.current;
    if (s.docToken === token && samePath(s.documentPath, path)) update({ snapshots: list.slice(0, 50) });
  }, [update]);

  /** After a write of `text`: the file holds it; still dirty when the user typed on meanwhile. */
  const markWritten = useCallback(
    (path: string, text: string, token: number) => {
      const s = live.current;
      if (s.docToken !== token || !samePath(s.documentPath, path)) return false;
      update({ savedText: text, dirty: s.workingText !== text });
      return true;
    },
    [update],
  );

  const cancelAutoSave = useCallback(() => {
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
  }, []);

  const runAutoSave = useCallback(
    async (job: PendingSave) => {
      if (pending.current === job) pending.current = null;
      try {
        await writeText(job.path, job.text);
      } catch {
        console.error('[auto-save] failed for', job.path);
        return;
      }
      const current = markWritten(job.path, job.text, job.token);
      if (isTextKind(job.kind)) {
        try {
          await track(createSnapshot(job.path, job.text));
        } catch {
          // a missing snapshot is not worth a message
        }
        if (current) await refreshSnapshots(job.path, job.token);
      }
    },
    [markWritten, refreshSnapshots, track, writeText],
  );

  /** Step 1 of every replacement: drop the timer, write a dirty text document at once. */
  const flushBeforeReplace = useCallback(async () => {
    cancelAutoSave();
    const s = live.current;
    if (!s.dirty || !s.documentPath || s.readOnly || !isTextKind(documentKind(s.documentName))) return;
    const { documentPath: path, workingText: text, docToken: token } = s;
    // Two replacements in quick succession share one write of the same text.
    const running = flushing.current;
    if (running && running.token === token && running.text === text) return running.done;
    const done = (async () => {
      try {
        await writeText(path, text);
      } catch {
        opts.current.showToast(opts.current.t('toast.autoSaveFailed'), 'error');
        return;
      }
      markWritten(path, text, token);
      try {
        await track(createSnapshot(path, text));
      } catch {
        // ignored as for every snapshot write
      }
    })();
    flushing.current = { token, text, done };
    try {
      await done;
    } finally {
      if (flushing.current?.done === done) flushing.current = null;
    }
  }, [cancelAutoSave, markWritten, track, writeText]);

  // ---- opening -------------------------------------------------------------

  const openFolder = useCallback(
    (dir: string) => {
      update({ workspace: dir });
      opts.current.onFolderOpened?.();
      bm25Init(dir).catch((error) => console.error('BM25 init failed:', error));
      preloadPythonEnv().catch((error) => console.error('Python preload failed:', error));
    },
    [update],
  );

  const openDocument = useCallback(
    async (path: string) => {
      const { t, showToast } = opts.current;
      await flushBeforeReplace();
      const seq = ++openSeq.current;
      const latest = () => openSeq.current === seq;
      update({ loading: true });
      const name = baseName(path);
      try {
        let size: number | undefined;
        try {
          size = await getFileSize(path);
        } catch {
          size = undefined;
        }
        if (size !== undefined && size > LARGE_FILE_BYTES) {
          const yes = await confirmAsync(t('toast.largeFile', { size: sizeInMiB(size) }));
          if (!yes || !latest()) {
            if (latest()) update({ loading: false });
            return;
          }
        }
        let content: DocumentContent;
        try {
          content = await readContentByPath(path);
        } catch (error) {
          if (error instanceof UnsupportedFileError) {
            if (latest()) {
              showToast(t('toast.unsupported'), 'warning');
              update({ loading: false });
            }
            return;
          }
          throw error;
        }
        if (!latest()) {
          revokeContentUrl(content);
          return;
        }
        // Whatever an answer for the previous document does from here on, it no longer applies.
        cancelAutoSave();
        const text = contentText(content);
        const s = live.current;
        const token = s.docToken + 1;
        update({
          content,
          savedText: text ?? '',
          workingText: text ?? '',
          selectedSnapshot: null,
          viewMode: 'preview',
          dirty: false,
          readOnly: false,
          conflictName: null,
          documentName: name,
          documentPath: path,
          snapshots: [],
          docToken: token,
          workspace: s.workspace && isInsideWorkspace(path, s.workspace) ? s.workspace : folderOf(path),
        });
        if (isTextKind(documentKind(name)) && text !== undefined) {
          try {
            await createSnapshot(path, text);
          } catch {
            // ignored
          }
          await refreshSnapshots(path, token);
        }
      } catch {
        if (latest()) showToast(t('toast.openFailed'), 'error', 4000);
      } finally {
        if (latest()) update({ loading: false });
      }
    },
    [cancelAutoSave, flushBeforeReplace, refreshSnapshots, update],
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

  const openFromDialog = useCallback(async () => {
    let chosen: string | null = null;
    try {
      chosen = await openFileOrDir();
    } catch (error) {
      console.error('Open dialog failed:', error);
      return;
    }
    if (!chosen) return;
    await openPath(chosen);
  }, [openPath]);

  // ---- editing and saving --------------------------------------------------

  const editDocument = useCallback(
    (text: string) => {
      const s = live.current;
      // A shown snapshot is read-only: an edit derived from its text (such as
      // "Format Markdown") would replace the user's working text with it.
      if (s.selectedSnapshot !== null) return;
      update({
        content: textContentFor(s.documentName, text),
        workingText: text,
        dirty: true,
      });
      cancelAutoSave();
      if (!s.documentPath || s.readOnly) return;
      const job: PendingSave = {
        path: s.documentPath,
        text,
        kind: documentKind(s.documentName),
        token: s.docToken,
        timer: undefined as unknown as ReturnType<typeof setTimeout>,
      };
      job.timer = setTimeout(() => void runAutoSave(job), AUTO_SAVE_DELAY_MS);
      pending.current = job;
    },
    [cancelAutoSave, runAutoSave, update],
  );

  const saveDocument = useCallback(async () => {
    const { t, showToast } = opts.current;
    const s = live.current;
    const kind = documentKind(s.documentName);
    if (!s.documentPath || !s.dirty || !isTextKind(kind) || s.readOnly) return;
    const { documentPath: path, workingText: text, docToken: token } = s;
    try {
      await writeText(path, text);
    } catch {
      showToast(t('toast.saveFailed'), 'error', 4000);
      return;
    }
    const current = markWritten(path, text, token);
    try {
      await track(createSnapshot(path, text));
    } catch {
      // ignored
    }
    if (current) await refreshSnapshots(path, token);
    showToast(t('toast.saved'), 'success');
  }, [markWritten, refreshSnapshots, track, writeText]);

  /**
   * Puts the last typed text on disk before the window closes: a pending
   * auto-save is written at once, and writes already running are awaited,
   * both within `timeoutMs`.
   */
  const flushBeforeClose = useCallback(
    async (timeoutMs = CLOSE_FLUSH_TIMEOUT_MS): Promise<boolean> => {
      const job = pending.current;
      const work: Promise<unknown>[] = [...inFlight.current];
      if (job) {
        cancelAutoSave();
        work.push(runAutoSave(job));
      } else {
        const s = live.current;
        if (s.dirty && s.documentPath && !s.readOnly && isTextKind(documentKind(s.documentName))) {
          work.push(writeText(s.documentPath, s.workingText).then(() => markWritten(s.documentPath, s.workingText, s.docToken)));
        }
      }
      if (work.length === 0) return true;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<boolean>((resolve) => {
        timer = setTimeout(() => resolve(false), timeoutMs);
      });
      const finished = Promise.allSettled(work).then(() => true);
      const result = await Promise.race([finished, timeout]);
      clearTimeout(timer);
      return result;
    },
    [cancelAutoSave, markWritten, runAutoSave, writeText],
  );

  // ---- snapshots and modes -------------------------------------------------

  const selectSnapshot = useCallback(
    async (id: string | null) => {
      const s = live.current;
      const seq = ++snapshotSeq.current;
      if (id === null) {
        update({ selectedSnapshot: null, content: textContentFor(s.documentName, s.workingText) });
        return;
      }
      const token = s.docToken;
      try {
        const text = await getSnapshotContent(s.documentPath, id);
        const now = live.current;
        if (snapshotSeq.current !== seq || now.docToken !== token) return;
        update({ selectedSnapshot: id, content: textContentFor(now.documentName, text), viewMode: 'preview' });
      } catch {
        if (snapshotSeq.current === seq && live.current.docToken === token) {
          opts.current.showToast(opts.current.t('toast.loadHistoryFailed'), 'error');
        }
      }
    },
    [update],
  );

  const cycleViewMode = useCallback(() => {
    const s = live.current;
    const d = derive(s);
    if (d.viewingHistory || !d.editable) return;
    if (!s.documentPath && s.viewMode === 'preview') {
      opts.current.showToast(opts.current.t('toast.openFirst'), 'warning');
      return;
    }
    update({ viewMode: nextViewMode(s.viewMode) });
  }, [update]);

  const setViewMode = useCallback((mode: ViewMode) => update({ viewMode: mode }), [update]);

  const toggleDevMode = useCallback(() => {
    const devMode = !live.current.devMode;
    writeStorage(DEVMODE_STORAGE_KEY, devMode ? 'true' : 'false');
    update({ devMode });
    return devMode;
  }, [update]);

  // ---- workspace entries ---------------------------------------------------

  /**
   * Lists the top level again; a new list rebuilds the tree. `keepUnchanged`
   * keeps the tree as the user expanded it when the top level came back the
   * same (a top-level file came and went). Changes below the top level never
   * keep it: its folders' listings are stale then.
   */
  const relistWorkspace = useCallback(async (keepUnchanged = false) => {
    const workspace = live.current.workspace;
    if (!workspace) return;
    const seq = ++listSeq.current;
    try {
      const listing = await listDirectory(workspace);
      if (listSeq.current !== seq || live.current.workspace !== workspace) return;
      if (keepUnchanged && sameEntries(live.current.rootEntries, listing.entries)) return;
      startTransition(() => update({ rootEntries: listing.entries }));
    } catch {
      // the tree keeps what it shows
    }
  }, [update]);

  const createEntry = useCallback(
    async (kind: 'file' | 'folder', name: string, template = '') => {
      const { t, showToast } = opts.current;
      const workspace = live.current.workspace;
      if (!workspace) return;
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
    [relistWorkspace],
  );

  const renameWorkspaceEntry = useCallback(
    async (relative: string, newName: string) => {
      const { t, showToast } = opts.current;
      const workspace = live.current.workspace;
      if (!workspace) return;
      const oldPath = joinWorkspace(workspace, relative);
      const newPath = renamedPath(workspace, relative, newName);
      try {
        await renameEntry(oldPath, newPath);
      } catch (error) {
        showToast(rejectionText(error, t('toast.renameFailed')), 'error');
        return;
      }
      const moved = pathAfterRename(live.current.documentPath, oldPath, newPath);
      if (moved !== undefined) {
        update({ documentPath: moved, documentName: baseName(moved) });
        // A pending auto-save follows the document, so it never re-creates the old name.
        if (pending.current) pending.current.path = moved;
        // Snapshots are kept per path: the timeline shows those of the new one.
        void refreshSnapshots(moved, live.current.docToken);
      }
      await relistWorkspace();
      showToast(t('toast.renamed'), 'success');
    },
    [refreshSnapshots, relistWorkspace, update],
  );

  const trashEntry = useCallback(
    async (relative: string) => {
      const { t, showToast } = opts.current;
      const workspace = live.current.workspace;
      if (!workspace) return;
      try {
        await deleteToTrash(joinWorkspace(workspace, relative));
      } catch (error) {
        showToast(rejectionText(error, t('toast.deleteFailed')), 'error');
        return;
      }
      await relistWorkspace();
      showToast(t('toast.movedToTrash'), 'success');
    },
    [relistWorkspace],
  );

  const copyEntryPath = useCallback(async (relative: string) => {
    const { t, showToast } = opts.current;
    const text = `${live.current.workspace}/${relative}`;
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      console.error('Copy path failed:', error);
      return;
    }
    showToast(t('toast.copiedPath'), 'success');
  }, []);

  const switchWorkspace = useCallback(
    async (dir: string, assistantOpen = false) => {
      const { t, showToast } = opts.current;
      const shortName = folderName(dir);
      if (assistantOpen && opts.current.assistantBusy?.()) {
        if (!(await confirmAsync(t('toast.switchDirConfirm', { dir: shortName })))) return;
      }
      await flushBeforeReplace();
      openSeq.current++;
      const s = live.current;
      update({
        workspace: dir,
        documentName: '',
        documentPath: '',
        content: { type: 'markdown', text: '' },
        savedText: '',
        workingText: '',
        selectedSnapshot: null,
        snapshots: [],
        dirty: false,
        readOnly: false,
        viewMode: 'preview',
        conflictName: null,
        loading: false,
        docToken: s.docToken + 1,
      });
      showToast(t('toast.workspaceSwitched', { dir: shortName }), 'success');
    },
    [flushBeforeReplace, update],
  );

  const openAssistantFile = useCallback(
    (path: string) => openDocument(assistantFilePath(path, live.current.workspace)),
    [openDocument],
  );

  const openDroppedFile = useCallback(
    async (file: File) => {
      const { t, showToast } = opts.current;
      await flushBeforeReplace();
      openSeq.current++;
      let content: DocumentContent;
      try {
        content = await readDroppedFile(file);
      } catch {
        showToast(t('toast.readFailed'), 'error');
        return;
      }
      const text = contentText(content);
      update({
        content,
        savedText: text ?? '',
        workingText: text ?? '',
        documentName: file.name,
        documentPath: '',
        selectedSnapshot: null,
        viewMode: 'preview',
        dirty: false,
        readOnly: true,
        snapshots: [],
        conflictName: null,
        loading: false,
        docToken: live.current.docToken + 1,
      });
      showToast(t('toast.opened', { name: file.name }), 'success');
    },
    [flushBeforeReplace, update],
  );

  // ---- outside changes -----------------------------------------------------

  const reloadFromDisk = useCallback(async () => {
    const s = live.current;
    const { documentPath: path, documentName: name, docToken: token } = s;
    const kind = documentKind(name);
    if (!isTextKind(kind)) {
      try {
        const content = await readContentByPath(path);
        if (live.current.docToken === token) update({ content });
        else revokeContentUrl(content);
      } catch {
        // a failed re-read keeps what is shown
      }
      return;
    }
    let text: string;
    try {
      text = await readFile(path);
    } catch {
      return;
    }
    const now = live.current;
    if (now.docToken !== token) return;
    if (text === now.savedText) return;
    if (now.dirty) {
      // Our own save coming back is no outside change: nothing to ask.
      if (ownWrites.current.isOwn(path, text)) return;
      if (now.conflictName === null) update({ conflictName: now.documentName });
      return;
    }
    update({
      savedText: text,
      workingText: text,
      ...(now.selectedSnapshot === null ? { content: textContentFor(name, text) } : {}),
    });
  }, [update]);

  const handleFsChanged = useCallback(
    (event: FsChangedEvent) => {
      const s = live.current;
      const topLevel = samePath(folderOf(event.path), s.workspace.replace(/[\\/]+$/, ''));
      if (event.kind === 'create' || event.kind === 'remove') {
        void relistWorkspace(topLevel);
        return;
      }
      // Editors (and our own writes) save by renaming a temporary file into
      // place, which the watcher reports as "modify": a name the tree does not
      // show yet is a new entry.
      const name = baseName(event.path);
      if (event.kind === 'modify' && topLevel && !s.rootEntries.some((entry) => entry.name === name)) void relistWorkspace(true);
      if (event.kind === 'modify' && s.documentPath && samePath(event.path, s.documentPath)) void reloadFromDisk();
    },
    [relistWorkspace, reloadFromDisk],
  );

  const keepMine = useCallback(() => update({ conflictName: null }), [update]);
  const dismissConflict = keepMine;

  const loadExternalVersion = useCallback(async () => {
    cancelAutoSave();
    update({ conflictName: null });
    const s = live.current;
    const { documentPath: path, documentName: name, docToken: token } = s;
    try {
      const text = await readFile(path);
      if (live.current.docToken !== token) return;
      update({ content: textContentFor(name, text), savedText: text, workingText: text, dirty: false, selectedSnapshot: null });
    } catch {
      opts.current.showToast(opts.current.t('toast.loadExternalFailed'), 'error');
    }
  }, [cancelAutoSave, update]);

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
    const recent = updateRecentFolders(live.current.recentFolders, workspace);
    writeStorage(RECENT_STORAGE_KEY, JSON.stringify(recent));
    update({ recentFolders: recent });
  }, [workspace, update]);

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

  // ---- start-up and teardown -----------------------------------------------

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    getInitialFile()
      .then((path) => {
        if (path) void openPath(path);
      })
      .catch(() => undefined);
    homeDir()
      .then((home) => {
        if (home) update({ homeFolder: home });
      })
      .catch(() => undefined);
  }, [openPath, update]);

  useEffect(
    () => () => {
      cancelAutoSave();
      revokeContentUrl(live.current.content);
    },
    [cancelAutoSave],
  );

  const operations = useMemo(
    () => ({
      openDocument,
      openFolder,
      openFromDialog,
      openPath,
      editDocument,
      saveDocument,
      selectSnapshot,
      cycleViewMode,
      setViewMode,
      toggleDevMode,
      relistWorkspace,
      createEntry,
      renameEntry: renameWorkspaceEntry,
      trashEntry,
      copyEntryPath,
      switchWorkspace,
      openAssistantFile,
      openDroppedFile,
      keepMine,
      dismissConflict,
      loadExternalVersion,
      flushBeforeClose,
      handleFsChanged,
    }),
    [
      openDocument,
      openFolder,
      openFromDialog,
      openPath,
      editDocument,
      saveDocument,
      selectSnapshot,
      cycleViewMode,
      setViewMode,
      toggleDevMode,
      relistWorkspace,
      createEntry,
      renameWorkspaceEntry,
      trashEntry,
      copyEntryPath,
      switchWorkspace,
      openAssistantFile,
      openDroppedFile,
      keepMine,
      dismissConflict,
      loadExternalVersion,
      flushBeforeClose,
      handleFsChanged,
    ],
  );

  return { state, derived: derive(state), live, ...operations };
}

export type DocumentSession = ReturnType<typeof useDocumentSession>;
