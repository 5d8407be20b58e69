// What the panel does with the entries of `git_status`.
import type { GitFileStatus, GitRemote } from '../shell/types';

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
    case 'U':
      return '#dc2626';
    default:
      return 'var(--text-3)';
  }
}

const RENAME_ARROW = ' -> ';

/**
 * Where the arrow between the two names of a rename is. A name that holds an
 * arrow of its own comes in git's quoted form, so the search starts past the
 * first name's closing quote.
 */
function renameArrow(path: string): number {
  let from = 0;
  if (path.startsWith('"')) {
    for (let i = 1; i < path.length; i++) {
      if (path[i] === '\\') i++;
      else if (path[i] === '"') {
        from = i + 1;
        break;
      }
    }
  }
  return path.indexOf(RENAME_ARROW, from);
}

/**
 * The files a click on an entry stages or unstages: both names of a rename or
 * copy (listed as one path, the names joined by an arrow), else the path itself.
 */
export function entryFiles(entry: GitFileStatus): string[] {
  if (entry.status === 'R' || entry.status === 'C') {
    const arrow = renameArrow(entry.path);
    if (arrow > 0) return [entry.path.slice(0, arrow), entry.path.slice(arrow + RENAME_ARROW.length)];
  }
  return [entry.path];
}

/**
 * The remote to keep after a listing: the chosen one while it still exists,
 * else the branch's upstream, else the first.
 */
export function nextSelectedRemote(current: string, remotes: GitRemote[]): string {
  if (remotes.length === 0) return current;
  if (remotes.some((r) => r.name === current)) return current;
  return (remotes.find((r) => r.upstream) ?? remotes[0]).name;
}

// git's two letters of an unmerged file, as the words the panel shows.
const CONFLICT_WORDS: Record<string, string> = {
  DD: 'git.conflict.bothDeleted',
  AU: 'git.conflict.addedByUs',
  UD: 'git.conflict.deletedByThem',
  UA: 'git.conflict.addedByThem',
  DU: 'git.conflict.deletedByUs',
  AA: 'git.conflict.bothAdded',
  UU: 'git.conflict.bothModified',
};

/** The string key that says how a file conflicts. */
export const conflictWords = (letters: string) => CONFLICT_WORDS[letters] ?? 'git.conflict.bothModified';

/**
 * Whether an entry is a submodule whose changes are all inside it: its own
 * files changed, or files it does not track, with the recorded commit still
 * checked out. Staging it would record nothing; they are committed in the
 * submodule itself.
 */
export const changedOnlyInside = (entry: GitFileStatus) => !!entry.submodule && !entry.submodule.startsWith('C');

/** The string key that says what changed in a submodule, from git's three letters. */
export function submoduleWords(state: string): string {
  const moved = state[0] === 'C';
  const inside = state[1] === 'M';
  const untracked = state[2] === 'U';
  if (moved) return inside || untracked ? 'git.submodule.movedAndInside' : 'git.submodule.moved';
  if (inside && untracked) return 'git.submodule.insideAndUntracked';
  return untracked ? 'git.submodule.untracked' : 'git.submodule.inside';
}

/** The string key that says what git is in the middle of. */
export const operationWords = (operation: string) =>
  operation === 'cherry-pick' ? 'git.operation.cherryPick' : `git.operation.${operation}`;

/** Whether a file's text still holds a line git writes to mark a conflict. */
export function holdsConflictMarkers(text: string): boolean {
  return /^(?:<{7}|>{7})(?: |$)|^={7}$/m.test(text);
}
