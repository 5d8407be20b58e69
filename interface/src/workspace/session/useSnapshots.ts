// The open document's snapshots: writing one, listing them for the timeline,
// and showing one in place of the working text.
import { useCallback, useRef } from 'react';
import { createSnapshot, getSnapshotContent, listSnapshots } from '../../shell/commands';
import type { SnapshotInfo } from '../../shell/types';
import { textContentFor } from '../kinds';
import { samePath } from './sessionModel';
import type { SessionStore } from './sessionStore';

export function useSnapshots(store: SessionStore) {
  const { live, update, track, options, flushEdits } = store;
  const selectSeq = useRef(0);
  /** The text last kept in a history, and whose: a write over it replaces nothing unkept. */
  const lastKept = useRef<{ path: string; text: string } | null>(null);

  /** Writes a snapshot; true when the history holds the text (also when its newest already did). */
  const keepSnapshot = useCallback(
    async (path: string, text: string) => {
      try {
        await track(createSnapshot(path, text));
        lastKept.current = { path, text };
        return true;
      } catch {
        return false;
      }
    },
    [track],
  );

  /** Whether this page knows `text` to be in the history of `path`. */
  const historyHolds = useCallback((path: string, text: string) => {
    const kept = lastKept.current;
    return kept !== null && samePath(kept.path, path) && kept.text === text;
  }, []);

  /** Writes a snapshot alongside a write that succeeded: a missing one is not worth a message. */
  const writeSnapshot = useCallback(
    async (path: string, text: string) => {
      await keepSnapshot(path, text);
    },
    [keepSnapshot],
  );

  const refreshSnapshots = useCallback(
    async (path: string, token: number) => {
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
    },
    [live, update],
  );

  const selectSnapshot = useCallback(
    async (id: string | null) => {
      flushEdits();
      const s = live.current;
      if (s.partial) return;
      const seq = ++selectSeq.current;
      if (id === null) {
        update({ selectedSnapshot: null, content: textContentFor(s.documentName, s.workingText) });
        return;
      }
      const token = s.docToken;
      try {
        const text = await getSnapshotContent(s.documentPath, id);
        const now = live.current;
        if (selectSeq.current !== seq || now.docToken !== token) return;
        update({ selectedSnapshot: id, content: textContentFor(now.documentName, text), viewMode: 'preview' });
      } catch {
        if (selectSeq.current === seq && live.current.docToken === token) {
          options.current.showToast(options.current.t('toast.loadHistoryFailed'), 'error');
        }
      }
    },
    [flushEdits, live, options, update],
  );

  return { keepSnapshot, historyHolds, writeSnapshot, refreshSnapshots, selectSnapshot };
}

export type Snapshots = ReturnType<typeof useSnapshots>;
