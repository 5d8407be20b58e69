import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: unknown) => void;
const native = vi.hoisted(() => {
  const handlers = new Map<string, Handler>();
  const on = (name: string) => (handler: Handler) => {
    handlers.set(name, handler);
    return Promise.resolve(() => handlers.delete(name));
  };
  // The shared chat lists, as the native side keeps them (newest first, put by id).
  const lists = new Map<string, { id: string }[]>();
  const listsFake = {
    load: async (name: string) => structuredClone(lists.get(name) ?? []),
    change: async (name: string, put: { id: string }[], remove: string[]) => {
      const ids = new Set(put.map((r) => r.id));
      const kept = (lists.get(name) ?? []).filter((r) => !ids.has(r.id) && !remove.includes(r.id));
      lists.set(name, structuredClone([...put, ...kept]).slice(0, 20));
      return structuredClone(lists.get(name)!);
    },
    adopt: async () => structuredClone(lists.get('open-chats')?.[0] ?? null),
  };
  return {
    handlers,
    lists,
    listsFake,
    loadPageList: vi.fn(),
    changePageList: vi.fn(),
    adoptOpenChat: vi.fn(),
    aiLoadConfig: vi.fn(),
    aiChat: vi.fn(),
    aiCancelChat: vi.fn(),
    aiLoadMemories: vi.fn(),
    aiSaveMemory: vi.fn(),
    aiSaveConfig: vi.fn(),
    aiChangeConfig: vi.fn(),
    aiTestConnection: vi.fn(),
    aiTestSearch: vi.fn(),
    readFileLines: vi.fn(),
    shellConfirmResponse: vi.fn(),
    onAiStream: on('ai-stream'),
    onSkillChanged: on('skill-changed'),
    onPythonSetupProgress: on('python-setup-progress'),
    onOpenFileRequest: on('open-file-request'),
    onShellConfirm: on('shell-confirm'),
  };
});
vi.mock('../../shell/commands', () => native);

import { click, flush, mount, typeInto } from '../../ui/testRender';
import { AssistantPanel } from './AssistantPanel';
import { CollapsibleText } from './CollapsibleText';
import { HISTORY_KEY, MESSAGE_SHOWN, SESSIONS_KEY, type ChatSession } from './conversation';
import { ShellConfirmDialog } from './ShellConfirmDialog';

const config = { api_url: 'https://svc.test/v1', api_key: 'k', model: 'm', temperature: 0.7, max_tokens: 100 };
const openChat = () => native.lists.get('open-chats')?.[0] as ChatSession | undefined;
const savedList = () => (native.lists.get('saved-chats') ?? []) as ChatSession[];
const emit = (name: string, payload: unknown) => act(() => native.handlers.get(name)!(payload));

