import { afterEach, describe, expect, it, vi } from 'vitest';
import { pageStorage, readStored, removeStored, writeStored, type StorageArea } from './storage';

const refused = () => {
  throw new DOMException('denied', 'SecurityError');
};

/** Holds what it is given until `quota` characters are stored, as a browser's storage does. */
function memoryStorage(quota = Infinity): StorageArea & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem(key, value) {
      const others = [...data].filter(([k]) => k !== key).reduce((n, [, v]) => n + v.length, 0);
      if (others + value.length > quota) throw new DOMException('full', 'QuotaExceededError');
      data.set(key, value);
    },
    removeItem: (key) => void data.delete(key),
  };
}

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('stored values', () => {
  it.each([
    ['absent', null],
    ['plain text', 'zh'],
    ['a JSON list', '["/w/a","/w/b"]'],
    ['damaged JSON', '["/w/a",'],
  ])('reads %s back as stored', (_, stored) => {
    const storage = memoryStorage();
    if (stored !== null) storage.setItem('key', stored);
    expect(readStored('key', storage)).toBe(stored);
  });

  const refusing: StorageArea = { getItem: refused, setItem: refused, removeItem: refused };
  it.each([
    ['no storage', null],
    ['a storage that refuses every call', refusing],
  ])('with %s reads give the fallback and writes report that nothing was kept', (_, storage) => {
    expect(readStored('key', storage)).toBeNull();
    expect(writeStored('key', 'value', storage)).toBe(false);
    expect(() => removeStored('key', storage)).not.toThrow();
  });

  it('reports a write past the quota and keeps the value stored before it', () => {
    const storage = memoryStorage(10);
    expect(writeStored('key', 'short', storage)).toBe(true);
    expect(writeStored('key', 'far too long for it', storage)).toBe(false);
    expect(readStored('key', storage)).toBe('short');
    removeStored('key', storage);
    expect(readStored('key', storage)).toBeNull();
  });

  it("uses the page's storage, and none when the engine refuses it", () => {
    expect(writeStored('velsor-theme', 'dark')).toBe(true);
    expect(localStorage.getItem('velsor-theme')).toBe('dark');
    expect(readStored('velsor-theme')).toBe('dark');

    vi.spyOn(window, 'localStorage', 'get').mockImplementation(refused);
    expect(pageStorage()).toBeNull();
    expect(readStored('velsor-theme')).toBeNull();
    expect(writeStored('velsor-theme', 'light')).toBe(false);
  });
});
