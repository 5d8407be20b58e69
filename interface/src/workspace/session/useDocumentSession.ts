// The document session: the workspace folder, the open document and its
// snapshots, each a hook of its own over one shared record (sessionStore).
// The root hands the operations to the components; none of them changes the
// session itself.
import { useMemo } from 'react';
import { derive, useSessionStore, type SessionOptions } from './sessionStore';
import { useOpenDocument } from './useOpenDocument';
import { useSnapshots } from './useSnapshots';
import { useWorkspaceFolder } from './useWorkspaceFolder';

export { derive, type SessionOptions, type SessionState } from './sessionStore';

export function useDocumentSession(options: SessionOptions) {
  const store = useSessionStore(options);
  const snapshots = useSnapshots(store);
  const document = useOpenDocument(store, snapshots);
  const folder = useWorkspaceFolder(store, document);
  const { state, live } = store;

  const operations = useMemo(
    () => ({
      openDocument: document.openDocument,
      openFolder: folder.openFolder,
      openFromDialog: folder.openFromDialog,
      openPath: folder.openPath,
      editDocument: document.editDocument,
      saveDocument: document.saveDocument,
      selectSnapshot: snapshots.selectSnapshot,
      cycleViewMode: document.cycleViewMode,
      setViewMode: document.setViewMode,
      toggleDevMode: folder.toggleDevMode,
      relistWorkspace: folder.relistWorkspace,
      createEntry: folder.createEntry,
      renameEntry: folder.renameEntry,
      trashEntry: folder.trashEntry,
      copyEntryPath: folder.copyEntryPath,
      switchWorkspace: folder.switchWorkspace,
      openAssistantFile: folder.openAssistantFile,
      openDroppedFile: document.openDroppedFile,
      keepMine: document.keepMine,
      dismissConflict: document.dismissConflict,
      loadExternalVersion: document.loadExternalVersion,
      flushBeforeClose: document.flushBeforeClose,
      handleFsChanged: folder.handleFsChanged,
    }),
    // Every operation is a stable callback of its hook.
    [...Object.values(document), ...Object.values(folder), ...Object.values(snapshots)],
  );

  return { state, derived: derive(state), live, ...operations };
}

export type DocumentSession = ReturnType<typeof useDocumentSession>;