async function openPanel(dir = '/w') {
  const props = { visible: true, currentDir: dir, onClose: vi.fn(), onToast: vi.fn(), onOpenFile: vi.fn(), busyRef: { current: false } };
  const view = mount(<AssistantPanel {...props} />);
  await flush();
  const q = (sel: string) => view.container.querySelector<HTMLElement>(sel);
  const bubbles = () => Array.from(view.container.querySelectorAll('[data-role]')).map((e) => `${e.getAttribute('data-role')}:${e.textContent}`);
  const send = async (text: string) => {
    typeInto(q('textarea') as HTMLTextAreaElement, text);
    act(() => {
      q('textarea')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    await flush();
  };
  const button = (label: string) => view.container.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);
  return { props, view, q, bubbles, send, button };
}

beforeEach(() => {
  localStorage.clear();
  native.lists.clear();
  for (const fn of Object.values(native)) if (typeof fn === 'function' && 'mockReset' in fn) (fn as ReturnType<typeof vi.fn>).mockReset();
  native.loadPageList.mockImplementation(native.listsFake.load);
  native.changePageList.mockImplementation(native.listsFake.change);
  native.adoptOpenChat.mockImplementation(native.listsFake.adopt);
  native.aiLoadConfig.mockResolvedValue(config);
  native.aiLoadMemories.mockResolvedValue([]);
  native.aiCancelChat.mockResolvedValue(null);
  native.shellConfirmResponse.mockResolvedValue(null);
});
afterEach(() => {
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('assistant panel', () => {
  it('sends a message and follows its own run only', async () => {
    let finish: (v: null) => void = () => {};
    native.aiChat.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    const p = await openPanel();
    await p.send('  hello  ');
    const [sessionId, messages, sentConfig, deep, cwd, skill] = native.aiChat.mock.calls[0];
    expect(messages.slice(1)).toStrictEqual([{ role: 'user', content: 'hello' }]);
    expect([sentConfig, deep, cwd, skill]).toStrictEqual([config, false, '/w', 'default']);
    expect(p.props.busyRef.current).toBe(true);
    expect(p.q('[data-testid="ai-waiting"]')).not.toBeNull();

    emit('ai-stream', { session_id: 'other', event_type: 'delta', content: 'NOPE' });
    emit('ai-stream', { session_id: sessionId, event_type: 'delta', content: 'Hi ' });
    emit('ai-stream', { session_id: sessionId, event_type: 'delta', content: 'there' });
    await vi.waitFor(() => expect(p.bubbles()).toStrictEqual(['user:hello', 'assistant:Hi there']));
    // A second send while the run is under way does nothing.
    await p.send('again');
    expect(native.aiChat).toHaveBeenCalledTimes(1);

    click(p.button('ai.stopGeneration'));
    expect(native.aiCancelChat).toHaveBeenCalledWith(sessionId);
    expect(p.button('ai.stopGeneration')).not.toBeNull();

    // The last piece and the end arrive within one frame: the stored chat still holds the whole reply.
    emit('ai-stream', { session_id: sessionId, event_type: 'delta', content: '!' });
    emit('ai-stream', { session_id: sessionId, event_type: 'done', content: '' });
    await act(async () => finish(null));
    expect(p.button('ai.sendMsg')).not.toBeNull();
    expect(p.props.busyRef.current).toBe(false);
    // Written at most once a second while it grows, the last text last.
    await vi.waitFor(() => expect(openChat()?.messages).toStrictEqual([{ role: 'user', content: 'hello' }, { role: 'assistant', content: 'Hi there!' }]), { timeout: 3000 });
    expect(native.changePageList.mock.calls.length).toBeLessThanOrEqual(3);
  });

  it('lays out only the start of a reply of megabytes while it streams, keeps Stop at hand, and stores the whole reply', async () => {
    native.aiChat.mockImplementation(() => new Promise(() => {}));
    const p = await openPanel();
    await p.send('write a lot');
    const [sessionId] = native.aiChat.mock.calls[0];
    const piece = 'y\n'.repeat(32 * 1024);
    emit('ai-stream', { session_id: sessionId, event_type: 'delta', content: piece });
    await vi.waitFor(() => expect(p.q('[data-role="assistant"] .reply-text')).not.toBeNull());
    for (let i = 0; i < 3; i++) emit('ai-stream', { session_id: sessionId, event_type: 'delta', content: piece });
    await vi.waitFor(() => expect(p.q('[data-testid="message-cut"]')).not.toBeNull());
    const shown = p.q('[data-role="assistant"] .reply-text')!;
    expect(shown.textContent!.length).toBe(MESSAGE_SHOWN);
    expect(p.q('[data-testid="message-cut"]')!.textContent).toContain('ai.messageShownStart');
    // Later pieces change neither what is laid out nor the way to stop.
    const before = shown.innerHTML;
    emit('ai-stream', { session_id: sessionId, event_type: 'delta', content: piece });
    await act(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
    expect(p.q('[data-role="assistant"] .reply-text')!.innerHTML).toBe(before);
    expect(p.button('ai.stopGeneration')).not.toBeNull();
    // The last delta was drawn in a frame of its own; the end stores it with the rest.
    emit('ai-stream', { session_id: sessionId, event_type: 'done', content: '' });
    await vi.waitFor(() => expect(openChat()?.messages.at(-1)?.content).toBe(piece.repeat(5)), { timeout: 3000 });
  });

  it('shows a rejected run as a toast and a reported error in the chat', async () => {
    native.aiChat.mockImplementation(async (sessionId: string) => {
      native.handlers.get('ai-stream')!({ session_id: sessionId, event_type: 'error', content: 'HTTP 429' });
      throw 'HTTP 429';
    });
    const p = await openPanel();
    await p.send('hi');
    expect(p.bubbles().at(-1)).toBe('assistant:⚠ HTTP 429');
    expect(p.props.onToast).toHaveBeenCalledWith('HTTP 429');
    expect(p.button('ai.sendMsg')).not.toBeNull();
  });

  it('asks for the reported skill next, and for the default again after a new chat', async () => {
    // Each run ends with its "done" event before the call resolves.
    native.aiChat.mockImplementation(async (sessionId: string) => {
      native.handlers.get('ai-stream')!({ session_id: sessionId, event_type: 'done', content: '' });
      return null;
    });
    const p = await openPanel();
    await p.send('one');
    const sessionId = native.aiChat.mock.calls[0][0];
    emit('skill-changed', { session_id: sessionId, skill_id: 'writer', skill_name: 'Writer' });
    expect(p.q('.ai-mode-badge')!.textContent).toBe('Writer');
    await p.send('two');
    expect(native.aiChat.mock.calls[1][5]).toBe('writer');

    click(p.button('ai.newChat'));
    expect(p.bubbles()).toStrictEqual([]);
    await flush();
    expect(savedList()).toHaveLength(1);
    expect(savedList()[0].title).toBe('one');
    await p.send('three');
    expect(native.aiChat.mock.calls[2][5]).toBe('default');

    click(p.button('ai.chatHistory'));
    click(p.view.container.ownerDocument.querySelector('.ai-history-row'));
    expect(p.bubbles()).toStrictEqual(['user:one', 'user:two']);
  });

  it('keeps the chat and the saved chats for the run when the page may not use its storage', async () => {
    const blocked = vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    try {
      native.aiChat.mockImplementation(async (sessionId: string) => {
        native.handlers.get('ai-stream')!({ session_id: sessionId, event_type: 'delta', content: 'hi' });
        native.handlers.get('ai-stream')!({ session_id: sessionId, event_type: 'done', content: '' });
        return null;
      });
      const p = await openPanel();
      await p.send('one');
      await vi.waitFor(() => expect(p.bubbles()).toStrictEqual(['user:one', 'assistant:hi']));
      click(p.button('ai.newChat'));
      expect(p.bubbles()).toStrictEqual([]);
      click(p.button('ai.chatHistory'));
      click(document.querySelector('.ai-history-row'));
      expect(p.bubbles()).toStrictEqual(['user:one', 'assistant:hi']);
    } finally {
      blocked.mockRestore();
    }
  });

  describe('stored chats that cannot be read whole', () => {
    const good = { role: 'user', content: 'kept' };
    const session = (id: string, messages: unknown[]) => ({ id, title: id, timestamp: 1, messages });
    it.each([
      ['a message whose content is no text', HISTORY_KEY, JSON.stringify([good, { role: 'assistant', content: 5 }]), ['user:kept'], []],
      ['a null message', HISTORY_KEY, JSON.stringify([null, good]), ['user:kept'], []],
      ['a message of no known role', HISTORY_KEY, JSON.stringify([{ role: 'robot', content: 'x' }, good]), ['user:kept'], []],
      ['a chat that is no list', HISTORY_KEY, '{"role":"user","content":"x"}', [], []],
      ['a chat that is not JSON', HISTORY_KEY, '[{"role":"user","content":"cut', [], []],
      ['a saved chat that is null', SESSIONS_KEY, JSON.stringify([null, session('fine', [good])]), [], ['fine']],
      ['a saved chat without its fields', SESSIONS_KEY, JSON.stringify([{ messages: 'x' }, session('fine', [good])]), [], ['fine']],
      ['a saved chat with a bad message', SESSIONS_KEY, JSON.stringify([session('mixed', [good, { role: 'user' }])]), [], ['mixed']],
      ['saved chats that are not JSON', SESSIONS_KEY, '[{"id":', [], []],
    ])('%s: the panel shows the rest and keeps the text under another key', async (_name, key, text, bubbles, titles) => {
      localStorage.setItem(key, text);
      const p = await openPanel();
      expect(p.bubbles()).toStrictEqual(bubbles);
      click(p.button('ai.chatHistory'));
      expect(Array.from(document.querySelectorAll('.ai-history-title')).map((row) => row.textContent)).toStrictEqual(titles);

      const copies = Object.keys(localStorage).filter((k) => k.startsWith(`${key}.corrupt-`));
      expect(copies).toHaveLength(1);
      expect(copies[0]).toMatch(/\.corrupt-\d{8}T\d{6}Z$/);
      expect(localStorage.getItem(copies[0])).toBe(text);
      expect(p.props.onToast).toHaveBeenCalledWith('ai.storedChatSetAside', 'warning', 12_000);

      // The readable part is stored in its place: the next start shows it again, untold.
      p.view.unmount();
      const again = await openPanel();
      expect(again.bubbles()).toStrictEqual(bubbles);
      click(again.button('ai.chatHistory'));
      expect(Array.from(document.querySelectorAll('.ai-history-title')).map((row) => row.textContent)).toStrictEqual(titles);
      expect(again.props.onToast).not.toHaveBeenCalled();
      expect(Object.keys(localStorage).filter((k) => k.includes('.corrupt-'))).toHaveLength(1);
      again.view.unmount();
    });

    it('leaves the text where it is and says so when no copy fits', async () => {
      const text = JSON.stringify([good, null]);
      localStorage.setItem(HISTORY_KEY, text);
      const full = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
        throw new DOMException('full', 'QuotaExceededError');
      });
      try {
        const p = await openPanel();
        expect(p.bubbles()).toStrictEqual(['user:kept']);
        expect(p.props.onToast).toHaveBeenCalledWith('ai.storedChatNotKept', 'warning', 12_000);
        expect(localStorage.getItem(HISTORY_KEY)).toBe(text);
      } finally {
        full.mockRestore();
      }
    });
  });

  it('tells once that the chat on show could not be stored, and keeps it and every saved chat', async () => {
    native.aiChat.mockImplementation(async (sessionId: string) => {
      native.handlers.get('ai-stream')!({ session_id: sessionId, event_type: 'delta', content: 'a long reply' });
      native.handlers.get('ai-stream')!({ session_id: sessionId, event_type: 'done', content: '' });
      return null;
    });
    const savedChats = Array.from({ length: 20 }, (_, i) => ({ id: `s${i}`, title: `chat ${i}`, timestamp: i, messages: [{ role: 'user', content: `m${i}` }] }));
    native.lists.set('saved-chats', structuredClone(savedChats));
    native.changePageList.mockImplementation(async (name: string, put: { id: string }[], remove: string[]) => {
      if (name === 'open-chats') throw 'Failed to save open-chats: No space left on device (os error 28)';
      return native.listsFake.change(name, put, remove);
    });
    const p = await openPanel();
    await p.send('first');
    await p.send('second');
    await vi.waitFor(() => expect(native.changePageList.mock.calls.length).toBeGreaterThanOrEqual(2), { timeout: 3000 });
    expect(savedList()).toStrictEqual(savedChats);
    expect(p.bubbles()).toStrictEqual(['user:first', 'assistant:a long reply', 'user:second', 'assistant:a long reply']);
    const told = p.props.onToast.mock.calls.filter(([text]) => text === 'ai.chatNotStored');
    expect(told).toStrictEqual([['ai.chatNotStored', 'warning', 12_000]]);
  });

  it('saves the chat on show before opening an old one, and saves a reopened chat in its own place', async () => {
    native.aiChat.mockImplementation(async (sessionId: string) => {
      native.handlers.get('ai-stream')!({ session_id: sessionId, event_type: 'done', content: '' });
      return null;
    });
    const saved = () => savedList().map((s) => [s.id, s.messages.map((m) => m.content)]);
    const openSaved = (p: Awaited<ReturnType<typeof openPanel>>, title: string) => {
      click(p.button('ai.chatHistory'));
      const dialog = document.querySelector('[data-testid="ai-history"]')!;
      // Drawn at the root: the sliding panel's transform would shut its backdrop in the panel.
      expect(p.view.container.contains(dialog)).toBe(false);
      click(Array.from(dialog.querySelectorAll('.ai-history-row')).find((row) => row.querySelector('.ai-history-title')!.textContent === title)!);
      expect(document.querySelector('[data-testid="ai-history"]')).toBeNull();
    };
    const p = await openPanel();
    await p.send('one');
    click(p.button('ai.newChat'));
    await p.send('two');
    const [[first]] = saved();

    openSaved(p, 'one');
    expect(p.bubbles()).toStrictEqual(['user:one']);
    await flush();
    const [[second]] = saved();
    expect(saved()).toStrictEqual([[second, ['two']], [first, ['one']]]);

    await p.send('more');
    openSaved(p, 'two');
    await flush();
    expect(saved()).toStrictEqual([[first, ['one', 'more']], [second, ['two']]]);

    // Which saved chat is on show outlives a reload.
    p.view.unmount();
    await flush();
    const again = await openPanel();
    expect(again.bubbles()).toStrictEqual(['user:two']);
    await again.send('and more');
    click(again.button('ai.newChat'));
    await flush();
    expect(saved()).toStrictEqual([[second, ['two', 'and more']], [first, ['one', 'more']]]);

    // Escape closes the history; a chat without a user message is not saved.
    click(again.button('ai.chatHistory'));
    act(() => {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(document.querySelector('[data-testid="ai-history"]')).toBeNull();
    openSaved(again, 'one');
    await flush();
    expect(saved()).toHaveLength(2);
  });

  it('draws a long saved chat from its end: its last rows at once, the earlier ones in the frames after', async () => {
    const messages = Array.from({ length: 40 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `m${i}` }));
    localStorage.setItem(SESSIONS_KEY, JSON.stringify([{ id: 's', title: 'long', timestamp: 1, messages }]));
    // jsdom lays nothing out: a list 500 px high, of rows 100 px high.
    const isList = (e: Element) => e.classList.contains('ai-message-list');
    const measures = { scrollHeight: (e: Element) => (isList(e) ? e.querySelectorAll('[data-role]').length * 100 : 0), clientHeight: (e: Element) => (isList(e) ? 500 : 0) };
    const saved = Object.entries(measures).map(([name, measure]) => {
      const own = Object.getOwnPropertyDescriptor(Element.prototype, name)!;
      Object.defineProperty(Element.prototype, name, { configurable: true, get: function (this: Element) { return measure(this); } });
      return () => Object.defineProperty(Element.prototype, name, own);
    });
    try {
      const p = await openPanel();
      click(p.button('ai.chatHistory'));
      click(document.querySelector('.ai-history-row'));
      const all = messages.map((m) => `${m.role}:${m.content}`);
      expect(p.bubbles()).toStrictEqual(all.slice(-8));
      await vi.waitFor(() => expect(p.bubbles()).toStrictEqual(all));
    } finally {
      for (const restore of saved) restore();
    }
  });

  it('opens the settings instead of sending without a configuration', async () => {
    native.aiLoadConfig.mockResolvedValue(null);
    const p = await openPanel('');
    expect((p.q('textarea') as HTMLTextAreaElement).disabled).toBe(true);
    click(Array.from(p.view.container.querySelectorAll('button')).find((b) => b.textContent === 'ai.configModel')!);
    await flush();
    expect(document.querySelector('[data-testid="ai-config-dialog"]')).not.toBeNull();
  });

  it('opens the model settings on the record as stored now, which another window may have changed', async () => {
    const p = await openPanel();
    native.aiLoadConfig.mockResolvedValue({ ...config, model: 'model-from-A' });
    click(p.button('ai.modelSettings'));
    await flush();
    const model = Array.from(document.querySelectorAll<HTMLInputElement>('[data-testid="ai-config-dialog"] input')).map((i) => i.value);
    expect(model).toContain('model-from-A');
  });

  it('hands file requests and reference clicks to the root', async () => {
    native.lists.set('open-chats', [{ id: 'c', title: '', timestamp: 1, messages: [{ role: 'assistant', content: 'Open C:/w/notes.md:7' }] } as ChatSession]);
    const p = await openPanel();
    click(p.q('a.reply-file-link'));
    expect(p.props.onOpenFile).toHaveBeenCalledWith('w/notes.md', 7);
    emit('open-file-request', { path: 'out.html' });
    emit('open-file-request', { path: '' });
    expect(p.props.onOpenFile).toHaveBeenCalledTimes(2);
  });
});

describe('collapsible text', () => {
  it.each([
    [5, 3, false],
    [6, 3, true],
  ])('%i lines with a limit of %i fold: %s', (count, limit, folds) => {
    const text = Array.from({ length: count }, (_, i) => `line ${i}`).join('\n');
    const { container } = mount(<CollapsibleText text={text} limit={limit} />);
    expect(container.querySelector('pre')!.textContent).toBe(folds ? 'line 0\nline 1\nline 2\n...' : text);
    expect(container.querySelector('button')?.textContent ?? null).toBe(folds ? `▼ Show all (${count} lines)` : null);
    if (folds) {
      click(container.querySelector('button'));
      expect(container.querySelector('pre')!.textContent).toBe(text);
      expect(container.querySelector('button')!.textContent).toBe('▲ Collapse');
    }
  });
});

describe('shell command confirmation', () => {
  const dialog = () => document.querySelector('[data-testid="shell-confirm"]');
  const buttonText = (text: string) => Array.from(document.querySelectorAll('button')).find((b) => b.textContent === text)!;

  it('answers with the id of the command on show', () => {
    mount(<ShellConfirmDialog />);
    emit('shell-confirm', { command: 'rm -r old', id: 'q1' });
    emit('shell-confirm', { command: 'ls', id: 'q2' });
    expect(dialog()!.querySelector('pre')!.textContent).toBe('ls');
    click(buttonText('shellConfirm.allow'));
    expect(native.shellConfirmResponse.mock.calls).toStrictEqual([[true, 'q2']]);
    expect(dialog()).toBeNull();
  });

  it('denies by itself 60 s after the latest question', () => {
    vi.useFakeTimers();
    mount(<ShellConfirmDialog />);
    emit('shell-confirm', { command: 'one', id: 'q1' });
    act(() => vi.advanceTimersByTime(30_000));
    emit('shell-confirm', { command: 'two', id: 'q2' });
    act(() => vi.advanceTimersByTime(59_999));
    expect(native.shellConfirmResponse).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(native.shellConfirmResponse.mock.calls).toStrictEqual([[false, 'q2']]);
    expect(dialog()).toBeNull();
  });
});
