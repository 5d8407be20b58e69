// The commit message with the Commit, Push and Pull buttons.
import { useState } from 'react';
import { useLanguage } from '../shell/i18n';

export interface GitCommitFormProps {
  busy: boolean;
  hasStaged: boolean;
  /** Commits the message; whether it was committed. */
  onCommit: (message: string) => Promise<boolean>;
  onPush: () => void;
  onPull: () => void;
}

export function GitCommitForm({ busy, hasStaged, onCommit, onPush, onPull }: GitCommitFormProps) {
  const { t } = useLanguage();
  const [message, setMessage] = useState('');
  // The field empties only once the commit is made: a refused commit (no
  // identity, a hook that said no) keeps the message for the next try.
  const commit = () => {
    const text = message.trim();
    if (!text || busy) return;
    void onCommit(text).then((committed) => {
      if (committed) setMessage('');
    });
  };
  return (
    <div className="git-commit-form">
      <input
        className="git-commit-input"
        value={message}
        placeholder={t('git.commitPlaceholder')}
        disabled={busy}
        onChange={(event) => setMessage(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') commit();
        }}
      />
      <div className="git-commit-buttons">
        <button
          type="button"
          className="git-btn git-btn-primary"
          disabled={!hasStaged || !message.trim() || busy}
          onClick={commit}
        >
          Commit
        </button>
        <button type="button" className="git-btn" disabled={busy} onClick={onPush}>
          Push
        </button>
        <button type="button" className="git-btn" disabled={busy} onClick={onPull}>
          Pull
        </button>
      </div>
    </div>
  );
}
