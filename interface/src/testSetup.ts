// Runs before every interface test file. The suite runs on shared machines,
// CI's included, with other builds beside it: a wait sized for an idle
// machine (vi.waitFor's own default is one second) fails there for nothing,
// as the lazily loaded editor once did. Every wait gets this generous limit
// unless it names its own.
import { vi } from 'vitest';

export const TEST_WAIT_MS = 15_000;

type WaitOptions = number | { timeout?: number; interval?: number } | undefined;
const generous = (options: WaitOptions) =>
  typeof options === 'number' ? options : { timeout: TEST_WAIT_MS, ...options };

const waitFor = vi.waitFor.bind(vi);
const waitUntil = vi.waitUntil.bind(vi);
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: WaitOptions) => waitFor(callback, generous(options))) as typeof vi.waitFor;
vi.waitUntil = ((callback: Parameters<typeof waitUntil>[0], options?: WaitOptions) => waitUntil(callback, generous(options))) as typeof vi.waitUntil;
