// Snapshot retention values of the Data tab and how typed or stored text becomes one.
import { readStored } from '../../shell/storage';

export const DEFAULT_RETENTION_DAYS = 30;
export const DEFAULT_RETENTION_COUNT = 100;
export const RETENTION_DAYS_KEY = 'velsor-retention-days';
export const RETENTION_COUNT_KEY = 'velsor-retention-count';

/**
 * A retention value from typed or stored text. Anything that is not a whole
 * number of at least 1 gives the default: a zero or negative value would make
 * the clean-up remove every snapshot.
 */
export function parseRetention(text: string | null | undefined, fallback: number): number {
  if (text === null || text === undefined) return fallback;
  const trimmed = text.trim();
  if (!/^[+-]?\d+/.test(trimmed)) return fallback;
  const value = parseInt(trimmed, 10);
  return Number.isSafeInteger(value) && value >= 1 ? value : fallback;
}

/** A retention value from settings.json: a whole number of at least 1, else none. */
export function settingsRetention(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 1 ? value : undefined;
}

export function storedRetention(): { days: number; count: number } {
  return {
    days: parseRetention(readStored(RETENTION_DAYS_KEY), DEFAULT_RETENTION_DAYS),
    count: parseRetention(readStored(RETENTION_COUNT_KEY), DEFAULT_RETENTION_COUNT),
  };
}

/** Bytes as "500 B", "1.5 KB" or "3.0 MB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}
