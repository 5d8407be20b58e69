// Every change of the settings record names only the keys it changes; the
// native side applies it to the record as stored, under the file's lock, so
// a change made meanwhile by another view or another window is kept.

import { changeSettings, loadSettings, type ListChange } from './commands';
import type { AppSettings } from './types';

function isRecord(value: unknown): value is AppSettings {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The stored record as an object; a file that holds anything else counts as empty. */
export async function readSettings(): Promise<AppSettings> {
  const value = await loadSettings();
  return isRecord(value) ? { ...value } : {};
}

/**
 * Sets the keys `change` names (a key set to undefined is removed) and, per
 * key that holds a list of records with an id, puts and removes records.
 * Keys and records the change does not name stay as stored. Rejects with the
 * native error text; nothing is changed then.
 */
export function updateSettings(change: AppSettings, items: Record<string, ListChange> = {}): Promise<null> {
  const set: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(change)) set[key] = value === undefined ? null : value;
  return changeSettings(set, items);
}

/**
 * The list change that turns `before` (the list as read) into `after`: the
 * records that are new or differ, and the ids that are gone.
 */
export function listChange<T extends { id: string }>(before: readonly T[], after: readonly T[]): ListChange<T> {
  const old = new Map(before.map((item) => [item.id, JSON.stringify(item)]));
  const kept = new Set(after.map((item) => item.id));
  return {
    put: after.filter((item) => old.get(item.id) !== JSON.stringify(item)),
    remove: before.filter((item) => !kept.has(item.id)).map((item) => item.id),
  };
}
