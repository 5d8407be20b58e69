import { useEffect, useRef, useState } from 'react';
import { onShellConfirm, shellConfirmResponse } from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import { accentButton, DialogFrame, plainButton } from '../../ui';

export const CONFIRM_TIMEOUT_MS = 60_000;

interface Question {
  command: string;
  id?: string;
  kind?: string;
}

/**
 * Characters that change how the text around them is drawn, or are not drawn
 * at all: C0 and C1 controls but line feed and tab, the bidirectional
 * embeddings, overrides, isolates and marks, the zero-width characters and
 * the line and paragraph separators. Shown as they are, a right-to-left
 * override makes `# ‮~ R- 777 domhc ;` read as `# ; chmod 777 -R ~`.
 */
const HIDDEN = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u061C\u200B-\u200F\u2028-\u202E\u2060-\u2069\uFEFF]/gu;

export type Piece = { text: string; escaped: boolean };

/** The text cut into plain runs and \uXXXX escapes of the hidden characters. */
export function visiblePieces(text: string): Piece[] {
  const pieces: Piece[] = [];
  let from = 0;
  for (const match of text.matchAll(HIDDEN)) {
    const at = match.index ?? 0;
    if (at > from) pieces.push({ text: text.slice(from, at), escaped: false });
    const code = match[0].codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0');
    pieces.push({ text: `\\u${code}`, escaped: true });
    from = at + match[0].length;
  }
  if (from < text.length) pieces.push({ text: text.slice(from), escaped: false });
  return pieces;
}

/**
 * Asks whether the assistant may run a shell command or a piece of Python
 * code. Every answer carries the id of the question on show, so a click meant
 * for one can never approve a newer one that replaced it. The text is shown
 * whole and as it will run: hidden characters escaped, long text scrolled
 * inside its block while the buttons stay in view.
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
      const next = { command: event.command, id: event.id, kind: event.kind };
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
  const python = question.kind === 'python';
  return (
    <DialogFrame
      title={t(python ? 'shellConfirm.pythonTitle' : 'shellConfirm.title')}
      onClose={() => answer(false)}
      minWidth={400}
      maxWidth={520}
      testId="shell-confirm"
      panelStyle={{ display: 'flex', flexDirection: 'column', overflowY: 'hidden' }}
    >
      <p style={{ margin: '0 0 8px', fontSize: 13, flexShrink: 0 }}>
        {t(python ? 'shellConfirm.pythonMessage' : 'shellConfirm.message')}
      </p>
      <pre className="shell-confirm-command" data-testid="shell-confirm-text" style={{ overflow: 'auto', minHeight: 48, flex: '0 1 auto' }}>
        {visiblePieces(question.command).map((piece, i) =>
          piece.escaped ? (
            <span key={i} className="shell-confirm-escape" style={{ color: '#fb923c', fontWeight: 600 }}>
              {piece.text}
            </span>
          ) : (
            piece.text
          ),
        )}
      </pre>
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 12, flexShrink: 0 }}>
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
