import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fs = vi.hoisted(() => {
  const state = {
    files: new Map<string, string>(),
    snapshots: new Map<string, { id: string; created_at: string; text: string }[]>(),
    fsHandler: null as null | ((event: { path: string; kind: string }) => void),
    /** When set, save_file waits for this gate before writing. */
    saveGate: null as null | Promise<void>,
    hangSaves: false,
    /** When set, a streamed read hands over the start and then waits for this gate before the rest. */
    streamGate: null as null | Promise<void>,
    /** A streamed read whose rest never arrives. */
    streamBreaks: false,
    /** Called as soon as a streamed read's start has been handed over, before its paint is waited for. */
    startHandedOver: null as null | (() => void),
    /** Top-level entries listed for a folder. */
    listings: new Map<string, { name: string; is_dir: boolean }[]>(),
    /** When set, save_file refuses with this text (the file was deleted, say). */
    saveRefusal: null as null | string,
    /** When set, create_snapshot refuses too. */
    snapshotRefusal: null as null | string,
    /** What get_file_encoding reports per path (UTF-8 when absent). */
    encodings: new Map<string, { encoding: string; guessed: boolean; replaced: boolean }>(),
  };
  let seq = 0;
  const api = {
    state,
    saveFile: vi.fn(async (path: string, content: string) => {
      if (state.hangSaves) return new Promise<null>(() => undefined);
      if (state.saveGate) await state.saveGate;
      if (state.saveRefusal) throw state.saveRefusal;
      state.files.set(path, content);
      return null;
    }),
    readFile: vi.fn(async (path: string) => {
      const text = state.files.get(path);
      if (text === undefined) throw 'No such file';
      return text;
    }),
    readFileStreaming: vi.fn(async (path: string, startChars: number, onStart: (start: string) => Promise<unknown> | void) => {
      const text = state.files.get(path);
      if (text === undefined) throw 'No such file';
      if (text.length <= startChars) return text;
      const painted = onStart(text.slice(0, startChars));
      state.startHandedOver?.();
      await painted;
      if (state.streamGate) await state.streamGate;
      if (state.streamBreaks) throw new SyntaxError('the reply ended before its text did');
      return text;
    }),
    readFileBinary: vi.fn(async (): Promise<number[]> => []),
    getFileEncoding: vi.fn(async (path: string) => {
      if (!state.files.has(path)) throw 'Not a valid file';
      return state.encodings.get(path) ?? { encoding: 'utf-8', guessed: false, replaced: false };
    }),
    getFileSize: vi.fn(async (path: string) => {
      const text = state.files.get(path);
      if (text === undefined) throw 'No such file';
      return text.length;
    }),
    listDirectory: vi.fn(async (path: string) => {
      if (state.files.has(path)) throw 'Not a directory';
      if (path.endsWith('/locked')) throw 'Permission denied';
      const entries = state.listings.get(path) ?? [];
      return { entries: [...entries], truncated: false, total: entries.length };
    }),
    createSnapshot: vi.fn(async (filePath: string, content: string) => {
      if (state.snapshotRefusal) throw state.snapshotRefusal;
      const list = state.snapshots.get(filePath) ?? [];
      if (list[0]?.text === content) return false;
      list.unshift({ id: `s${++seq}`, created_at: new Date().toISOString(), text: content });
      state.snapshots.set(filePath, list);
      return true;
    }),
    listSnapshots: vi.fn(async (filePath: string) => (state.snapshots.get(filePath) ?? []).map(({ id, created_at }) => ({ id, created_at }))),
    getSnapshotContent: vi.fn(async (filePath: string, id: string) => {
      const found = (state.snapshots.get(filePath) ?? []).find((entry) => entry.id === id);
      if (!found) throw 'Snapshot not found';
      return found.text;
    }),
    onFsChanged: vi.fn(async (handler: (event: { path: string; kind: string }) => void) => {
      state.fsHandler = handler;
      return () => {
        if (state.fsHandler === handler) state.fsHandler = null;
      };
    }),
    getInitialFile: vi.fn(async () => null),
    watchDirectory: vi.fn(async () => null),
    gitStatus: vi.fn(async () => ({ is_repo: false, branch: '', files: [] })),
    bm25Init: vi.fn(async () => null),
    preloadPythonEnv: vi.fn(async () => null),
    openFileOrDir: vi.fn(async () => null),
    createFile: vi.fn(async () => null),
    createDirectory: vi.fn(async () => null),
    renameEntry: vi.fn(async () => null),
    deleteToTrash: vi.fn(async () => null),
  };
  return api;
});

vi.mock('../../shell/commands', () => fs);
vi.mock('../../shell/platform', () => ({
  confirmAsync: vi.fn(async () => true),
  homeDir: vi.fn(async () => '/home/ann'),
  convertFileSrc: (path: string) => `/asset/${encodeURIComponent(path)}`,
}));

import { confirmAsync } from '../../shell/platform';
import { strToU8, zipSync } from 'fflate';
import { useDocumentSession, type DocumentSession } from './useDocumentSession';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let session: DocumentSession;
const toasts: string[] = [];

let renders = 0;
/** Typing the editor has not reported yet; it reports it when the session asks. */
let heldBack: string | null = null;

