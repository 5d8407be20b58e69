// The open document's view mode: preview, edit or both side by side.
import { useCallback } from 'react';
import { nextViewMode, type ViewMode } from './sessionModel';
import { derive, type SessionStore } from './sessionStore';

export function useViewMode(store: SessionStore) {
  const { live, update, options, flushEdits } = store;

  const cycleViewMode = useCallback(() => {
    flushEdits();
    const s = live.current;
    const d = derive(s);
    if (d.viewingHistory || !d.editable) return;
    if (!s.documentPath && s.viewMode === 'preview') {
      options.current.showToast(options.current.t('toast.openFirst'), 'warning');
      return;
    }
    update({ viewMode: nextViewMode(s.viewMode) });
  }, [flushEdits, live, options, update]);

  const setViewMode = useCallback(
    (mode: ViewMode) => {
      flushEdits();
      update({ viewMode: mode });
    },
    [flushEdits, update],
  );

  return { cycleViewMode, setViewMode };
}
