// Pure rules of the document session: paths, the recent-folder list, view
// modes and the large-file threshold.

export type ViewMode = 'preview' | 'edit' | 'split';

export const AUTO_SAVE_DELAY_MS = 3000;
export const WATCH_DELAY_MS = 1000;
export const GIT_SUMMARY_DELAY_MS = 1500;
export const LARGE_FILE_BYTES = 5 * 1024 * 1024;
/** The most the native side reads of one file, and its words for a larger one. */
export const FILE_READ_LIMIT_BYTES = 10_485_760;
export const NATIVE_TOO_LARGE = 'File too large (over 10MB)';
export const RECENT_LIMIT = 5;
export const RECENT_STORAGE_KEY = 'velsor-recent-dirs';
export const DEVMODE_STORAGE_KEY = 'velsor-devmode';
/** How long a close request waits for the last text to reach the disk. */
export const CLOSE_FLUSH_TIMEOUT_MS = 2000;

/** Paths compare after every "\" became "/", then exactly. */
export function normalisePath(path: string): string {
  return path.replace(/\\/g, '/');
}

export function samePath(a: string, b: string): boolean {
  return normalisePath(a) === normalisePath(b);
}

export function isInsideWorkspace(path: string, workspace: string): boolean {
  if (!workspace) return false;
  const folder = normalisePath(workspace).replace(/\/+$/, '');
  return normalisePath(path).startsWith(folder + '/');
}

/** The "/"-joined folder of a path (its components without the last). */
export function folderOf(path: string): string {
  const normalised = normalisePath(path);
  const slash = normalised.lastIndexOf('/');
  if (slash < 0) return '';
  if (slash === 0) return '/';
  return normalised.slice(0, slash);
}

/**
 * The folder holding `path`, relative to the workspace and "/"-joined: ""
 * for an entry of the top level, null for a path outside the workspace.
 */
export function relativeFolder(workspace: string, path: string): string | null {
  if (!isInsideWorkspace(path, workspace)) return null;
  const root = normalisePath(workspace).replace(/\/+$/, '');
  const relative = normalisePath(path).slice(root.length + 1).replace(/\/+$/, '');
  const slash = relative.lastIndexOf('/');
  return slash < 0 ? '' : relative.slice(0, slash);
}

export function joinWorkspace(workspace: string, relative: string): string {
  return `${workspace}/${relative}`;
}

/** The path an entry gets when renamed inside its own folder. */
export function renamedPath(workspace: string, relative: string, newName: string): string {
  const slash = relative.lastIndexOf('/');
  const folderPart = slash < 0 ? '' : relative.slice(0, slash + 1);
  return `${workspace}/${folderPart}${newName}`;
}

/**
 * Where the open document lives after an entry was renamed: the entry itself,
 * or a folder that holds it. Undefined when the rename does not concern it.
 */
export function pathAfterRename(documentPath: string, oldPath: string, newPath: string): string | undefined {
  if (!documentPath) return undefined;
  const doc = normalisePath(documentPath);
  const old = normalisePath(oldPath);
  if (doc === old) return newPath;
  if (doc.startsWith(old + '/')) return normalisePath(newPath) + doc.slice(old.length);
  return undefined;
}

export function updateRecentFolders(list: readonly string[], folder: string): string[] {
  return [folder, ...list.filter((entry) => entry !== folder)].slice(0, RECENT_LIMIT);
}

export function parseRecentFolders(stored: string | null): string[] {
  if (!stored) return [];
  try {
    const value: unknown = JSON.parse(stored);
    if (!Array.isArray(value)) return [];
    return value.filter((entry): entry is string => typeof entry === 'string').slice(0, RECENT_LIMIT);
  } catch {
    return [];
  }
}

export function nextViewMode(mode: ViewMode): ViewMode {
  return mode === 'preview' ? 'edit' : mode === 'edit' ? 'split' : 'preview';
}

/** Size in MiB with one decimal, as the large-file question shows it. */
export function sizeInMiB(bytes: number): string {
  return (bytes / (1024 * 1024)).toFixed(1);
}

/** A path named by the assistant: absolute ones stay, others are taken inside the workspace. */
export function assistantFilePath(path: string, workspace: string): string {
  if (path.startsWith('/') || /^[A-Z]:\\/.test(path)) return path;
  return workspace ? `${workspace}/${path}` : path;
}

/**
 * Texts this page wrote to each file and has not yet seen come back from the
 * watcher. A change report whose file text is one of them is our own write.
 */
export class OwnWrites {
  private readonly m_texts = new Map<string, string[]>();

  constructor(private readonly m_limit = 4) {}

  remember(path: string, text: string): void {
    const key = normalisePath(path);
    const list = (this.m_texts.get(key) ?? []).filter((entry) => entry !== text);
    list.push(text);
    if (list.length > this.m_limit) list.shift();
    this.m_texts.set(key, list);
  }

  isOwn(path: string, text: string): boolean {
    return this.m_texts.get(normalisePath(path))?.includes(text) ?? false;
  }

  forget(path: string): void {
    this.m_texts.delete(normalisePath(path));
  }
}
