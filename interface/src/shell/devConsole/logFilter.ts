import type { DebugLogEntry } from '../types';

/**
 * The entries the filter lets through, in log order: message or module
 * containing the filter text regardless of case, or the level containing the
 * lower-cased filter text as it is.
 */
export function filterLogEntries(entries: readonly DebugLogEntry[], filter: string): readonly DebugLogEntry[] {
  if (filter === '') return entries;
  const needle = filter.toLowerCase();
  return entries.filter(
    (entry) =>
      entry.message.toLowerCase().includes(needle) ||
      entry.module.toLowerCase().includes(needle) ||
      entry.level.includes(needle),
  );
}
