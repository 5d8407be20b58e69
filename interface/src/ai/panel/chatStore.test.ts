import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({ changePageList: vi.fn(), loadPageList: vi.fn(), adoptOpenChat: vi.fn() }));
vi.mock('../../shell/commands', () => native);

import { OPEN_CHAT_WRITE_MS, OpenChatWriter } from './chatStore';
import type { PanelMessage } from './conversation';

const user = (content: string): PanelMessage => ({ role: 'user', content });
const calls = () => native.changePageList.mock.calls.map(([name, put, remove]) => [name, put.map((c: { id: string; messages: PanelMessage[] }) => [c.id, c.messages.map((m) => m.content)]), remove]);

beforeEach(() => {
  vi.useFakeTimers();
  native.changePageList.mockReset().mockResolvedValue([]);
});
afterEach(() => vi.useRealTimers());

describe('OpenChatWriter', () => {
  it('writes a growing chat at most once a second, the latest text last, and takes a chat it replaced out', async () => {
    const writer = new OpenChatWriter(vi.fn());
    writer.adopt('old');
    writer.write('a', [user('h')], 'soon', Date.now());
    await vi.advanceTimersByTimeAsync(0);
    for (const text of ['he', 'hel', 'hell', 'hello']) writer.write('a', [user(text)], 'soon', Date.now());
    await vi.advanceTimersByTimeAsync(OPEN_CHAT_WRITE_MS - 10);
    expect(calls()).toStrictEqual([['open-chats', [['a', ['h']]], ['old']]]);
    await vi.advanceTimersByTimeAsync(20);
    // A chat with no user message has nothing to keep: it leaves the list, at once.
    writer.write('a', [{ role: 'system', content: 'notice' }], 'now');
    await vi.advanceTimersByTimeAsync(0);
    expect(calls()).toStrictEqual([
      ['open-chats', [['a', ['h']]], ['old']],
      ['open-chats', [['a', ['hello']]], []],
      ['open-chats', [], ['a']],
    ]);
  });

  it('tells each failed write and writes again at the next change', async () => {
    const failed = vi.fn();
    native.changePageList.mockRejectedValueOnce('Failed to save open-chats: No space left on device (os error 28)');
    const writer = new OpenChatWriter(failed);
    writer.write('a', [user('one')], 'now');
    await writer.flush();
    expect(failed).toHaveBeenCalledWith('Failed to save open-chats: No space left on device (os error 28)');
    writer.write('b', [user('two')], 'now');
    await writer.flush();
    // Nothing of 'a' was stored, so nothing of it is removed.
    expect(calls().at(-1)).toStrictEqual(['open-chats', [['b', ['two']]], []]);
  });
});
