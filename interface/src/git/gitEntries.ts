// What the panel does with the entries of `git_status`.
import type { GitFileStatus } from '../shell/types';

/** The badge colour of a porcelain status letter; others take the theme's tertiary text. */
export function statusColour(letter: string): string {
  switch (letter) {
    case 'M':
      return '#ca8a04';
    case 'A':
      return '#16a34a';
    case 'D':
      return '#dc2626';
    case '?':
      return '#9ca3af';
    case 'R':
      return '#2563eb';
    default:
      return 'var(--text-3)';
  }
}

const RENAME_ARROW = ' -> ';

/**
 * The files a click on an entry stages or unstages: both names of a rename or
 * copy (git prints them as one path joined by its arrow), else the path itself.
 */
export function entryFiles(entry: GitFileStatus): string[] {
  if (entry.status === 'R' || entry.status === 'C') {
    const arrow = entry.path.indexOf(RENAME_ARROW);
    if (arrow > 0) return [entry.path.slice(0, arrow), entry.path.slice(arrow + RENAME_ARROW.length)];
  }
  return [entry.path];
}

/** The remote to keep after a listing: the chosen one while it still exists, else the first. */
export function nextSelectedRemote(current: string, names: string[]): string {
  if (names.length === 0) return current;
  return names.includes(current) ? current : names[0];
}
