// The recent folders every window shares. Each window is its own copy of the
// program, so the list lives in a native list that each opening changes by
// its one folder (settings/page_lists on the native side): a list read at a
// window's start and written back whole would drop the folders other windows
// opened since. Earlier versions kept it in the page's local storage.
import { changePageList, loadPageList } from '../../shell/commands';
import { readStored, removeStored, type StorageArea } from '../../shell/storage';
import { RECENT_LIMIT, RECENT_STORAGE_KEY, parseRecentFolders } from './sessionModel';

/** The folders of a stored list, newest first. */
export function foldersOf(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const folders = list.map((record) => (record as { id?: unknown } | null)?.id).filter((id): id is string => typeof id === 'string');
  return folders.slice(0, RECENT_LIMIT);
}

/** The shared list, with the folders an earlier version kept in the page's storage moved into it first. */
export async function loadRecentFolders(storage: StorageArea | null): Promise<string[]> {
  const legacy = parseRecentFolders(readStored(RECENT_STORAGE_KEY, storage));
  if (legacy.length > 0) {
    // In their order, in front of what is stored.
    const stored = foldersOf(await loadPageList('recent-folders'));
    const missing = legacy.filter((folder) => !stored.includes(folder));
    if (missing.length > 0) await changePageList('recent-folders', [...missing].map((id) => ({ id })), []);
    removeStored(RECENT_STORAGE_KEY, storage);
  }
  return foldersOf(await loadPageList('recent-folders'));
}

/** Puts `folder` in front of the shared list; gives the list as now stored. */
export async function rememberFolder(folder: string): Promise<string[]> {
  return foldersOf(await changePageList('recent-folders', [{ id: folder }], []));
}
