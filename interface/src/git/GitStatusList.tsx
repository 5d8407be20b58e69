// The changed files, staged first, each a row that a click stages or unstages.
import { useLanguage } from '../shell/i18n';
import type { GitFileStatus } from '../shell/types';
import { statusColour } from './gitEntries';

export interface GitStatusListProps {
  files: GitFileStatus[];
  onToggle: (entry: GitFileStatus) => void;
}

export function GitStatusList({ files, onToggle }: GitStatusListProps) {
  const { t } = useLanguage();
  if (files.length === 0) {
    return <div className="git-no-changes">{t('git.noChanges')}</div>;
  }
  const staged = files.filter((f) => f.staged);
  const unstaged = files.filter((f) => !f.staged);
  const section = (label: string, entries: GitFileStatus[], kind: string) =>
    entries.length > 0 && (
      <div data-testid={`git-${kind}`}>
        <div className="git-section-label">{label}</div>
        {entries.map((entry, index) => (
          <div
            key={`${index}:${entry.status}:${entry.path}`}
            className="git-file-item"
            role="button"
            title={entry.path}
            onClick={() => onToggle(entry)}
          >
            <span className="git-status-badge" style={{ color: statusColour(entry.status) }}>
              {entry.status}
            </span>
            <span className="git-file-path" title={entry.path}>{entry.path}</span>
          </div>
        ))}
      </div>
    );
  return (
    <div className="git-status-list">
      {section(t('git.staged'), staged, 'staged')}
      {section(t('git.unstaged'), unstaged, 'unstaged')}
    </div>
  );
}
