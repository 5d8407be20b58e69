// The open document's view mode: preview, edit or both side by side.
import { useCallback, useEffect, useRef } from 'react';
import { nextViewMode, type ViewMode } from './sessionModel';
import { derive, type SessionStore } from './sessionStore';

export function useViewMode(store: SessionStore) {
  const { live, update, options, flushEdits } = store;
  /** The document for which a switch was asked while its text was still arriving. */
  const askedWhileArriving = useRef<number | null>(null);

  const cycleViewMode = useCallback(() => {
    flushEdits();
    const s = live.current;
    // Done once the whole text is in (a failed read drops the document, and the switch with it).
    if (s.partial) {
      askedWhileArriving.current = s.docToken;
      return;
    }
    const d = derive(s);
    if (d.viewingHistory || !d.editable) return;
    if (!s.documentPath && s.viewMode === 'preview') {
      options.current.showToast(options.current.t('toast.openFirst'), 'warning');
      return;
    }
    update({ viewMode: nextViewMode(s.viewMode) });
  }, [flushEdits, live, options, update]);

  const partial = store.state.partial;
  useEffect(() => {
    const asked = askedWhileArriving.current;
    if (partial || asked === null) return;
    askedWhileArriving.current = null;
    if (asked === live.current.docToken) cycleViewMode();
  }, [partial, cycleViewMode, live]);

  const setViewMode = useCallback(
    (mode: ViewMode) => {
      flushEdits();
      update({ viewMode: mode });
    },
    [flushEdits, update],
  );

  return { cycleViewMode, setViewMode };
}
