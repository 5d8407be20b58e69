import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({ loadSettings: vi.fn(), saveSettings: vi.fn() }));
vi.mock('./commands', () => native);

import { readSettings, updateSettings } from './settingsStore';

// A settings file whose reads and writes answer after a delay, like the native side.
let file: unknown;
function delayed<T>(value: () => T, ms: number) {
  return new Promise<T>((resolve) => setTimeout(() => resolve(value()), ms));
}

beforeEach(() => {
  file = { theme: 'dark', custom: { kept: true } };
  native.loadSettings.mockReset().mockImplementation(() => delayed(() => structuredClone(file), 5));
  native.saveSettings.mockReset().mockImplementation((next: unknown) =>
    delayed(() => {
      file = structuredClone(next);
      return null;
    }, 5),
  );
});

describe('updateSettings', () => {
  it('never lets two concurrent updates undo each other', async () => {
    await Promise.all([
      updateSettings({ language: 'zh' }),
      updateSettings({ retention_days: 7, retention_count: 20 }),
      updateSettings((current) => ({ ...current, theme: 'minimal' })),
    ]);
    expect(file).toStrictEqual({
      theme: 'minimal',
      custom: { kept: true },
      language: 'zh',
      retention_days: 7,
      retention_count: 20,
    });
  });

  it('removes a key set to undefined and resolves with the record written', async () => {
    await expect(updateSettings({ theme: undefined, language: 'en' })).resolves.toStrictEqual({
      custom: { kept: true },
      language: 'en',
    });
    expect(file).toStrictEqual({ custom: { kept: true }, language: 'en' });
  });

  it('writes nothing when the read fails, and later updates still run', async () => {
    native.loadSettings.mockRejectedValueOnce('boom');
    const failed = updateSettings({ language: 'zh' });
    const next = updateSettings({ language: 'en' });
    await expect(failed).rejects.toBe('boom');
    await next;
    expect(native.saveSettings).toHaveBeenCalledTimes(1);
    expect(file).toStrictEqual({ theme: 'dark', custom: { kept: true }, language: 'en' });
  });

  it('reports a failed write and keeps the queue going', async () => {
    native.saveSettings.mockRejectedValueOnce('Failed to save settings: disk full');
    await expect(updateSettings({ language: 'zh' })).rejects.toBe('Failed to save settings: disk full');
    await updateSettings({ theme: 'github' });
    expect(file).toStrictEqual({ theme: 'github', custom: { kept: true } });
  });

  it.each([[[1, 2]], ['text'], [null], [42]])('treats a stored %j as an empty record', async (stored) => {
    file = stored;
    await updateSettings({ language: 'zh' });
    expect(file).toStrictEqual({ language: 'zh' });
  });
});

describe('readSettings', () => {
  it('sees the updates queued before it', async () => {
    void updateSettings({ language: 'zh' });
    await expect(readSettings()).resolves.toMatchObject({ theme: 'dark', language: 'zh' });
  });
});
