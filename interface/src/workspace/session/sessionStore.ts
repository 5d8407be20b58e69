// The session's one record and the "live" reference the folder, document and
// snapshot hooks share. Every operation reads the current values through the
// reference, however old the closure that calls it; `update` writes the
// reference at once and shows the change in React.
//
// Typing changes only the text: such an update waits until the typing
// pauses before it re-renders the workspace (the editor already shows the
// text), while any other update shows everything at once.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { readStored } from '../../shell/storage';
import type { DirectoryEntry, FileEncoding, SnapshotInfo } from '../../shell/types';
import { documentKind, isTextKind, revokeContentUrl, type DocumentContent } from '../kinds';
import type { ShowToast } from '../../ui/toasts';
import { DEVMODE_STORAGE_KEY, type ViewMode } from './sessionModel';

export type Translate = (key: string, values?: Record<string, string | number>) => string;

/** A folder whose listing changed below the top level ("/"-joined, relative to the workspace). */
export interface FolderChange {
  folder: string;
  seq: number;
}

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
  /** The last change reported inside a subfolder; the tree lists that folder again. */
  folderChange: FolderChange | null;
  snapshots: SnapshotInfo[];
  selectedSnapshot: string | null;
  viewMode: ViewMode;
  dirty: boolean;
  loading: boolean;
  /**
   * Only the start of the document's text has arrived and is shown (`content`);
   * until the whole has, nothing edits, saves or snapshots the document.
   */
  partial: boolean;
  readOnly: boolean;
  /**
   * The document's bytes were read by a guess of their charset or with bytes
   * replaced: until the user chooses to save it as UTF-8, nothing writes its
   * file (typing goes into its snapshots) and the notice says so.
   */
  encodingNotice: FileEncoding | null;
  conflictName: string | null;
  /**
   * The user put the question about an outside change off ("Decide Later"):
   * saves stay held and a notice says so, but nothing asks again until the
   * user turns to it.
   */
  conflictDeferred: boolean;
  devMode: boolean;
  gitIsRepo: boolean;
  gitBranch: string;
  gitChangedCount: number;
  homeFolder: string;
  recentFolders: string[];
  /** Bumped whenever the document is replaced; late answers compare it. */
  docToken: number;
  /**
   * Bumped whenever `content` takes a text that did not come from the
   * document's editor (an open, a reload, a snapshot, "Format Markdown"): only
   * then does the editor put the shown text in place of its own.
   */
  textRevision: number;
  /** The text revision at which `content` last took the file's own text in a reload (see EditorDiskRevision). */
  diskRevision: number;
}

export interface SessionOptions {
  welcomeText: string;
  t: Translate;
  showToast: ShowToast;
  /** Called when a folder becomes the workspace through an open (the sidebar opens). */
  onFolderOpened?: () => void;
  /** Whether the assistant is answering right now (asked before a workspace switch). */
  assistantBusy?: () => boolean;
  /**
   * Makes the editors report the changes they hold back while typing goes
   * on; called before anything reads or replaces the document's text.
   */
  flushEdits?: () => void;
}

/** How long typing must pause before the workspace shows the typed text. */
export const TEXT_COMMIT_DELAY_MS = 200;

function initialState(welcomeText: string): SessionState {
  return {
    workspace: '',
    documentName: '',
    documentPath: '',
    content: { type: 'markdown', text: welcomeText },
    savedText: welcomeText,
    workingText: welcomeText,
    rootEntries: [],
    folderChange: null,
    snapshots: [],
    selectedSnapshot: null,
    viewMode: 'preview',
    dirty: false,
    loading: false,
    partial: false,
    readOnly: false,
    encodingNotice: null,
    conflictName: null,
    conflictDeferred: false,
    devMode: readStored(DEVMODE_STORAGE_KEY) === 'true',
    gitIsRepo: false,
    gitBranch: '',
    gitChangedCount: 0,
    homeFolder: '/',
    // The shared list arrives after the first paint (recentFolders.ts).
    recentFolders: [],
    docToken: 0,
    textRevision: 0,
    diskRevision: -1,
  };
}

export function derive(state: SessionState) {
  const kind = documentKind(state.documentName);
  return {
    kind,
    editing: state.viewMode !== 'preview',
    viewingHistory: state.selectedSnapshot !== null,
    editable: isTextKind(kind) && !state.readOnly && !state.partial,
    snapshotable: isTextKind(kind),
    exportable: kind === 'markdown' && !state.partial,
  };
}

export type Patch = Partial<SessionState> | ((s: SessionState) => Partial<SessionState>);

export interface SessionStore {
  state: SessionState;
  live: MutableRefObject<SessionState>;
  options: MutableRefObject<SessionOptions>;
  /** `typing`: only the text changed; shown once typing pauses. */
  update: (patch: Patch, typing?: 'typing') => void;
  /** Writes in flight, so a close request can wait for them. */
  track: <T>(promise: Promise<T>) => Promise<T>;
  inFlight: MutableRefObject<Set<Promise<unknown>>>;
  /** Takes in the editors' held-back changes (see SessionOptions.flushEdits). */
  flushEdits: () => void;
}

export function useSessionStore(options: SessionOptions): SessionStore {
  const [state, setState] = useState<SessionState>(() => initialState(options.welcomeText));
  const live = useRef(state);
  const opts = useRef(options);
  opts.current = options;
  const commit = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inFlight = useRef(new Set<Promise<unknown>>());

  const update = useCallback((patch: Patch, typing?: 'typing') => {
    const current = live.current;
    const change = typeof patch === 'function' ? patch(current) : patch;
    const next = { ...current, ...change };
    // New content is news to the editor unless the change says whose text it is.
    if (change.content && change.content !== current.content && change.textRevision === undefined) {
      next.textRevision = current.textRevision + 1;
    }
    if (change.content && change.content !== current.content) revokeContentUrl(current.content);
    live.current = next;
    if (commit.current !== null) clearTimeout(commit.current);
    commit.current = null;
    if (typing) {
      commit.current = setTimeout(() => {
        commit.current = null;
        setState(live.current);
      }, TEXT_COMMIT_DELAY_MS);
      return;
    }
    setState(next);
  }, []);

  useEffect(
    () => () => {
      if (commit.current !== null) clearTimeout(commit.current);
    },
    [],
  );

  const track = useCallback(<T,>(promise: Promise<T>): Promise<T> => {
    const set = inFlight.current;
    set.add(promise);
    const done = () => set.delete(promise);
    promise.then(done, done);
    return promise;
  }, []);

  const flushEdits = useCallback(() => opts.current.flushEdits?.(), []);

  return { state, live, options: opts, update, track, inFlight, flushEdits };
}
