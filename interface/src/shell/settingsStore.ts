// Every read-modify-write of the settings record goes through one queue, so two
// views that update their own keys at the same moment never undo each other.

import { loadSettings, saveSettings } from './commands';
import type { AppSettings } from './types';

export type SettingsChange = AppSettings | ((current: AppSettings) => AppSettings);

let tail: Promise<unknown> = Promise.resolve();

function enqueue<T>(step: () => Promise<T>): Promise<T> {
  const run = tail.then(step, step);
  // The queue goes on after a failed step; the caller still sees the failure.
  tail = run.catch(() => undefined);
  return run;
}

function isRecord(value: unknown): value is AppSettings {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The stored record as an object; a file that holds anything else counts as empty. */
function asRecord(value: unknown): AppSettings {
  return isRecord(value) ? { ...value } : {};
}

/**
 * Reads the settings record after every update queued before it has been
 * written. Rejects with the native error text.
 */
export function readSettings(): Promise<AppSettings> {
  return enqueue(async () => asRecord(await loadSettings()));
}

/**
 * Reads the whole record, applies the change and writes the whole record back.
 * An object sets its keys (a key set to undefined is removed); a function gets
 * a copy of the current record and returns the record to write. Keys the change
 * does not name are kept. Resolves with the record written; rejects with the
 * native error text, and nothing is written when the read fails.
 */
export function updateSettings(change: SettingsChange): Promise<AppSettings> {
  return enqueue(async () => {
    const current = asRecord(await loadSettings());
    const next = typeof change === 'function' ? change(current) : { ...current, ...change };
    for (const key of Object.keys(next)) {
      if (next[key] === undefined) delete next[key];
    }
    await saveSettings(next);
    return next;
  });
}
