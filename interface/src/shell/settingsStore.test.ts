import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({ loadSettings: vi.fn(), changeSettings: vi.fn() }));
vi.mock('./commands', () => native);

import { listChange, readSettings, updateSettings } from './settingsStore';

beforeEach(() => {
  native.loadSettings.mockReset();
  native.changeSettings.mockReset().mockResolvedValue(null);
});

describe('updateSettings', () => {
  it('names only the keys it changes, a removed key as null', async () => {
    await updateSettings({ theme: undefined, language: 'en' });
    const put = [{ id: 'p', name: 'P' }];
    await updateSettings({}, { terminal_providers: { put, remove: ['q'] } });
    expect(native.changeSettings.mock.calls).toEqual([
      [{ theme: null, language: 'en' }, {}],
      [{}, { terminal_providers: { put, remove: ['q'] } }],
    ]);
  });

  it('passes the native refusal on', async () => {
    native.changeSettings.mockRejectedValueOnce('Failed to save settings: No space left on device (os error 28)');
    await expect(updateSettings({ language: 'zh' })).rejects.toMatch('No space left');
  });
});

describe('listChange', () => {
  const a = { id: 'a', name: 'A' };
  const b = { id: 'b', name: 'B' };
  it.each([
    ['nothing changed', [a, b], [a, b], [], []],
    ['one added', [a], [a, b], [b], []],
    ['one edited', [a, b], [a, { ...b, name: 'B2' }], [{ ...b, name: 'B2' }], []],
    ['one removed', [a, b], [b], [], ['a']],
    ['edited and removed', [a, b], [{ ...a, name: 'A2' }], [{ ...a, name: 'A2' }], ['b']],
  ])('%s', (_, before, after, put, remove) => {
    expect(listChange(before, after)).toEqual({ put, remove });
  });
});

describe('readSettings', () => {
  it.each([[[1, 2]], ['text'], [null], [42]])('treats a stored %j as an empty record', async (stored) => {
    native.loadSettings.mockResolvedValueOnce(stored);
    await expect(readSettings()).resolves.toEqual({});
  });
});
