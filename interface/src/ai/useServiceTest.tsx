import { useState } from 'react';
import { useLanguage } from '../shell/i18n';
import { rejectionText } from '../ui';

/**
 * A test of a service from the dialog (chat connection, web search): one at a
 * time, its answer or failure as a toast, and the button that starts it.
 */
export function useServiceTest(onToast: (text: string) => void) {
  const { t } = useLanguage();
  const [busy, setBusy] = useState(false);

  const run = async (call: () => Promise<string>) => {
    setBusy(true);
    try {
      onToast(await call());
    } catch (error) {
      onToast(rejectionText(error, t('aiConfig.connFailed')));
    } finally {
      setBusy(false);
    }
  };

  const button = (onClick: () => void) => (
    <button type="button" className="git-btn" disabled={busy} onClick={onClick}>
      {busy ? t('aiConfig.testing') : t('aiConfig.test')}
    </button>
  );

  return { run, button };
}
