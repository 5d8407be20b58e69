// Once per load of the interface: ask the updater for a newer release, offer it
// in a confirmation and, when accepted, install it and restart. Every failure
// ends the prompt silently; the rest of the interface never notices.

import { useEffect, useRef } from 'react';
import { confirmAsync } from '../platform';
import { useLanguage } from '../i18n';
import type { TranslateFn } from '../i18n';
import { afterNextPaint } from '../nextPaint';

export interface UpdatePromptDeps {
  loadUpdater: () => Promise<typeof import('./updaterBindings')>;
  loadProcess: () => Promise<typeof import('./processBinding')>;
  confirm: (message: string) => Promise<boolean>;
}

const defaultDeps: UpdatePromptDeps = {
  loadUpdater: () => import('./updaterBindings'),
  loadProcess: () => import('./processBinding'),
  confirm: confirmAsync,
};

/**
 * Runs the prompt to its end. `translate` is asked for the text only when a
 * release is found, so it should give the language current at that moment.
 */
export async function runUpdatePrompt(translate: () => TranslateFn, deps: UpdatePromptDeps = defaultDeps): Promise<void> {
  try {
    const { checkForUpdate } = await deps.loadUpdater();
    const update = await checkForUpdate();
    if (!update) return;
    const accepted = await deps.confirm(translate()('update.available', { version: update.version }));
    if (!accepted) return;
    await update.downloadAndInstall();
    const { relaunch } = await deps.loadProcess();
    await relaunch();
  } catch {
    // Offline, no release, refused, unverified or failed install: say nothing.
  }
}

let startedThisLoad = false;

/**
 * Starts the prompt when the root first mounts; never again during this load.
 * `confirm` asks the question (the native confirmation unless given).
 */
export function useUpdatePrompt(confirm: (message: string) => Promise<boolean> = confirmAsync): void {
  const { t } = useLanguage();
  const latest = useRef(t);
  latest.current = t;
  const ask = useRef(confirm);
  ask.current = confirm;
  useEffect(() => {
    if (startedThisLoad) return;
    startedThisLoad = true;
    // Its chunk and its network call are no part of the first screen.
    afterNextPaint(() => void runUpdatePrompt(() => latest.current, { ...defaultDeps, confirm: (message) => ask.current(message) }));
  }, []);
}

/** The prompt as an element for the root's tree (inside `LanguageProvider`); renders nothing. */
export function UpdatePrompt({ confirm }: { confirm?: (message: string) => Promise<boolean> } = {}): null {
  useUpdatePrompt(confirm);
  return null;
}
