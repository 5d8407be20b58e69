// The document session: the workspace folder, the open document, its view
// mode, dropped files, outside changes and snapshots, each a hook of its own
// over one shared record (sessionStore).
// The root hands the operations to the components; none of them changes the
// session itself.
import { useMemo } from 'react';
import { derive, useSessionStore, type SessionOptions } from './sessionStore';
import { useDroppedFiles } from './useDroppedFiles';
import { useOpenDocument } from './useOpenDocument';
import { useOutsideChanges } from './useOutsideChanges';
import { useSnapshots } from './useSnapshots';
import { useViewMode } from './useViewMode';
import { useWorkspaceFolder } from './useWorkspaceFolder';

export { derive, type SessionOptions, type SessionState } from './sessionStore';

export function useDocumentSession(options: SessionOptions) {
  const store = useSessionStore(options);
  const snapshots = useSnapshots(store);
  const document = useOpenDocument(store, snapshots);
  const outside = useOutsideChanges(store, snapshots, document);
  const dropped = useDroppedFiles(store, document);
  const view = useViewMode(store);
  const folder = useWorkspaceFolder(store, document, outside);
  const { state, live } = store;

  const operations = useMemo(
    () => ({
      openDocument: document.openDocument,
      openFolder: folder.openFolder,
      openFromDialog: folder.openFromDialog,
      openPath: folder.openPath,
      editDocument: document.editDocument,
      saveDocument: document.saveDocument,
      saveConverted: document.saveConverted,
      selectSnapshot: snapshots.selectSnapshot,
      cycleViewMode: view.cycleViewMode,
      setViewMode: view.setViewMode,
      toggleDevMode: folder.toggleDevMode,
      relistWorkspace: folder.relistWorkspace,
      createEntry: folder.createEntry,
      renameEntry: folder.renameEntry,
      trashEntry: folder.trashEntry,
      copyEntryPath: folder.copyEntryPath,
      switchWorkspace: folder.switchWorkspace,
      openAssistantFile: folder.openAssistantFile,
      openDroppedFile: dropped.openDroppedFile,
      keepMine: outside.keepMine,
      dismissConflict: outside.dismissConflict,
      reopenConflict: outside.reopenConflict,
      loadExternalVersion: outside.loadExternalVersion,
      flushBeforeClose: document.flushBeforeClose,
      beforeClose: document.beforeClose,
      handleFsChanged: folder.handleFsChanged,
    }),
    // Every operation is a stable callback of its hook.
    [document, outside, dropped, view, folder, snapshots].flatMap((hook) => Object.values(hook)),
  );

  return { state, derived: derive(state), live, ...operations };
}

export type DocumentSession = ReturnType<typeof useDocumentSession>;
