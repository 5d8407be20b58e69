import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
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

/** Characters drawn as empty space within a line. */
const BLANK = '[\\t \\u00A0\\u1680\\u2000-\\u200A\\u202F\\u205F\\u3000]';
const BLANK_LINE = new RegExp(`^${BLANK}*$`, 'u');
/**
 * Runs of space at least this long are shown as their count: enough of them
 * push the rest of a line out of sight, while deeply indented code keeps its
 * indentation.
 */
export const SPACE_RUN = 16;
const SPACES = new RegExp(`${BLANK}{${SPACE_RUN},}`, 'gu');
/** Runs of blank lines at least this long are shown as their count, so the line after them is in sight. */
export const BLANK_LINE_RUN = 2;

export type Piece =
  | { kind: 'text'; text: string }
  /** A hidden character, as its \uXXXX escape. */
  | { kind: 'escape'; text: string }
  /** The end of a line, drawn as a mark. */
  | { kind: 'break' }
  | { kind: 'blankLines'; count: number }
  | { kind: 'spaces'; count: number };

function escapedPieces(text: string, pieces: Piece[]) {
  let from = 0;
  for (const match of text.matchAll(HIDDEN)) {
    const at = match.index ?? 0;
    if (at > from) pieces.push({ kind: 'text', text: text.slice(from, at) });
    const code = match[0].codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0');
    pieces.push({ kind: 'escape', text: `\\u${code}` });
    from = at + match[0].length;
  }
  if (from < text.length) pieces.push({ kind: 'text', text: text.slice(from) });
}

function linePieces(line: string, pieces: Piece[]) {
  let from = 0;
  for (const match of line.matchAll(SPACES)) {
    const at = match.index ?? 0;
    escapedPieces(line.slice(from, at), pieces);
    pieces.push({ kind: 'spaces', count: match[0].length });
    from = at + match[0].length;
  }
  escapedPieces(line.slice(from), pieces);
}

/**
 * The text as the question shows it: hidden characters escaped, every line's
 * end marked, and long runs of blank lines or of spaces given as their count,
 * so that nothing of what will run can sit out of sight.
 */
export function commandPieces(text: string): Piece[] {
  const lines = text.split('\n');
  // A final line feed ends the last line; it opens no line of its own.
  const closed = lines.length > 1 && lines[lines.length - 1] === '';
  if (closed) lines.pop();
  const pieces: Piece[] = [];
  for (let at = 0; at < lines.length; ) {
    let end = at;
    while (end < lines.length && BLANK_LINE.test(lines[end])) end++;
    if (end - at >= BLANK_LINE_RUN) {
      pieces.push({ kind: 'blankLines', count: end - at });
      if (end < lines.length) pieces.push({ kind: 'text', text: '\n' });
      at = end;
      continue;
    }
    linePieces(lines[at], pieces);
    if (at < lines.length - 1 || closed) pieces.push({ kind: 'break' });
    at++;
  }
  return pieces;
}

function PieceView({ piece }: { piece: Piece }) {
  const { t } = useLanguage();
  switch (piece.kind) {
    case 'text':
      return piece.text;
    case 'escape':
      return <span className="shell-confirm-escape">{piece.text}</span>;
    case 'break':
      return (
        <>
          <span className="shell-confirm-mark" aria-hidden="true">↵</span>
          {'\n'}
        </>
      );
    case 'blankLines':
      return <span className="shell-confirm-gap">{t('shellConfirm.blankLines', { count: piece.count })}</span>;
    case 'spaces':
      return <span className="shell-confirm-gap">{t('shellConfirm.spaces', { count: piece.count })}</span>;
  }
}

/**
 * Asks whether the assistant may run a shell command or a piece of Python
 * code, or see what looks like a secret in a tool's result. Every answer carries the id of the question on show, so a click meant
 * for one can never approve a newer one that replaced it. The text is shown
 * whole and as it will run (see `commandPieces`); long text scrolls inside
 * its block, a line below it says while more lies further down, and the
 * buttons stay in view.
 */
export function ShellConfirmDialog() {
  const { t } = useLanguage();
  const [question, setQuestion] = useState<Question | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const shown = useRef<Question | null>(null);
  const block = useRef<HTMLPreElement>(null);
  const deny = useRef<HTMLButtonElement>(null);
  const [moreBelow, setMoreBelow] = useState(false);
  const measure = useCallback(() => {
    const shownBlock = block.current;
    setMoreBelow(!!shownBlock && shownBlock.scrollHeight - shownBlock.scrollTop - shownBlock.clientHeight > 1);
  }, []);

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

  useLayoutEffect(() => {
    measure();
    const shownBlock = block.current;
    if (!shownBlock || typeof ResizeObserver === 'undefined') return;
    const resized = new ResizeObserver(measure);
    resized.observe(shownBlock);
    return () => resized.disconnect();
  }, [question, measure]);

  if (!question) return null;
  const python = question.kind === 'python';
  const secret = question.kind === 'secret';
  return (
    <DialogFrame
      title={t(python ? 'shellConfirm.pythonTitle' : secret ? 'shellConfirm.secretTitle' : 'shellConfirm.title')}
      onClose={() => answer(false)}
      minWidth={400}
      maxWidth={520}
      testId="shell-confirm"
      // The assistant asks while the user may be typing elsewhere: that
      // typing goes on, no key typed as the question appears answers it,
      // Escape denies and Tab reaches Deny first.
      initialFocus={deny}
      unasked
      panelStyle={{ display: 'flex', flexDirection: 'column', overflowY: 'hidden' }}
    >
      <p style={{ margin: '0 0 8px', fontSize: 13, flexShrink: 0 }}>
        {t(python ? 'shellConfirm.pythonMessage' : secret ? 'shellConfirm.secretMessage' : 'shellConfirm.message')}
      </p>
      <pre
        key={question.id}
        ref={block}
        onScroll={measure}
        className="shell-confirm-command"
        data-testid="shell-confirm-text"
        style={{ overflow: 'auto', minHeight: 48, flex: '0 1 auto' }}
      >
        {commandPieces(question.command).map((piece, i) => (
          <PieceView key={i} piece={piece} />
        ))}
      </pre>
      {moreBelow && (
        <p className="shell-confirm-more" data-testid="shell-confirm-more">
          {t('shellConfirm.moreBelow')}
        </p>
      )}
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 12, flexShrink: 0 }}>
        <button ref={deny} type="button" style={plainButton} onClick={() => answer(false)}>
          {t('shellConfirm.deny')}
        </button>
        <button type="button" style={accentButton} onClick={() => answer(true)}>
          {t('shellConfirm.allow')}
        </button>
      </div>
    </DialogFrame>
  );
}
