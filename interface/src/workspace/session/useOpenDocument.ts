// The open document: opening, editing, saving and auto-saving. The view mode,
// dropped files and outside changes of the file are hooks of their own
// (useViewMode, useDroppedFiles, useOutsideChanges) built on this one.
//
// A write never replaces a file whose text on disk is no longer the one this
// document last read or wrote: another program changed it. Such a write is
// held: the user's text stays in the document and goes into a snapshot, and
// the external-change dialog asks what to do.
//
// Nor does a write replace a file in another charset than UTF-8 (guessed or
// named by its byte-order mark), or whose bytes did not all decode, before
// the user has chosen to save it as UTF-8. And a
// text the file did not take (that wait, or a failed write) goes into the
// document's history at once: it is never only in this page.
import { useCallback, useRef } from 'react';
import { flushSync } from 'react-dom';
import { getFileEncoding, getFileSize, readFile, saveFile } from '../../shell/commands';
import { confirmAsync } from '../../shell/platform';
import { nextPaint } from '../../shell/nextPaint';
import {
  baseName,
  contentText,
  documentKind,
  fileKind,
  isTextKind,
  readContentByPath,
  revokeContentUrl,
  textContentFor,
  UnsupportedFileError,
  FileRefusedError,
  type DocumentContent,
  type FileKind,
} from '../kinds';
import {
  AUTO_SAVE_DELAY_MS,
  CLOSE_FLUSH_TIMEOUT_MS,
  FILE_READ_LIMIT_BYTES,
  LARGE_FILE_BYTES,
  NATIVE_TOO_LARGE,
  OwnWrites,
  folderOf,
  isInsideWorkspace,
  samePath,
  sizeInMiB,
} from './sessionModel';
import type { SessionState, SessionStore } from './sessionStore';
import type { Snapshots } from './useSnapshots';
import type { TextOrigin } from '../editor';
import { editorText, restoreLineEndings } from '../editor/lineEndings';
import { rejectionText } from '../../ui/toasts';
import { encodingNeedsAnswer, encodingQuestionKey, encodingTitle } from './encodingNotice';

interface PendingSave {
  timer: ReturnType<typeof setTimeout>;
  path: string;
  text: string;
  kind: FileKind;
  token: number;
}

/** An opened text longer than this is snapshotted once the document has painted. */
const SNAPSHOT_AFTER_PAINT_CHARS = 64 * 1024;
/**
 * A Markdown text shows once this much of it has arrived, the rest following:
 * enough for the renderer's first screen.
 */
const START_SHOWN_CHARS = 64 * 1024;
/** Longest wait for a frame: a hidden window paints none. */
const PAINT_WAIT_MS = 250;

/**
 * A document's start waits this long at most for its first frame before the
 * whole replaces it: frames are rare while a long reply is still coming in,
 * and rendering the whole first would hold that frame further.
 */
const START_PAINT_WAIT_MS = 1000;
/** How long a removed document's name is given to come back (a save by rename) before it counts as gone. */
const GONE_CHECK_MS = 300;

/**
 * What became of a write: on disk, held back for an outside change, waiting
 * for the user's answer about the file's encoding, refused by the system, or
 * dropped because its document was replaced meanwhile (whose own flush wrote it).
 */
export type WriteOutcome = 'written' | 'held' | 'waiting' | 'failed' | 'stale';

/**
 * What a failed open tells: the native side's own words (a guarded place, a
 * folder, the system's reason), a Word or spreadsheet file its reader could
 * not take as damaged; "check the path" only where nothing says more.
 */
function openFailure(error: unknown, name: string, t: (key: string, values?: Record<string, string | number>) => string): string {
  if (typeof error === 'string' && error !== '') return t('toast.openFailedReason', { reason: error });
  const kind = fileKind(name);
  if (error instanceof Error && (kind === 'docx' || kind === 'xlsx' || kind === 'pdf')) return t('toast.damagedFile');
  return t('toast.openFailed');
}

