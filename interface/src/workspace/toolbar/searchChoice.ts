// What choosing a file-search result opens. The result list is names only, so
// whether a result is a folder is asked of the file system, never guessed
// from a dot in its name (LICENSE is a file, v1.2 may be a folder).
import { listDirectory } from '../../shell/commands';

export type SearchTarget = { kind: 'file' | 'folder'; path: string } | null;

export async function resolveSearchResult(
  workspace: string,
  result: string,
  isFolder: (path: string) => Promise<boolean> = probeFolder,
): Promise<SearchTarget> {
  if (result.includes('..')) return null;
  const path = `${workspace}/${result}`;
  if (result.endsWith('/')) return { kind: 'folder', path: path.replace(/\/+$/, '') };
  return { kind: (await isFolder(path)) ? 'folder' : 'file', path };
}

async function probeFolder(path: string): Promise<boolean> {
  try {
    await listDirectory(path);
    return true;
  } catch {
    return false;
  }
}

/** The icon of a result, which is drawn before its kind is known. */
export function looksLikeFile(result: string): boolean {
  const normalised = result.replace(/\\/g, '/');
  return normalised.slice(normalised.lastIndexOf('/') + 1).includes('.');
}
