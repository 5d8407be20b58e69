// The page's local storage, where the interface keeps preferences and chats
// between runs. The engine may refuse the storage altogether, a stored value
// may be damaged and a write may pass the quota: none of that may stop the
// page, so a read falls back and a write says whether the value was kept.
// Values are stored as the callers give them: the keys and their texts are
// what earlier versions stored, and must still read.

/** The part of a Storage used here (tests hand in their own). */
export type StorageArea = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** The page's local storage; null where there is none or the engine refuses it. */
export function pageStorage(): StorageArea | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** The text stored under `key`; null when there is none or it cannot be read. */
export function readStored(key: string, storage = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores `value` under `key`; false when the storage is missing, refuses or is full (nothing is kept then). */
export function writeStored(key: string, value: string, storage = pageStorage()): boolean {
  if (!storage) return false;
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/**
 * Keeps `text`, found unreadable under `key`, under "<key>.corrupt-<UTC
 * stamp>" as the program's own files are set aside, so that the next write
 * under `key` does not lose it. Gives the key of the copy; null when the
 * storage refused it.
 */
export function setAsideStored(key: string, text: string, storage = pageStorage(), now = new Date()): string | null {
  const stamp = now.toISOString().replace(/\.\d+Z$/, 'Z').replace(/[-:]/g, '');
  let aside = `${key}.corrupt-${stamp}`;
  // A second damaged value within the same second must not replace the first.
  for (let n = 1; readStored(aside, storage) !== null; n++) aside = `${key}.corrupt-${stamp}-${n}`;
  return writeStored(aside, text, storage) ? aside : null;
}

/** Removes what is stored under `key`; a storage that refuses keeps it until the next write. */
export function removeStored(key: string, storage = pageStorage()): void {
  try {
    storage?.removeItem(key);
  } catch {
    // See above.
  }
}
