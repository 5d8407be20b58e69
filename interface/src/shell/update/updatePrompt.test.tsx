import { act, StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';

const platform = vi.hoisted(() => ({
  invoke: vi.fn(async () => ({ language: 'zh' })),
  listen: vi.fn(),
  dialog: {},
  checkForUpdate: vi.fn(),
  relaunch: vi.fn(),
  confirmAsync: vi.fn(async () => false),
}));
vi.mock('../platform', () => platform);

import { LanguageProvider } from '../i18n';
import { translate } from '../i18n/translate';
import { runUpdatePrompt, UpdatePrompt, type UpdatePromptDeps } from './updatePrompt';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function setup(options: {
  check?: () => Promise<unknown>;
  answer?: boolean;
  install?: () => Promise<void>;
  relaunch?: () => Promise<void>;
  loadUpdaterFails?: boolean;
}) {
  const install = vi.fn(options.install ?? (async () => {}));
  const relaunch = vi.fn(options.relaunch ?? (async () => {}));
  const check = vi.fn(
    options.check ?? (async () => ({ version: '2.7.1', currentVersion: '2.7.0', downloadAndInstall: install })),
  );
  const confirm = vi.fn(async () => options.answer ?? false);
  const deps = {
    loadUpdater: async () => {
      if (options.loadUpdaterFails) throw new Error('chunk failed');
      return { checkForUpdate: check };
    },
    loadProcess: async () => ({ relaunch }),
    confirm,
  } as unknown as UpdatePromptDeps;
  return { deps, check, confirm, install, relaunch };
}

describe('update prompt', () => {
  it.each(['en', 'zh'] as const)('offers a newer release in the current language (%s)', async (lang) => {
    const s = setup({ answer: false });
    await runUpdatePrompt(() => (key, values) => translate(lang, key, values), s.deps);
    expect(s.confirm).toHaveBeenCalledWith(
      lang === 'en' ? 'New version v2.7.1 available. Update now?' : '发现新版本 v2.7.1，是否立即更新？',
    );
    expect(s.install).not.toHaveBeenCalled();
    expect(s.relaunch).not.toHaveBeenCalled();
  });

  it('installs and restarts when accepted', async () => {
    const s = setup({ answer: true });
    await runUpdatePrompt(() => (key, values) => translate('en', key, values), s.deps);
    expect(s.install).toHaveBeenCalledTimes(1);
    expect(s.relaunch).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no newer release', { check: async () => null }],
    ['unreachable endpoint', { check: async () => Promise.reject('network down') }],
    ['bindings that fail to load', { loadUpdaterFails: true }],
  ])('shows nothing for %s', async (_label, options) => {
    const s = setup(options);
    await expect(runUpdatePrompt(() => (key) => key, s.deps)).resolves.toBeUndefined();
    expect(s.confirm).not.toHaveBeenCalled();
  });

  it('ends silently when the download fails its signature check', async () => {
    const s = setup({ answer: true, install: async () => Promise.reject('signature does not verify') });
    await expect(runUpdatePrompt(() => (key) => key, s.deps)).resolves.toBeUndefined();
    expect(s.relaunch).not.toHaveBeenCalled();
  });
});

it('runs once per load, in the language current when the release is found', async () => {
  let found!: (update: unknown) => void;
  platform.checkForUpdate.mockImplementation(() => new Promise((resolve) => (found = resolve)));
  const tree = (
    <StrictMode>
      <LanguageProvider>
        <UpdatePrompt />
      </LanguageProvider>
    </StrictMode>
  );
  const first = createRoot(document.createElement('div'));
  await act(async () => first.render(tree));
  await act(async () => first.unmount());
  const second = createRoot(document.createElement('div'));
  await act(async () => second.render(tree));
  await vi.waitFor(() => expect(platform.checkForUpdate).toHaveBeenCalledTimes(1));

  // The settings read has switched the interface to Chinese by now.
  await act(async () => found({ version: '2.7.1', downloadAndInstall: vi.fn() }));
  await vi.waitFor(() => expect(platform.confirmAsync).toHaveBeenCalledWith('发现新版本 v2.7.1，是否立即更新？'));
  expect(platform.checkForUpdate).toHaveBeenCalledTimes(1);
  await act(async () => second.unmount());
});
