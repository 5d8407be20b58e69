import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({
  handler: null as ((moved: { file: string; kept_as: string }) => void) | null,
  stop: vi.fn(),
  setAsideFiles: vi.fn(),
  onFileSetAside: vi.fn(),
}));
vi.mock('./commands', () => native);

import { watchSetAsideFiles } from './setAsideNotices';

const settings = { file: '/d/velsor/settings.json', kept_as: '/d/velsor/settings.json.corrupt-20261218T003000Z' };
const mcp = { file: '/d/velsor/mcp-servers.json', kept_as: '/d/velsor/mcp-servers.json.corrupt-20261218T002959Z' };

beforeEach(() => {
  native.handler = null;
  native.stop.mockReset();
  native.onFileSetAside.mockReset().mockImplementation(async (handler) => {
    native.handler = handler;
    return native.stop;
  });
});

describe('watchSetAsideFiles', () => {
  it('tells of each file once, whether it came before the page listened or after', async () => {
    // The event for the settings file overtakes the list that also holds it.
    native.setAsideFiles.mockImplementation(async () => {
      native.handler?.(settings);
      return [mcp, settings];
    });
    const told = vi.fn();
    const stop = watchSetAsideFiles(told);
    await vi.waitFor(() => expect(told).toHaveBeenCalledTimes(2));
    native.handler?.(settings);
    const later = { file: '/d/velsor/ai-config.json', kept_as: '/d/velsor/ai-config.json.corrupt-20261218T010000Z' };
    native.handler?.(later);
    expect(told.mock.calls.map(([moved]) => moved)).toEqual([settings, mcp, later]);

    stop();
    native.handler?.({ file: 'x', kept_as: 'x.corrupt-1' });
    expect(told).toHaveBeenCalledTimes(3);
    await vi.waitFor(() => expect(native.stop).toHaveBeenCalled());
  });

  it('a failed list still leaves the event listened to', async () => {
    native.setAsideFiles.mockRejectedValue('Command set_aside_files not found');
    const told = vi.fn();
    watchSetAsideFiles(told);
    await vi.waitFor(() => expect(native.setAsideFiles).toHaveBeenCalled());
    native.handler?.(mcp);
    expect(told).toHaveBeenCalledWith(mcp);
  });
});
