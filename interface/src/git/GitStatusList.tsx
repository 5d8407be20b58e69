// The changed files: conflicts first, then staged, then unstaged. A click on
// an ordinary row stages or unstages it; on a conflict it asks to mark it
// resolved; on a submodule changed only inside it says where those are committed.
import { useLanguage } from '../shell/i18n';
import type { GitFileStatus } from '../shell/types';
import { changedOnlyInside, conflictWords, statusColour, submoduleWords } from './gitEntries';

export interface GitStatusListProps {
  files: GitFileStatus[];
  onToggle: (entry: GitFileStatus) => void;
}

export function GitStatusList({ files, onToggle }: GitStatusListProps) {
  const { t } = useLanguage();
  if (files.length === 0) {
    return <div className="git-no-changes">{t('git.noChanges')}</div>;
  }
  const conflicts = files.filter((f) => f.conflict);
  const staged = files.filter((f) => f.staged && !f.conflict);
  const unstaged = files.filter((f) => !f.staged && !f.conflict);
  const section = (label: string, entries: GitFileStatus[], kind: string) =>
    entries.length > 0 && (
      <div data-testid={`git-${kind}`}>
        <div className="git-section-label">{label}</div>
        {entries.map((entry, index) => (
          <button
            type="button"
            key={`${index}:${entry.status}:${entry.path}`}
            className={changedOnlyInside(entry) ? 'git-file-item git-file-inside' : 'git-file-item'}
            title={entry.path}
            onClick={() => onToggle(entry)}
          >
            <span className="git-status-badge" style={{ color: statusColour(entry.status) }}>
              {entry.status}
            </span>
            <span className="git-file-path" title={entry.path}>{entry.path}</span>
            {entry.conflict && <span className="git-conflict-words">{t(conflictWords(entry.conflict))}</span>}
            {entry.submodule && (
              <span className="git-submodule-words" title={t(submoduleWords(entry.submodule))}>
                {t(submoduleWords(entry.submodule))}
              </span>
            )}
          </button>
        ))}
      </div>
    );
  return (
    <div className="git-status-list">
      {section(t('git.conflicts'), conflicts, 'conflicts')}
      {section(t('git.staged'), staged, 'staged')}
      {section(t('git.unstaged'), unstaged, 'unstaged')}
    </div>
  );
}
