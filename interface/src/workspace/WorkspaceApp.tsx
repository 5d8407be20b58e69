// The application root: the only owner of the document session. Every other
// component receives the session's values and operations from here.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLanguage } from '../shell/i18n';
import { useTheme } from './theme';
import { useToasts } from '../ui';
import { useDocumentSession } from './session';
import { WELCOME_DOCUMENT } from './welcome';
import { flushEditorChanges } from './editor/changeReports';
import { WorkspaceLayout } from './layout';
import { onCloseRequested } from '../shell/platform';
import { folderName } from '../shell/paths';
import { watchSetAsideFiles } from '../shell/setAsideNotices';

// Long enough to read the name of the copy.
const SET_ASIDE_TOAST_MS = 12_000;

export function WorkspaceApp() {
  const { t } = useLanguage();
  const { themeId, setThemeId } = useTheme();
  const { toasts, showToast, dismissToast } = useToasts();
  const [sidebarOpen, setSidebarOpen] = useState(true);
  // The assistant panel sets this while a chat runs.
  const assistantBusy = useRef(false);

  const session = useDocumentSession({
    welcomeText: WELCOME_DOCUMENT,
    t,
    showToast,
    onFolderOpened: useCallback(() => setSidebarOpen(true), []),
    assistantBusy: () => assistantBusy.current,
    flushEdits: flushEditorChanges,
  });

  const { flushBeforeClose, beforeClose } = session;
  useEffect(() => {
    // The window waits for this before it stops the program, and stays when it asks first.
    const stopWaiting = onCloseRequested(beforeClose);
    // A reload or a close the shell did not announce still starts the write.
    const onHide = () => void flushBeforeClose();
    window.addEventListener('pagehide', onHide);
    return () => {
      window.removeEventListener('pagehide', onHide);
      stopWaiting();
    };
  }, [beforeClose, flushBeforeClose]);

  // Each notice is told once per run, in the language of the moment it comes.
  const translate = useRef(t);
  translate.current = t;
  useEffect(
    () =>
      watchSetAsideFiles(({ file, kept_as }) => {
        const text = translate.current('toast.fileSetAside', { name: folderName(file), copy: folderName(kept_as) });
        showToast(text, 'warning', SET_ASIDE_TOAST_MS);
      }),
    [showToast],
  );

  return (
    <WorkspaceLayout
      session={session}
      themeId={themeId}
      setThemeId={setThemeId}
      toasts={toasts}
      showToast={showToast}
      dismissToast={dismissToast}
      sidebarOpen={sidebarOpen}
      setSidebarOpen={setSidebarOpen}
      assistantBusy={assistantBusy}
    />
  );
}