export function useOpenDocument(store: SessionStore, snapshots: Snapshots) {
  const { live, update, track, inFlight, options, flushEdits } = store;
  const { keepSnapshot, historyHolds, writeSnapshot, refreshSnapshots } = snapshots;
  const openSeq = useRef(0);
  /** The running or finished encoding check of the open document. */
  const encodingCheck = useRef<{ token: number; done: Promise<void> } | null>(null);
  /** The system's words for the last write that failed. */
  const lastFailure = useRef('');
  /** The document whose failing auto-saves were reported (once until one succeeds). */
  const failureReported = useRef<number | null>(null);
  /** The document (by its token) whose going was told: a folder removed is heard as the folder and as each file in it. */
  const goneTold = useRef<number | null>(null);
  /** The document told that its saves write the file in place (once). */
  const inPlaceReported = useRef<number | null>(null);
  const pending = useRef<PendingSave | null>(null);
  /** The auto-save a timer runs (it is defined after the scheduling that needs it). */
  const runAutoSaveRef = useRef<(job: PendingSave) => Promise<unknown>>(async () => {});
  const ownWrites = useRef(new OwnWrites());
  /** Set once the user let a text that nothing could keep go: the close that follows asks no more. */
  const leaving = useRef(false);
  const flushing = useRef<{ token: number; text: string; done: Promise<boolean> } | null>(null);

  const cancelAutoSave = useCallback(() => {
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
  }, []);

  /**
   * An outside version is on disk: keep the user's text safe and ask, unless
   * the user put the question off (the notice shows it is still open).
   */
  const holdWrite = useCallback(
    async (path: string, text: string, token: number) => {
      console.warn('[save] held: the file changed on disk', path);
      const s = live.current;
      if (s.docToken === token && s.conflictName === null && !s.conflictDeferred) update({ conflictName: s.documentName });
      await writeSnapshot(path, text);
      await refreshSnapshots(path, token);
    },
    [live, refreshSnapshots, update, writeSnapshot],
  );

  /** Asks how the open document's bytes were decoded; saves wait for the answer. */
  const checkEncoding = useCallback(
    (path: string, token: number) => {
      const done = (async () => {
        let facts = null;
        try {
          facts = await track(getFileEncoding(path));
        } catch {
          // The file went since it was read: a save then fails on its own.
          facts = null;
        }
        if (live.current.docToken === token) update({ encodingNotice: facts && encodingNeedsAnswer(facts) ? facts : null });
      })();
      encodingCheck.current = { token, done };
      return done;
    },
    [live, track, update],
  );

  /**
   * Writes the document's text unless the file no longer holds what this
   * document last read or wrote, or its encoding still waits for the user. A
   * file that cannot be read (gone, say) holds nothing to lose: the write goes
   * ahead and reports its own failure.
   */
  const writeDocument = useCallback(
    async (path: string, text: string, token: number): Promise<WriteOutcome> => {
      const check = encodingCheck.current;
      if (check?.token === token) await check.done;
      if (live.current.docToken === token && live.current.encodingNotice) return 'waiting';
      let disk: string | null = null;
      try {
        disk = await track(readFile(path));
      } catch {
        disk = null;
      }
      const s = live.current;
      // Only a whole text is ever written (see `partial`).
      if (s.docToken !== token || s.partial) return 'stale';
      const outside = disk !== null && disk !== s.savedText && disk !== text && !ownWrites.current.isOwn(path, disk);
      if (outside) {
        await holdWrite(path, text, token);
        return 'held';
      }
      // The version on disk may be one the user never saw (taken in while the
      // document was clean, say): it goes into the history before it is replaced.
      if (disk !== null && disk !== text && !historyHolds(path, disk) && !(await keepSnapshot(path, disk))) {
        console.warn('[save] the version on disk could not be kept before the write', path);
      }
      ownWrites.current.remember(path, text);
      let written: Awaited<ReturnType<typeof saveFile>>;
      try {
        written = await track(saveFile(path, text));
      } catch (error) {
        lastFailure.current = rejectionText(error, options.current.t('toast.saveFailed'));
        return 'failed';
      }
      // Said once per document: its old text went into its history before it was written over.
      if (written?.written_in_place && inPlaceReported.current !== token) {
        inPlaceReported.current = token;
        const { t, showToast } = options.current;
        const key = written.written_in_place === 'other_names' ? 'toast.inPlaceLinks' : 'toast.inPlaceFolder';
        showToast(t(key, { name: baseName(path), dir: written.folder }), 'info', 10000);
      }
      return 'written';
    },
    [historyHolds, holdWrite, keepSnapshot, live, options, track],
  );

  /** A text the file did not take goes into the document's history; false when even that failed. */
  const keepUnwritten = useCallback(
    async (path: string, text: string, token: number) => {
      const kept = await keepSnapshot(path, text);
      await refreshSnapshots(path, token);
      return kept;
    },
    [keepSnapshot, refreshSnapshots],
  );

  /** Tells the user at once that the text is not in the file, and where it is. */
  const reportFailure = useCallback(
    (path: string, kept: boolean) => {
      const { t, showToast } = options.current;
      const values = { name: baseName(path), reason: lastFailure.current };
      showToast(t(kept ? 'toast.saveFailedKept' : 'toast.saveFailedUnkept', values), 'error', kept ? undefined : 15000);
    },
    [options],
  );

  /** Writes the working text once typing has paused. */
  const scheduleAutoSave = useCallback(() => {
    cancelAutoSave();
    const s = live.current;
    if (!s.documentPath || s.readOnly) return;
    const job: PendingSave = {
      path: s.documentPath,
      text: s.workingText,
      kind: documentKind(s.documentName),
      token: s.docToken,
      timer: undefined as unknown as ReturnType<typeof setTimeout>,
    };
    job.timer = setTimeout(() => void runAutoSaveRef.current(job), AUTO_SAVE_DELAY_MS);
    pending.current = job;
  }, [cancelAutoSave, live]);

  /**
   * After a write of `text`: the file holds it; still dirty when the user
   * typed on meanwhile. A text that went back to the old file's while the
   * write ran (an edit undone) had nothing to write then: it is written now.
   */
  const markWritten = useCallback(
    (path: string, text: string, token: number) => {
      const s = live.current;
      if (s.docToken !== token || !samePath(s.documentPath, path)) return false;
      // A file again: should it go once more, that is told too.
      if (goneTold.current === token) goneTold.current = null;
      const dirty = s.workingText !== text;
      update({ savedText: text, dirty });
      if (dirty && !pending.current) scheduleAutoSave();
      return true;
    },
    [live, scheduleAutoSave, update],
  );

  const runAutoSave = useCallback(
    async (job: PendingSave) => {
      if (pending.current === job) pending.current = null;
      // A save the user asked for meanwhile wrote this very text: the file holds it.
      const s = live.current;
      if (s.docToken === job.token && samePath(s.documentPath, job.path) && s.savedText === job.text) return;
      const outcome = await writeDocument(job.path, job.text, job.token);
      if (outcome === 'waiting' || outcome === 'failed') {
        const kept = await keepUnwritten(job.path, job.text, job.token);
        if (outcome === 'failed') {
          console.error('[auto-save] failed for', job.path, lastFailure.current);
          // Once per run of failures: every pause in typing would say it again.
          if (failureReported.current !== job.token || !kept) reportFailure(job.path, kept);
          failureReported.current = job.token;
        } else if (!kept) {
          // The file waits for the user's answer about its charset: its history
          // is all that holds the edits, and a failure there is told as a failed save is.
          const { t, showToast } = options.current;
          showToast(t('toast.editsUnkept', { name: baseName(job.path) }), 'error', 15000);
        }
        return;
      }
      if (outcome !== 'written') return;
      if (failureReported.current === job.token) failureReported.current = null;
      const current = markWritten(job.path, job.text, job.token);
      if (isTextKind(job.kind)) {
        await writeSnapshot(job.path, job.text);
        if (current) await refreshSnapshots(job.path, job.token);
      }
    },
    [keepUnwritten, live, markWritten, options, refreshSnapshots, reportFailure, writeDocument, writeSnapshot],
  );
  runAutoSaveRef.current = runAutoSave;

  /**
   * Step 1 of every replacement: drop the timer, write a dirty text document
   * at once. False when the write was held for an outside change (the
   * replacement waits for the user's answer to the dialog), or when it failed,
   * no snapshot could keep the text either and the user chose to stay.
   */
  const flushBeforeReplace = useCallback(async (): Promise<boolean> => {
    flushEdits();
    cancelAutoSave();
    const s = live.current;
    if (!s.dirty || !s.documentPath || s.readOnly || !isTextKind(documentKind(s.documentName))) return true;
    const { documentPath: path, workingText: text, docToken: token } = s;
    // Two replacements in quick succession share one write of the same text.
    const running = flushing.current;
    if (running && running.token === token && running.text === text) return running.done;
    const done = (async () => {
      const outcome = await writeDocument(path, text, token);
      if (outcome === 'held') {
        // The user asked to leave the document: a question put off is asked now.
        const now = live.current;
        if (now.docToken === token && now.conflictName === null) update({ conflictName: now.documentName });
        return false;
      }
      if (outcome === 'stale') return true;
      if (outcome === 'waiting' || outcome === 'failed') {
        const { t, showToast } = options.current;
        const name = baseName(path);
        if (await keepUnwritten(path, text, token)) {
          if (outcome === 'failed') reportFailure(path, true);
          else showToast(t('toast.keptInHistory', { name }), 'warning', 8000);
          return true;
        }
        if (outcome === 'failed') reportFailure(path, false);
        return confirmAsync(t('toast.discardUnsaved', { name }));
      }
      markWritten(path, text, token);
      await writeSnapshot(path, text);
      return true;
    })();
    flushing.current = { token, text, done };
    try {
      return await done;
    } finally {
      if (flushing.current?.done === done) flushing.current = null;
    }
  }, [cancelAutoSave, flushEdits, keepUnwritten, live, markWritten, options, reportFailure, update, writeDocument, writeSnapshot]);

  /** Shows a new document in place of the old one; the old one's timers and answers no longer apply. */
  const replaceDocument = useCallback(
    (change: Partial<SessionState>) => {
      cancelAutoSave();
      const token = live.current.docToken + 1;
      update({
        selectedSnapshot: null,
        viewMode: 'preview',
        dirty: false,
        readOnly: false,
        partial: false,
        encodingNotice: null,
        conflictName: null,
        conflictDeferred: false,
        snapshots: [],
        ...change,
        docToken: token,
      });
      return token;
    },
    [cancelAutoSave, live, update],
  );

  const openDocument = useCallback(
    async (path: string) => {
      const { t, showToast } = options.current;
      if (!(await flushBeforeReplace())) return;
      const seq = ++openSeq.current;
      const latest = () => openSeq.current === seq;
      performance.mark('velsor:open');
      update({ loading: true });
      const name = baseName(path);
      const workspaceFor = () => {
        const workspace = live.current.workspace;
        return workspace && isInsideWorkspace(path, workspace) ? workspace : folderOf(path);
      };
      // The token of the document while only its start is shown.
      let partialToken: number | null = null;
      const showStart = (start: string) => {
        if (!latest()) return;
        // Rendered now: left to React's own turn, the start came after the
        // frame waited for below, and the whole document's render held it back.
        flushSync(() => {
          partialToken = replaceDocument({
            content: textContentFor(name, start),
            // Nothing may hold the start as the document's text: it is no text to save.
            savedText: '',
            workingText: '',
            documentName: name,
            documentPath: path,
            workspace: workspaceFor(),
            loading: false,
            partial: true,
          });
        });
        performance.mark('velsor:open-start');
        // The start paints before the whole is taken in and rendered.
        return nextPaint(START_PAINT_WAIT_MS);
      };
      try {
        let size: number | undefined;
        try {
          size = await getFileSize(path);
        } catch {
          size = undefined;
        }
        performance.mark('velsor:open-sized');
        // The read would be refused: say so now rather than ask first and fail after.
        if (size !== undefined && size > FILE_READ_LIMIT_BYTES) {
          if (latest()) showToast(t('toast.fileTooLarge'), 'error', 6000);
          return;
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
          content = await readContentByPath(path, { chars: START_SHOWN_CHARS, show: showStart });
        } catch (error) {
          if (error instanceof FileRefusedError || error === NATIVE_TOO_LARGE) {
            if (latest()) {
              if (partialToken !== null && live.current.docToken === partialToken) {
                replaceDocument({ content: textContentFor(name, ''), documentName: '', documentPath: '', savedText: '', workingText: '' });
              }
              showToast(error instanceof FileRefusedError ? t(error.key, error.values) : t('toast.fileTooLarge'), 'error', 6000);
            }
            return;
          }
          if (error instanceof UnsupportedFileError) {
            if (latest()) {
              showToast(t('toast.unsupported'), 'warning');
              update({ loading: false });
            }
            return;
          }
          throw error;
        }
        performance.mark('velsor:open-read');
        if (!latest()) {
          revokeContentUrl(content);
          return;
        }
        const text = contentText(content);
        const whole = { content, savedText: text ?? '', workingText: text ?? '', loading: false, partial: false };
        let token: number;
        if (partialToken !== null) {
          token = partialToken;
          if (live.current.docToken !== token) return;
          update({ ...whole, selectedSnapshot: null, textRevision: live.current.textRevision + 1 });
        } else {
          // The document shows at once; its snapshot is bookkeeping the user does not wait for.
          token = replaceDocument({ ...whole, documentName: name, documentPath: path, workspace: workspaceFor() });
        }
        performance.mark('velsor:open-shown');
        if (isTextKind(documentKind(name)) && text !== undefined) {
          void checkEncoding(path, token);
          // Handing a long text over would hold the document's first paint.
          if (text.length > SNAPSHOT_AFTER_PAINT_CHARS) await nextPaint(PAINT_WAIT_MS);
          await writeSnapshot(path, text);
          await refreshSnapshots(path, token);
          performance.mark('velsor:open-snapshot');
        }
      } catch (error) {
        if (!latest()) return;
        // The start shown so far is no document: the read's failure shows instead.
        if (partialToken !== null && live.current.docToken === partialToken) {
          replaceDocument({ content: textContentFor(name, ''), documentName: '', documentPath: '', savedText: '', workingText: '' });
        }
        showToast(openFailure(error, name, t), 'error', 4000);
      } finally {
        if (latest()) update({ loading: false });
      }
    },
    [checkEncoding, flushBeforeReplace, live, options, refreshSnapshots, replaceDocument, update, writeSnapshot],
  );

  /** Takes an open that another route (a drop, a workspace switch) makes obsolete. */
  const supersedeOpen = useCallback(() => {
    openSeq.current++;
  }, []);

  /** Whether `text` is one this document wrote to `path` lately (its own save coming back). */
  const isOwnWrite = useCallback((path: string, text: string) => ownWrites.current.isOwn(path, text), []);

  // ---- editing and saving --------------------------------------------------

  /**
   * A new text of the document. The editor's own reports are taken as they
   * come (it already shows them); any other edit ("Format Markdown") is a new
   * text for the editor to show. Either holds its line breaks as "\n": they
   * go back into the file's own endings, and a text that is the file's again
   * (an edit undone) is no change to write.
   */
  const editDocument = useCallback(
    (edited: string, origin: TextOrigin = 'editor') => {
      const s = live.current;
      // A shown snapshot is read-only: an edit derived from its text (such as
      // "Format Markdown") would replace the user's working text with it.
      // An edit of a text whose rest is still arriving would lose that rest.
      if (s.selectedSnapshot !== null || s.partial) return;
      const shown = editorText(edited);
      const text = restoreLineEndings(s.savedText, shown);
      const dirty = text !== s.savedText;
      const textRevision = origin === 'editor' ? s.textRevision : s.textRevision + 1;
      // Only the first change of a burst shows at once (the unsaved marker);
      // the editor already shows the text.
      const typing = s.dirty && dirty && origin === 'editor' ? 'typing' : undefined;
      // The views get the editor's text: its offsets are the editor's.
      update({ content: textContentFor(s.documentName, shown), workingText: text, dirty, textRevision }, typing);
      cancelAutoSave();
      if (dirty) scheduleAutoSave();
    },
    [cancelAutoSave, live, scheduleAutoSave, update],
  );

  /** Writes the working text now, as the user asked; `force` writes a clean document too. */
  const writeNow = useCallback(
    async (savedMessage: string, force = false): Promise<WriteOutcome | null> => {
      const { showToast } = options.current;
      const s = live.current;
      const kind = documentKind(s.documentName);
      if (!s.documentPath || !(s.dirty || force) || !isTextKind(kind) || s.readOnly || s.partial) return null;
      const { documentPath: path, workingText: text, docToken: token } = s;
      const outcome = await writeDocument(path, text, token);
      if (outcome === 'held' || outcome === 'stale') return outcome;
      if (outcome === 'waiting' || outcome === 'failed') {
        const kept = await keepUnwritten(path, text, token);
        // The same words as an auto-save's: what happened, and where the text is.
        if (outcome === 'failed') reportFailure(path, kept);
        return outcome;
      }
      const current = markWritten(path, text, token);
      await writeSnapshot(path, text);
      if (current) await refreshSnapshots(path, token);
      showToast(savedMessage, 'success');
      return outcome;
    },
    [keepUnwritten, live, markWritten, options, refreshSnapshots, reportFailure, writeDocument, writeSnapshot],
  );

  /**
   * The open document's file went (moved to the trash from the tree, or
   * deleted from outside): its text stays open and goes into its history, it
   * counts as unsaved (no file holds it now), and the user is told once.
   */
  const documentGone = useCallback(
    async (path: string) => {
      const s = live.current;
      if (!s.documentPath || !isTextKind(documentKind(s.documentName))) return;
      if (!samePath(s.documentPath, path) && !isInsideWorkspace(s.documentPath, path)) return;
      const { documentPath, docToken: token } = s;
      // Another program's save may remove the name and make it again a moment later.
      await new Promise((resolve) => setTimeout(resolve, GONE_CHECK_MS));
      try {
        await getFileSize(documentPath);
        return; // still there: replaced by a save of another program
      } catch {
        // gone
      }
      if (live.current.docToken !== token || goneTold.current === token) return;
      goneTold.current = token;
      cancelAutoSave();
      update({ dirty: true });
      const kept = await keepUnwritten(documentPath, live.current.workingText, token);
      const { t, showToast } = options.current;
      showToast(t(kept ? 'toast.documentGone' : 'toast.documentGoneUnkept', { name: baseName(documentPath) }), 'warning', 12000);
      failureReported.current = token;
    },
    [cancelAutoSave, keepUnwritten, live, options, update],
  );

  /**
   * The user's answer to the encoding notice: the document is stored as
   * UTF-8 now, and from then on saved as any other.
   */
  const saveConverted = useCallback(async () => {
    flushEdits();
    if (!live.current.encodingNotice) return;
    update({ encodingNotice: null });
    await writeNow(options.current.t('toast.savedConverted'), true);
  }, [flushEdits, live, options, update, writeNow]);

  const saveDocument = useCallback(async () => {
    flushEdits();
    const { t } = options.current;
    const token = live.current.docToken;
    const outcome = await writeNow(t('toast.saved'));
    // The user asked to save over an outside change: a question put off is asked now.
    if (outcome === 'held') {
      const now = live.current;
      if (now.docToken === token && now.conflictName === null) update({ conflictName: now.documentName });
    }
    if (outcome !== 'waiting') return;
    // The notice's question was not answered yet: a save asks it now.
    const s = live.current;
    const facts = s.encodingNotice;
    if (!facts || s.docToken !== token) return;
    const question = t(encodingQuestionKey(facts), { name: s.documentName, encoding: encodingTitle(facts.encoding) });
    if (await confirmAsync(question)) await saveConverted();
  }, [flushEdits, live, options, saveConverted, update, writeNow]);

  /**
   * Puts the last typed text on disk before the window closes: a pending
   * auto-save is written at once, and writes already running are awaited,
   * both within `timeoutMs`. False when the text is then in neither its file
   * nor its history, or that could not be told in time: closing may lose it.
   */
  const flushBeforeClose = useCallback(
    async (timeoutMs = CLOSE_FLUSH_TIMEOUT_MS): Promise<boolean> => {
      flushEdits();
      const job = pending.current;
      const work: Promise<unknown>[] = [...inFlight.current];
      if (job) {
        cancelAutoSave();
        work.push(runAutoSave(job));
      } else {
        const s = live.current;
        if (s.dirty && s.documentPath && !s.readOnly && isTextKind(documentKind(s.documentName))) {
          work.push(
            writeDocument(s.documentPath, s.workingText, s.docToken).then((outcome) => {
              if (outcome === 'written') markWritten(s.documentPath, s.workingText, s.docToken);
              else if (outcome === 'waiting' || outcome === 'failed') return keepSnapshot(s.documentPath, s.workingText);
            }),
          );
        }
      }
      // The text is safe once it is on disk or in its history; a history that
      // already holds it says so without a second copy.
      const textKept = () => {
        const s = live.current;
        if (!s.dirty || !s.documentPath || s.readOnly || !isTextKind(documentKind(s.documentName))) return true;
        return keepSnapshot(s.documentPath, s.workingText);
      };
      if (work.length === 0) return textKept();
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<boolean>((resolve) => {
        timer = setTimeout(() => resolve(false), timeoutMs);
      });
      const finished = Promise.allSettled(work).then(textKept);
      const result = await Promise.race([finished, timeout]);
      clearTimeout(timer);
      return result;
    },
    [cancelAutoSave, flushEdits, inFlight, keepSnapshot, live, markWritten, runAutoSave, writeDocument],
  );

  /**
   * The window asks to close: true when it may. A text that neither its file
   * nor its history could take keeps the window open while the user is asked,
   * as opening another document asks; `close` closes it once the user lets
   * the text go.
   */
  const beforeClose = useCallback(
    async (close: () => void): Promise<boolean> => {
      if (leaving.current) return true;
      if (await flushBeforeClose()) return true;
      const { t } = options.current;
      // Asked once the window has its answer, so that it waits on no one.
      void confirmAsync(t('toast.discardUnsaved', { name: live.current.documentName })).then((yes) => {
        if (!yes) return;
        leaving.current = true;
        close();
      });
      return false;
    },
    [flushBeforeClose, live, options],
  );

  /** A rename moved the open document: the pending auto-save follows it. */
  const followRename = useCallback(
    (moved: string) => {
      update({ documentPath: moved, documentName: baseName(moved) });
      // A pending auto-save follows the document, so it never re-creates the old name.
      if (pending.current) pending.current.path = moved;
      // Snapshots are kept per path: the timeline shows those of the new one.
      void refreshSnapshots(moved, live.current.docToken);
    },
    [live, refreshSnapshots, update],
  );

  return {
    openDocument,
    editDocument,
    saveDocument,
    saveConverted,
    checkEncoding,
    flushBeforeReplace,
    flushBeforeClose,
    beforeClose,
    replaceDocument,
    supersedeOpen,
    cancelAutoSave,
    writeDocument,
    markWritten,
    isOwnWrite,
    followRename,
    documentGone,
  };
}

export type OpenDocument = ReturnType<typeof useOpenDocument>;