function Probe() {
  renders++;
  session = useDocumentSession({
    welcomeText: '# Welcome',
    t: (key) => key,
    showToast: (message) => void toasts.push(message),
    flushEdits: () => {
      const text = heldBack;
      heldBack = null;
      if (text !== null) session.editDocument(text);
    },
  });
  return null;
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function run<T>(work: () => Promise<T> | T): Promise<T> {
  let result!: T;
  await act(async () => {
    result = await work();
  });
  return result;
}

/** A Word file whose one run unpacks to 70 MB. */
function wordBomb(): Uint8Array {
  const body = `<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>${'a'.repeat(70 * 1024 * 1024)}</w:t></w:r></w:p></w:body></w:document>`;
  return zipSync({ 'word/document.xml': strToU8(body) }, { level: 1 });
}

const A = '/w/a.md';
const B = '/w/b.md';

beforeEach(async () => {
  vi.useFakeTimers();
  localStorage.clear();
  toasts.length = 0;
  fs.state.files = new Map([
    [A, 'alpha'],
    [B, 'beta'],
  ]);
  fs.state.snapshots = new Map();
  fs.state.saveGate = null;
  fs.state.hangSaves = false;
  fs.state.streamGate = null;
  fs.state.streamBreaks = false;
  fs.state.startHandedOver = null;
  fs.state.listings = new Map();
  fs.state.saveRefusal = null;
  fs.state.snapshotRefusal = null;
  fs.state.encodings = new Map();
  vi.clearAllMocks();
  root = createRoot(document.createElement('div'));
  await act(async () => root.render(<Probe />));
  await settle();
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

const savesOf = (path: string) => fs.saveFile.mock.calls.filter(([p]) => p === path).map(([, text]) => text);

describe('document session', () => {
  it('writes a burst of edits once, 3 s after the last, and adds one snapshot', async () => {
    await run(() => session.openDocument(A));
    expect(fs.state.snapshots.get(A)).toHaveLength(1);
    for (let i = 1; i <= 10; i++) {
      await run(() => session.editDocument('alpha' + '!'.repeat(i)));
      await settle(1000);
    }
    expect(fs.saveFile).not.toHaveBeenCalled();
    await settle(3000);
    expect(savesOf(A)).toEqual(['alpha!!!!!!!!!!']);
    expect(fs.state.snapshots.get(A)).toHaveLength(2);
    expect(session.state.snapshots).toHaveLength(2);
    expect(session.state.dirty).toBe(false);
  });

  it('shows typing in the workspace once typing pauses; only the first change of a burst renders at once', async () => {
    await run(() => session.openDocument(A));
    const before = renders;
    await run(() => session.editDocument('alpha 1'));
    expect(renders).toBe(before + 1);
    expect(session.state.dirty).toBe(true);
    for (let i = 2; i <= 5; i++) {
      await run(() => session.editDocument(`alpha ${i}`));
      await settle(50);
    }
    expect(renders).toBe(before + 1);
    expect(session.live.current.workingText).toBe('alpha 5');
    await settle(200);
    expect(renders).toBe(before + 2);
    expect(session.state.content).toEqual({ type: 'markdown', text: 'alpha 5' });
  });

  it("moves the text revision for every text from outside the editor, never for the editor's own reports", async () => {
    const revision = () => session.live.current.textRevision;
    await run(() => session.openDocument(A));
    const opened = revision();
    await run(() => session.editDocument('alpha 1'));
    await run(() => session.editDocument('alpha 12'));
    await settle(3500); // the auto-save writes and takes the snapshot
    expect(fs.state.files.get(A)).toBe('alpha 12');
    expect(revision()).toBe(opened);
    await run(() => session.editDocument('# formatted\n', 'outside'));
    expect(revision()).toBe(opened + 1);
    await settle(3500);
    fs.state.files.set(A, 'outside');
    await run(async () => fs.state.fsHandler?.({ path: A, kind: 'modify' }));
    await settle();
    expect(session.state.content).toEqual({ type: 'markdown', text: 'outside' });
    expect(revision()).toBe(opened + 2);
  });

  it("takes in the editor's held-back typing before it saves or reacts to an outside change", async () => {
    await run(() => session.openDocument(A));
    heldBack = 'alpha typed';
    await run(() => session.saveDocument());
    expect(fs.state.files.get(A)).toBe('alpha typed');

    heldBack = 'alpha typed more';
    fs.state.files.set(A, 'outside');
    await run(async () => fs.state.fsHandler?.({ path: A, kind: 'modify' }));
    await settle();
    expect(session.state.conflictName).toBe('a.md');
    expect(session.state.workingText).toBe('alpha typed more');
  });

  it('saves the working text while a snapshot is shown, and Back to Latest shows it', async () => {
    await run(() => session.openDocument(A));
    const first = session.state.snapshots[0].id;
    await run(() => session.editDocument('working text'));
    await run(() => session.selectSnapshot(first));
    expect(session.state.content).toEqual({ type: 'markdown', text: 'alpha' });
    await run(() => session.editDocument('# formatted snapshot\n'));
    expect(session.state.workingText).toBe('working text');
    await run(() => session.saveDocument());
    expect(fs.state.files.get(A)).toBe('working text');
    await run(() => session.selectSnapshot(null));
    await run(() => session.editDocument('more working text'));
    await run(() => session.selectSnapshot(first));
    await run(() => session.selectSnapshot(null));
    expect(session.state.content).toEqual({ type: 'markdown', text: 'more working text' });
    expect(session.state.dirty).toBe(true);
  });

  it('drops late answers that belong to the previous document', async () => {
    await run(() => session.openDocument(A));
    const snapshotId = session.state.snapshots[0].id;
    await run(() => session.editDocument('alpha edited'));
    let release!: () => void;
    fs.state.saveGate = new Promise<void>((resolve) => (release = resolve));
    await settle(3000); // the auto-save of A is now in flight
    const loadingSnapshot = session.selectSnapshot(snapshotId);
    fs.state.saveGate = null;
    await run(() => session.openDocument(B)); // A's flush finds nothing pending
    release();
    await run(() => loadingSnapshot);
    await settle();
    expect(session.state.documentPath).toBe(B);
    expect(session.state.content).toEqual({ type: 'markdown', text: 'beta' });
    expect(session.state.savedText).toBe('beta');
    expect(session.state.dirty).toBe(false);
    expect(fs.state.files.get(A)).toBe('alpha edited');
  });

  it('writes a dirty document before opening the next, and only the latest of two opens is shown', async () => {
    await run(() => session.openDocument(A));
    await run(() => session.editDocument('alpha 2'));
    const first = session.openDocument(A);
    const second = session.openDocument(B);
    await run(() => Promise.all([first, second]));
    expect(savesOf(A)).toEqual(['alpha 2']);
    expect(session.state.documentPath).toBe(B);
    expect(session.state.loading).toBe(false);
  });

  it('does not take its own auto-save for an outside change', async () => {
    await run(() => session.openDocument(A));
    await run(() => session.editDocument('mine 1'));
    await settle(3000);
    await run(() => session.editDocument('mine 2')); // dirty again before the watcher reports
    await run(async () => fs.state.fsHandler?.({ path: A, kind: 'modify' }));
    await settle();
    expect(session.state.conflictName).toBeNull();
    expect(session.state.content).toEqual({ type: 'markdown', text: 'mine 2' });
  });

  it('asks about an outside change to a dirty document and reloads a clean one', async () => {
    await run(() => session.openDocument(A));
    fs.state.files.set(A, 'outside 1');
    await run(async () => fs.state.fsHandler?.({ path: 'C:'.slice(2) + A, kind: 'modify' }));
    await settle();
    expect(session.state.content).toEqual({ type: 'markdown', text: 'outside 1' });
    await run(() => session.editDocument('mine'));
    fs.state.files.set(A, 'outside 2');
    await run(async () => fs.state.fsHandler?.({ path: A, kind: 'modify' }));
    await settle();
    expect(session.state.conflictName).toBe('a.md');
    await run(() => session.loadExternalVersion());
    await settle(5000);
    expect(session.state.content).toEqual({ type: 'markdown', text: 'outside 2' });
    expect(fs.state.files.get(A)).toBe('outside 2'); // the cancelled auto-save never wrote "mine"
    expect(session.state.dirty).toBe(false);
  });

  it('writes a text saved by hand once: the auto-save pending since the typing sees it saved', async () => {
    await run(() => session.openDocument(A));
    await run(() => session.editDocument('saved by hand'));
    await run(() => session.saveDocument());
    await settle(5000);
    expect(savesOf(A)).toEqual(['saved by hand']);
    // Typing after the save is written as usual.
    await run(() => session.editDocument('saved by hand, then typed'));
    await settle(5000);
    expect(savesOf(A)).toEqual(['saved by hand', 'saved by hand, then typed']);
  });

  it('flushes a pending auto-save on a close request, with a bounded wait', async () => {
    await run(() => session.openDocument(A));
    await run(() => session.editDocument('last words'));
    expect(await run(() => session.flushBeforeClose(500))).toBe(true);
    expect(fs.state.files.get(A)).toBe('last words');
    await settle(5000);
    expect(savesOf(A)).toEqual(['last words']);

    fs.state.hangSaves = true;
    await run(() => session.editDocument('stuck'));
    const flushing = session.flushBeforeClose(500);
    await settle(600);
    expect(await run(() => flushing)).toBe(false);
  });

  it('tells the user when the folder\'s search index stopped at its memory limit, and says nothing when it is whole', async () => {
    const before = toasts.length;
    await run(() => session.openFolder('/w'));
    await settle();
    expect(toasts.length).toBe(before);
    fs.bm25Init.mockResolvedValueOnce({ indexedFiles: 269, listedFiles: 2000, budgetMiB: 1024 } as never);
    await run(() => session.openFolder('/w'));
    await settle();
    expect(toasts.slice(before)).toEqual(['toast.indexStopped']);
  });

  it('keeps the open document when it is renamed, and the pending save follows it', async () => {
    fs.state.files.set('/w/draft.md', 'draft');
    await run(() => session.openFolder('/w'));
    await run(() => session.openDocument('/w/draft.md'));
    await run(() => session.editDocument('draft 2'));
    await run(() => session.renameEntry('draft.md', 'final.md'));
    expect(fs.renameEntry).toHaveBeenCalledWith('/w/draft.md', '/w/final.md');
    expect(session.state.documentPath).toBe('/w/final.md');
    expect(session.state.documentName).toBe('final.md');
    expect(session.state.snapshots).toEqual([]);
    await settle(3000);
    expect(savesOf('/w/final.md')).toEqual(['draft 2']);
    expect(savesOf('/w/draft.md')).toEqual([]);
  });

  it('tells the tree which folder changed below the top level, and lists the top level again only when it changed', async () => {
    fs.state.listings.set('/w', [
      { name: 'docs', is_dir: true },
      { name: 'a.md', is_dir: false },
    ]);
    await run(() => session.openFolder('/w'));
    await settle();
    // [what happens, the folder the tree hears of (or null), top-level names after it]
    const cases: [string, () => Promise<unknown> | void, string | null, string[]][] = [
      ['rename inside a folder', () => session.renameEntry('docs/old.md', 'new.md'), 'docs', ['docs', 'a.md']],
      ['trash inside a folder', () => session.trashEntry('docs/deep/new.md'), 'docs/deep', ['docs', 'a.md']],
      ['outside create inside a folder', () => fs.state.fsHandler?.({ path: '/w/docs/x.md', kind: 'create' }), 'docs', ['docs', 'a.md']],
      ['outside change inside a folder', () => fs.state.fsHandler?.({ path: '/w/docs/x.md', kind: 'modify' }), 'docs', ['docs', 'a.md']],
      ['top-level file that came and went', () => fs.state.fsHandler?.({ path: '/w/.swap', kind: 'remove' }), null, ['docs', 'a.md']],
      [
        'a new top-level name, reported as a change (a save by rename)',
        () => {
          fs.state.listings.set('/w', [...fs.state.listings.get('/w')!, { name: 'new.md', is_dir: false }]);
          return fs.state.fsHandler?.({ path: '/w/new.md', kind: 'modify' });
        },
        null,
        ['docs', 'a.md', 'new.md'],
      ],
    ];
    for (const [name, change, folder, names] of cases) {
      const before = session.state.rootEntries;
      const heard = session.state.folderChange;
      await run(async () => void (await change()));
      await settle();
      expect(session.state.folderChange === heard ? null : session.state.folderChange?.folder, name).toBe(folder);
      expect(session.state.rootEntries.map((entry) => entry.name), name).toEqual(names);
      if (names.length === before.length) expect(session.state.rootEntries, name).toBe(before);
    }
  });

  it('shows no entries of the previous workspace when the new one cannot be listed', async () => {
    fs.state.listings.set('/w', [{ name: 'a.md', is_dir: false }]);
    await run(() => session.openFolder('/w'));
    await settle();
    expect(session.state.rootEntries).toHaveLength(1);
    await run(() => session.switchWorkspace('/w/locked'));
    await settle();
    expect(session.state.workspace).toBe('/w/locked');
    expect(session.state.rootEntries).toEqual([]);
  });

  describe('an open that fails says why', () => {
    it.each([
      ['a file one byte over the read limit, refused before any question', () => {
        fs.state.files.set('/w/over.md', 'x'.repeat(10_485_761));
      }, '/w/over.md', 'toast.fileTooLarge'],
      ['a file the native side refuses (a guarded place)', () => {
        fs.readFile.mockRejectedValueOnce('Permission denied');
        fs.readFileStreaming.mockRejectedValueOnce('Permission denied');
      }, '/w/secret.md', 'toast.openFailedReason'],
      ['a Word file its reader cannot take', () => {
        fs.readFileBinary.mockResolvedValueOnce([0x50, 0x4b, 0x03, 0x04, 1, 2, 3]);
      }, '/w/broken.docx', 'toast.damagedFile'],
      ['a Word bomb', () => {
        fs.readFileBinary.mockResolvedValueOnce(Array.from(wordBomb()));
      }, '/w/bomb.docx', 'toast.unpacksTooLarge'],
    ])('%s', async (_, arrange, path, toast) => {
      await run(() => session.openDocument(A));
      arrange();
      toasts.length = 0;
      await run(() => session.openDocument(path));
      await settle(50);
      expect(toasts).toEqual([toast]);
      expect(confirmAsync).not.toHaveBeenCalled();
      // The document shown before stays.
      expect(session.state.documentPath).toBe(A);
      expect(session.state.loading).toBe(false);
    });

    it('asks about a large file within the read limit, as before', async () => {
      fs.state.files.set('/w/large.md', 'y'.repeat(6 * 1024 * 1024));
      const opening = session.openDocument('/w/large.md');
      await settle(3000);
      await run(() => opening);
      expect(confirmAsync).toHaveBeenCalledTimes(1);
      expect(session.state.documentPath).toBe('/w/large.md');
    });
  });

  describe("a file whose line endings are not the editor's", () => {
    const FILES: Array<[string, string]> = [
      ['CRLF', '# Title\r\nbody\r\n'],
      ['lone CR', '# Title\rbody\r'],
      ['mixed', '# Title\r\nbody\nlast\r'],
    ];

    it.each(FILES)('writes back the endings of %s, Ctrl+S and auto-save alike, and snapshots the same bytes', async (_name, file) => {
      fs.state.files.set(A, file);
      await run(() => session.openDocument(A));
      await run(() => session.editDocument('# Title\nbodyX\n' + (file.includes('last') ? 'last\n' : '')));
      const expected = file.replace('body', 'bodyX');
      await run(() => session.saveDocument());
      expect(savesOf(A)).toEqual([expected]);
      expect(session.state.dirty).toBe(false);
      await run(() => session.editDocument('# Title\nbodyXY\n' + (file.includes('last') ? 'last\n' : '')));
      await settle(3000);
      expect(savesOf(A)).toEqual([expected, file.replace('body', 'bodyXY')]);
      expect(fs.state.snapshots.get(A)?.map((snapshot) => snapshot.text)).toEqual([file.replace('body', 'bodyXY'), expected, file]);
    });

    it('writes nothing when an edit is undone before the auto-save, and is clean again', async () => {
      fs.state.files.set(A, '# Title\r\nbody\r\n');
      await run(() => session.openDocument(A));
      await run(() => session.editDocument('# Title\nbodyX\n'));
      expect(session.state.dirty).toBe(true);
      await run(() => session.editDocument('# Title\nbody\n'));
      expect(session.state.dirty).toBe(false);
      await settle(5000);
      expect(fs.saveFile).not.toHaveBeenCalled();
      expect(session.state.conflictName).toBeNull();
    });

    it('writes the undone text after all when the undo came while the edit was being written', async () => {
      fs.state.files.set(A, '# Title\r\nbody\r\n');
      await run(() => session.openDocument(A));
      let release!: () => void;
      fs.state.saveGate = new Promise((resolve) => (release = resolve));
      await run(() => session.editDocument('# Title\nbodyX\n'));
      await settle(3000);
      await run(() => session.editDocument('# Title\nbody\n'));
      release();
      await settle(3000);
      expect(savesOf(A)).toEqual(['# Title\r\nbodyX\r\n', '# Title\r\nbody\r\n']);
      expect(session.state.dirty).toBe(false);
    });

    it('takes neither its own CRLF save nor the unchanged CRLF file for an outside change', async () => {
      fs.state.files.set(A, 'a\r\nb\r\n');
      await run(() => session.openDocument(A));
      await run(() => session.editDocument('a\nb!\n'));
      await settle(3000);
      await run(() => session.editDocument('a\nb!!\n'));
      await run(async () => fs.state.fsHandler?.({ path: A, kind: 'modify' }));
      await settle(3000);
      expect(session.state.conflictName).toBeNull();
      expect(fs.state.files.get(A)).toBe('a\r\nb!!\r\n');
    });
  });

  describe('a long Markdown document whose text is still arriving', () => {
    const L = '/w/long.md';
    const long = `# Start\n\n${'word '.repeat(20_000)}\n\n## End\n`;

    /** Everything that could take the shown start for the document's text. */
    async function tryToWriteTheStart() {
      await run(() => session.editDocument('typed over the start'));
      await run(() => session.cycleViewMode());
      await run(() => session.saveDocument());
      const closing = session.flushBeforeClose();
      await settle(5000);
      await run(() => closing);
    }

    it('shows its start at once, lets nothing edit, save or snapshot it, then shows and keeps the whole', async () => {
      fs.state.files.set(L, long);
      let release!: () => void;
      fs.state.streamGate = new Promise<void>((resolve) => (release = resolve));
      // The frame waited for must be the one that shows the start.
      let renderedAtHandOver: unknown = null;
      fs.state.startHandedOver = () => (renderedAtHandOver = { path: session.state.documentPath, partial: session.state.partial });
      const opening = session.openDocument(L);
      await settle(300);
      expect(renderedAtHandOver).toEqual({ path: L, partial: true });
      expect(session.state.documentPath).toBe(L);
      expect(session.state.partial).toBe(true);
      expect(session.state.loading).toBe(false);
      expect(session.state.content.type === 'markdown' && long.startsWith(session.state.content.text)).toBe(true);
      expect(session.derived.editable).toBe(false);

      await tryToWriteTheStart();
      expect(fs.saveFile).not.toHaveBeenCalled();
      expect(fs.createSnapshot).not.toHaveBeenCalled();
      expect(session.state.viewMode).toBe('preview');
      expect(session.state.workingText).not.toContain('typed over the start');

      release();
      // The snapshot of a long text waits for a frame.
      await settle(300);
      await run(() => opening);
      expect(session.state.partial).toBe(false);
      expect(session.state.content).toEqual({ type: 'markdown', text: long });
      expect(session.state.savedText).toBe(long);
      expect(session.state.dirty).toBe(false);
      expect(fs.state.snapshots.get(L)?.map((snapshot) => snapshot.text)).toEqual([long]);
      expect(session.derived.editable).toBe(true);
      // The switch to editing asked for meanwhile is made now, on the whole text.
      expect(session.state.viewMode).toBe('edit');
    });

    it('shows the read failure, and no document, when the rest never arrives', async () => {
      fs.state.files.set(L, long);
      fs.state.streamBreaks = true;
      let release!: () => void;
      fs.state.streamGate = new Promise<void>((resolve) => (release = resolve));
      await run(() => session.openDocument(A));
      const opening = session.openDocument(L);
      await settle(300);
      await run(() => session.cycleViewMode());
      release();
      await settle(300);
      await run(() => opening);
      expect(session.state.viewMode).toBe('preview');
      expect(toasts).not.toContain('toast.openFirst');
      expect(toasts).toContain('toast.openFailed');
      expect(session.state.documentPath).toBe('');
      expect(session.state.partial).toBe(false);
      expect(session.state.content).toEqual({ type: 'markdown', text: '' });
      await tryToWriteTheStart();
      expect(fs.saveFile).not.toHaveBeenCalled();
      expect(fs.state.snapshots.has(L)).toBe(false);
      expect(session.state.viewMode).toBe('preview');
      expect(fs.state.files.get(L)).toBe(long);
    });
  });

  describe('a file changed on disk by another program', () => {
    const SUB = '/w/docs/guide.md';

    async function editedWhileChangedOutside() {
      fs.state.files.set(SUB, 'line 1\n');
      await run(() => session.openFolder('/w'));
      await run(() => session.openDocument(SUB));
      await run(() => session.editDocument('line 1\nmine\n'));
      // Appended outside; no change report arrives (the watcher may not see it).
      fs.state.files.set(SUB, 'line 1\nline 2\n');
    }

    const heldText = () => fs.state.snapshots.get(SUB)?.[0]?.text;
    const historyTexts = () => (fs.state.snapshots.get(SUB) ?? []).map((snapshot) => snapshot.text);

    it('is never written over by an auto-save: the write is held, the text kept in a snapshot, the dialog raised', async () => {
      await editedWhileChangedOutside();
      await settle(3000);
      expect(fs.state.files.get(SUB)).toBe('line 1\nline 2\n');
      expect(savesOf(SUB)).toEqual([]);
      expect(heldText()).toBe('line 1\nmine\n');
      expect(session.state.conflictName).toBe('guide.md');
      expect(session.state.dirty).toBe(true);
      expect(session.state.workingText).toBe('line 1\nmine\n');

      // Further saves while the dialog is open are held too.
      await run(() => session.editDocument('line 1\nmine, more\n'));
      await settle(3000);
      await run(() => session.saveDocument());
      expect(fs.state.files.get(SUB)).toBe('line 1\nline 2\n');
      expect(toasts).not.toContain('toast.saved');

      await run(() => session.loadExternalVersion());
      expect(session.state.content).toEqual({ type: 'markdown', text: 'line 1\nline 2\n' });
      expect(session.state.dirty).toBe(false);
      // Both texts are in the history: the typed one, then the outside one taken in.
      expect(historyTexts().slice(0, 2)).toEqual(['line 1\nline 2\n', 'line 1\nmine, more\n']);
    });

    it('a write over a version the history does not hold keeps that version first', async () => {
      const N = '/w/n.md';
      fs.state.files.set(N, 'one\n');
      await run(() => session.openFolder('/w'));
      await run(() => session.openDocument(N));
      // The history cannot take the text written now: the file holds a version no snapshot does.
      fs.state.snapshotRefusal = 'No space left on device';
      await run(() => session.editDocument('two\n'));
      await settle(3000);
      expect(fs.state.files.get(N)).toBe('two\n');
      fs.state.snapshotRefusal = null;
      await run(() => session.editDocument('three\n'));
      await settle(3000);
      expect(fs.state.files.get(N)).toBe('three\n');
      expect((fs.state.snapshots.get(N) ?? []).map((snapshot) => snapshot.text)).toEqual(['three\n', 'two\n', 'one\n']);
    });

    it('"Decide Later" before any auto-save keeps the typed text in the history at once', async () => {
      await editedWhileChangedOutside();
      await run(() => session.dismissConflict());
      expect(heldText()).toBe('line 1\nmine\n');
      expect(session.state.conflictDeferred).toBe(true);
      expect(fs.state.files.get(SUB)).toBe('line 1\nline 2\n');
    });

    it('"Decide Later" holds: later saves are held and kept without asking again, until the user turns to it', async () => {
      await editedWhileChangedOutside();
      await settle(3000);
      expect(session.state.conflictName).toBe('guide.md');
      await run(() => session.dismissConflict());
      for (const typed of ['line 1\nmine, more\n', 'line 1\nmine, more, most\n']) {
        await run(() => session.editDocument(typed));
        await settle(3000);
        expect(session.state.conflictName).toBeNull();
        expect(heldText()).toBe(typed);
      }
      expect(session.state.conflictDeferred).toBe(true);
      expect(fs.state.files.get(SUB)).toBe('line 1\nline 2\n');
      // Ctrl+S and opening another document are the user's word: the question put off is asked now.
      await run(() => session.saveDocument());
      expect(session.state.conflictName).toBe('guide.md');
      await run(() => session.dismissConflict());
      await run(() => session.openDocument('/w/a.md'));
      expect(session.state.documentPath).toBe(SUB);
      expect(session.state.conflictName).toBe('guide.md');
      await run(() => session.dismissConflict());
      await run(() => session.reopenConflict());
      expect(session.state.conflictName).toBe('guide.md');
      await run(() => session.keepMine());
      expect(session.state.conflictDeferred).toBe(false);
      expect(fs.state.files.get(SUB)).toBe('line 1\nmine, more, most\n');
    });

    it('"Load External Version" before the first auto-save keeps the typed text in the history first', async () => {
      await editedWhileChangedOutside();
      await run(() => session.loadExternalVersion());
      expect(historyTexts().slice(0, 2)).toEqual(['line 1\nline 2\n', 'line 1\nmine\n']);
      expect(session.state.content).toEqual({ type: 'markdown', text: 'line 1\nline 2\n' });
      expect(session.state.snapshots.length).toBeGreaterThan(0);
    });

    it.each([
      ['"Load External Version": the typed text stays', () => session.loadExternalVersion(), 'toast.discardUnsaved', 'line 1\nline 2\n'],
      ['"Keep My Changes": the outside version stays on disk', () => session.keepMine(), 'toast.discardOutside', 'line 1\nline 2\n'],
    ])('%s when no history can keep the text it would replace and the user says no', async (_case, choose, question, disk) => {
      await editedWhileChangedOutside();
      fs.state.snapshotRefusal = 'disk full';
      vi.mocked(confirmAsync).mockResolvedValueOnce(false);
      await run(choose);
      await settle(3000);
      expect(confirmAsync).toHaveBeenCalledWith(question);
      expect(session.state.workingText).toBe('line 1\nmine\n');
      expect(session.state.dirty).toBe(true);
      expect(fs.state.files.get(SUB)).toBe(disk);
    });

    it('"Keep My Changes" writes the user\'s text and keeps the outside version as a snapshot', async () => {
      await editedWhileChangedOutside();
      await settle(3000);
      await run(() => session.keepMine());
      await settle();
      expect(fs.state.files.get(SUB)).toBe('line 1\nmine\n');
      expect(fs.state.snapshots.get(SUB)!.map((entry) => entry.text)).toContain('line 1\nline 2\n');
      expect(session.state.dirty).toBe(false);
      // From now on the user's text is the file's: the next edit saves as usual.
      await run(() => session.editDocument('line 1\nmine\nagain\n'));
      await settle(3000);
      expect(fs.state.files.get(SUB)).toBe('line 1\nmine\nagain\n');
    });

    it('holds the write before another document opens, and the open waits for the answer', async () => {
      await editedWhileChangedOutside();
      await run(() => session.openDocument(A));
      expect(session.state.documentPath).toBe(SUB);
      expect(session.state.conflictName).toBe('guide.md');
      expect(fs.state.files.get(SUB)).toBe('line 1\nline 2\n');
    });

    it('still saves over a file that is gone or unchanged', async () => {
      await run(() => session.openDocument(A));
      await run(() => session.editDocument('alpha 2'));
      await settle(3000);
      expect(fs.state.files.get(A)).toBe('alpha 2');
      fs.state.files.delete(B);
      await run(() => session.openDocument(A));
      await run(() => session.editDocument('alpha 3'));
      fs.state.files.delete(A);
      await settle(3000);
      expect(fs.state.files.get(A)).toBe('alpha 3');
      expect(session.state.conflictName).toBeNull();
    });
  });
  describe('a save that fails (the file was deleted by another program)', () => {
    const newestSnapshot = (path: string) => fs.state.snapshots.get(path)?.[0]?.text;

    it('tells the user at once, once per run of failures, and keeps the text in a snapshot', async () => {
      await run(() => session.openDocument(A));
      fs.state.saveRefusal = 'Not a valid file';
      await run(() => session.editDocument('typed 1'));
      await settle(3000);
      expect(toasts).toEqual(['toast.saveFailedKept']);
      expect(newestSnapshot(A)).toBe('typed 1');
      expect(session.state.dirty).toBe(true);
      await run(() => session.editDocument('typed 2'));
      await settle(3000);
      expect(toasts).toEqual(['toast.saveFailedKept']);
      expect(newestSnapshot(A)).toBe('typed 2');
      expect(session.state.snapshots[0]).toBeDefined();
    });

    it.each([
      ['the text goes into a snapshot and the next file opens', null, undefined, B, 'alpha typed'],
      // The newest snapshot is still the one of the open.
      ['nothing keeps the text: the user stays on the document', 'disk full', false, A, 'alpha'],
      ['nothing keeps the text: the user lets it go', 'disk full', true, B, 'alpha'],
    ])('switching away: %s', async (_case, snapshotRefusal, discard, shown, newest) => {
      await run(() => session.openDocument(A));
      fs.state.saveRefusal = 'Not a valid file';
      fs.state.snapshotRefusal = snapshotRefusal;
      await run(() => session.editDocument('alpha typed'));
      if (discard !== undefined) vi.mocked(confirmAsync).mockResolvedValueOnce(discard);
      await run(() => session.openDocument(B));
      expect(session.state.documentPath).toBe(shown);
      expect(toasts[0]).toBe(snapshotRefusal ? 'toast.saveFailedUnkept' : 'toast.saveFailedKept');
      expect(newestSnapshot(A)).toBe(newest);
      if (discard !== undefined) expect(confirmAsync).toHaveBeenCalledWith('toast.discardUnsaved');
      if (shown === A) {
        expect(session.state.workingText).toBe('alpha typed');
        expect(session.state.dirty).toBe(true);
      }
    });
  });

  it('a folder removed with the open document in it is told once, though heard as the folder and as the file', async () => {
    const note = '/w/docs/note.md';
    fs.state.files.set(note, '# Note');
    fs.state.listings.set('/w', [{ name: 'docs', is_dir: true }]);
    await run(() => session.openFolder('/w'));
    await run(() => session.openDocument(note));
    await run(() => session.editDocument('# Note\ntyped'));
    fs.state.files.delete(note);
    fs.state.saveRefusal = 'the file is no longer there (deleted or moved away)';
    await run(async () => {
      fs.state.fsHandler?.({ path: '/w/docs', kind: 'remove' });
      fs.state.fsHandler?.({ path: note, kind: 'remove' });
    });
    await settle(3000);
    expect(toasts).toEqual(['toast.documentGone']);
    expect(session.state.dirty).toBe(true);
    expect(fs.state.snapshots.get(note)?.[0]?.text).toBe('# Note\ntyped');
  });

  describe('closing the window', () => {
    it.each([
      ['the text kept in its history: it closes without a question', null, undefined, true],
      ['nothing keeps the text: it stays open and asks, and the user stays', 'disk full', false, false],
      ['nothing keeps the text: it stays open and asks, and the user lets it go', 'disk full', true, false],
    ])('a save that fails: %s', async (_case, snapshotRefusal, discard, closes) => {
      await run(() => session.openDocument(A));
      fs.state.saveRefusal = 'No such file or directory';
      fs.state.snapshotRefusal = snapshotRefusal;
      await run(() => session.editDocument('alpha typed'));
      if (discard !== undefined) vi.mocked(confirmAsync).mockResolvedValueOnce(discard);
      const close = vi.fn();
      expect(await run(() => session.beforeClose(close))).toBe(closes);
      await settle();
      expect(confirmAsync).toHaveBeenCalledTimes(discard === undefined ? 0 : 1);
      if (discard !== undefined) expect(confirmAsync).toHaveBeenCalledWith('toast.discardUnsaved');
      expect(close).toHaveBeenCalledTimes(discard ? 1 : 0);
      // The close the user agreed to asks no more.
      if (discard) expect(await run(() => session.beforeClose(close))).toBe(true);
      expect(session.state.workingText).toBe('alpha typed');
    });
  });

  describe('a document whose charset was guessed', () => {
    const GBK = '/w/gbk.txt';
    beforeEach(() => {
      fs.state.files.set(GBK, '你好');
      fs.state.encodings.set(GBK, { encoding: 'gbk', guessed: true, replaced: false });
    });

    it('writes nothing to its file until the user chooses UTF-8: typing goes into snapshots, a save asks', async () => {
      await run(() => session.openDocument(GBK));
      await settle();
      expect(session.state.encodingNotice).toEqual({ encoding: 'gbk', guessed: true, replaced: false });
      await run(() => session.editDocument('你好!'));
      await settle(3000);
      expect(savesOf(GBK)).toEqual([]);
      expect(fs.state.snapshots.get(GBK)?.[0]?.text).toBe('你好!');

      vi.mocked(confirmAsync).mockResolvedValueOnce(false);
      await run(() => session.saveDocument());
      expect(confirmAsync).toHaveBeenCalledWith('encoding.confirmGuessed');
      expect(savesOf(GBK)).toEqual([]);
      expect(session.state.dirty).toBe(true);

      await run(() => session.saveDocument()); // the question answered yes
      expect(savesOf(GBK)).toEqual(['你好!']);
      expect(session.state.encodingNotice).toBeNull();
      expect(toasts).toContain('toast.savedConverted');
      // From then on it saves as any document does.
      await run(() => session.editDocument('你好!!'));
      await settle(3000);
      expect(savesOf(GBK)).toEqual(['你好!', '你好!!']);
    });

    it('waits for the user as well when a byte-order mark names a charset other than UTF-8', async () => {
      const facts = { encoding: 'utf-16le', guessed: false, replaced: false };
      fs.state.encodings.set(GBK, facts);
      await run(() => session.openDocument(GBK));
      await settle();
      expect(session.state.encodingNotice).toEqual(facts);
      await run(() => session.editDocument('你好 typed'));
      await settle(3000);
      expect(savesOf(GBK)).toEqual([]);
      expect(fs.state.snapshots.get(GBK)?.[0]?.text).toBe('你好 typed');
    });

    it('keeps the text in its history when the user switches away unanswered', async () => {
      await run(() => session.openDocument(GBK));
      await settle();
      await run(() => session.editDocument('你好 edited'));
      await run(() => session.openDocument(B));
      expect(session.state.documentPath).toBe(B);
      expect(savesOf(GBK)).toEqual([]);
      expect(fs.state.snapshots.get(GBK)?.[0]?.text).toBe('你好 edited');
      expect(toasts).toEqual(['toast.keptInHistory']);
      expect(session.state.encodingNotice).toBeNull();
    });

    it('asks again when another program puts bytes in a guessed charset in place of the clean file', async () => {
      await run(() => session.openFolder('/w'));
      await run(() => session.openDocument(A));
      fs.state.files.set(A, 'caf\u00e9');
      fs.state.encodings.set(A, { encoding: 'iso-8859-1', guessed: true, replaced: false });
      await run(async () => fs.state.fsHandler?.({ path: A, kind: 'modify' }));
      await settle();
      expect(session.state.encodingNotice?.encoding).toBe('iso-8859-1');
      await run(() => session.editDocument('caf\u00e9!'));
      await settle(3000);
      expect(savesOf(A)).toEqual([]);
    });
  });
});
