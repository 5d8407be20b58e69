// The open document's file changed on disk: a clean document shows the new
// text, an edited one keeps the user's text and the external-change dialog
// asks which version stays. Neither text is ever lost: the one replaced on
// disk goes into a snapshot first.
import { useCallback } from 'react';
import { readFile } from '../../shell/commands';
import { confirmAsync } from '../../shell/platform';
import { documentKind, isTextKind, readContentByPath, revokeContentUrl, textContentFor } from '../kinds';
import type { SessionState, SessionStore } from './sessionStore';
import type { OpenDocument } from './useOpenDocument';
import type { Snapshots } from './useSnapshots';

export function useOutsideChanges(store: SessionStore, snapshots: Snapshots, document: OpenDocument) {
  const { live, update, options, flushEdits } = store;
  const { keepSnapshot, writeSnapshot, refreshSnapshots } = snapshots;

  /**
   * The document takes its file's text as read from disk, as its saved text:
   * that text goes into the history (a write over it would keep it first in
   * any case), and it is no step of the editor's undo, which takes back the
   * user's own typing only. Taken at once, so no key typed meanwhile is lost.
   */
  const takeDiskText = useCallback(
    async (path: string, text: string, token: number, change: Partial<SessionState> = {}) => {
      const now = live.current;
      const revision = now.textRevision + 1;
      const shown = now.selectedSnapshot === null || change.selectedSnapshot === null;
      update({
        savedText: text,
        workingText: text,
        ...(shown ? { content: textContentFor(now.documentName, text), textRevision: revision, diskRevision: revision } : {}),
        conflictDeferred: false,
        ...change,
      });
      await keepSnapshot(path, text);
      await refreshSnapshots(path, token);
    },
    [keepSnapshot, live, refreshSnapshots, update],
  );

  /**
   * Puts `text`, about to be replaced, into the document's history; when
   * that fails, the user says whether it may go. False: keep everything as it is.
   */
  const keepReplaced = useCallback(
    async (path: string, text: string, question: string) => {
      if (await keepSnapshot(path, text)) return true;
      return confirmAsync(options.current.t(question, { name: live.current.documentName }));
    },
    [keepSnapshot, live, options],
  );
  const { cancelAutoSave, writeDocument, markWritten, isOwnWrite, checkEncoding } = document;

  /** The open document's file changed on disk: show it when clean, ask when edited. */
  const reloadFromDisk = useCallback(async () => {
    flushEdits();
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
    // Keys typed while the file was read make the document dirty first.
    flushEdits();
    const now = live.current;
    if (now.docToken !== token) return;
    if (text === now.savedText) return;
    if (now.dirty) {
      // Our own save coming back is no outside change: nothing to ask.
      if (isOwnWrite(path, text)) return;
      if (now.conflictName === null && !now.conflictDeferred) update({ conflictName: now.documentName });
      return;
    }
    await takeDiskText(path, text, token);
    // The new bytes may be in another charset than the old.
    await checkEncoding(path, token);
  }, [checkEncoding, flushEdits, isOwnWrite, live, takeDiskText, update]);

  /**
   * "Decide Later": the question goes until the user turns to it again
   * (reopenConflict). The typed text goes into the history now, as every held
   * save puts it there after, so the notice that stays is true from the start.
   */
  const dismissConflict = useCallback(async () => {
    flushEdits();
    update({ conflictName: null, conflictDeferred: true });
    const { documentPath: path, documentName: name, docToken: token, dirty, workingText } = live.current;
    if (!dirty || !path || !isTextKind(documentKind(name))) return;
    await writeSnapshot(path, workingText);
    await refreshSnapshots(path, token);
  }, [flushEdits, live, refreshSnapshots, update, writeSnapshot]);
  const reopenConflict = useCallback(() => update({ conflictName: live.current.documentName }), [live, update]);

  /**
   * "Keep My Changes": the user's text goes to disk after all. The outside
   * version it replaces is kept as a snapshot first, so neither text is lost.
   */
  const keepMine = useCallback(async () => {
    flushEdits();
    update({ conflictName: null, conflictDeferred: false });
    const s = live.current;
    const { documentPath: path, docToken: token } = s;
    if (!path || !isTextKind(documentKind(s.documentName))) return;
    cancelAutoSave();
    let disk: string;
    try {
      disk = await readFile(path);
    } catch {
      disk = live.current.savedText;
    }
    if (live.current.docToken !== token) return;
    if (!(await keepReplaced(path, disk, 'toast.discardOutside'))) return;
    update({ savedText: disk });
    const text = live.current.workingText;
    const outcome = await writeDocument(path, text, token);
    if (outcome === 'failed') options.current.showToast(options.current.t('toast.saveFailed'), 'error', 4000);
    if (outcome === 'failed' || outcome === 'waiting') await writeSnapshot(path, text);
    if (outcome !== 'written') return;
    markWritten(path, text, token);
    await writeSnapshot(path, text);
    await refreshSnapshots(path, token);
  }, [cancelAutoSave, flushEdits, keepReplaced, live, markWritten, options, refreshSnapshots, update, writeDocument, writeSnapshot]);

  const loadExternalVersion = useCallback(async () => {
    flushEdits();
    cancelAutoSave();
    update({ conflictName: null, conflictDeferred: false });
    const s = live.current;
    const { documentPath: path, documentName: name, docToken: token } = s;
    // The typed text it replaces goes into the history first, also when no auto-save ran yet.
    if (s.dirty && isTextKind(documentKind(name)) && !(await keepReplaced(path, s.workingText, 'toast.discardUnsaved'))) return;
    try {
      const text = await readFile(path);
      if (live.current.docToken !== token) return;
      await takeDiskText(path, text, token, { dirty: false, selectedSnapshot: null });
      await checkEncoding(path, token);
    } catch {
      options.current.showToast(options.current.t('toast.loadExternalFailed'), 'error');
    }
  }, [cancelAutoSave, checkEncoding, flushEdits, keepReplaced, live, options, refreshSnapshots, update]);

  return { reloadFromDisk, dismissConflict, reopenConflict, keepMine, loadExternalVersion };
}

export type OutsideChanges = ReturnType<typeof useOutsideChanges>;
