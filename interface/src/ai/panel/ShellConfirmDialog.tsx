import { useEffect, useRef, useState } from 'react';
import { onShellConfirm, shellConfirmResponse } from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import { accentButton, DialogFrame, plainButton } from '../../workspace/ui';

export const CONFIRM_TIMEOUT_MS = 60_000;

interface Question {
  command: string;
  id?: string;
}

/**
 * Asks whether the assistant may run a shell command. Every answer carries the
 * id of the command on show, so a click meant for one command can never
 * approve a newer one that replaced it.
 */
export function ShellConfirmDialog() {
  const { t } = useLanguage();
  const [question, setQuestion] = useState<Question | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const shown = useRef<Question | null>(null);

  const answer = (approved: boolean) => {
    clearTimeout(timer.current);
    const asked = shown.current;
    shown.current = null;
    setQuestion(null);
    if (asked) void shellConfirmResponse(approved, asked.id).catch(() => {});
  };
  const answerRef = useRef(answer);
  answerRef.current = answer;

  useEffect(() => {
    const stop = onShellConfirm((event) => {
      const next = { command: event.command, id: event.id };
      shown.current = next;
      setQuestion(next);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => answerRef.current(false), CONFIRM_TIMEOUT_MS);
    });
    return () => {
      clearTimeout(timer.current);
      void stop.then((unlisten) => unlisten());
    };
  }, []);

  if (!question) return null;
  return (
    <DialogFrame title={t('shellConfirm.title')} onClose={() => answer(false)} minWidth={400} maxWidth={520} testId="shell-confirm">
      <p style={{ margin: '0 0 8px', fontSize: 13 }}>{t('shellConfirm.message')}</p>
      <pre className="shell-confirm-command">{question.command}</pre>
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 12 }}>
        <button type="button" style={plainButton} onClick={() => answer(false)}>
          {t('shellConfirm.deny')}
        </button>
        <button type="button" style={accentButton} onClick={() => answer(true)}>
          {t('shellConfirm.allow')}
        </button>
      </div>
    </DialogFrame>
  );
}
