import { afterEach, describe, expect, it, vi } from 'vitest';
import { translate, type TranslateFn } from '../../shell/i18n';
import type { AiConfig, AiStreamEvent } from '../../shell/types';
import { DEFAULT_BASE_PROMPT } from '../basePrompts';
import {
  answerNoticeText,
  applyStreamEvent,
  buildSystemText,
  conversationText,
  DIRECT_REPLY_LIMIT,
  distillConversation,
  HISTORY_KEY,
  presetAvailable,
  readHistory,
  readSessions,
  requestMessages,
  SESSIONS_KEY,
  summarizeHistory,
  summaryInput,
  switchedConfig,
  toolDisplayName,
  writtenPreviewPath,
  type PanelMessage,
  type StreamState,
} from './conversation';

const config: AiConfig = { api_url: 'https://svc.test/v1//', api_key: 'sk-1', model: 'm1', temperature: 0.7, max_tokens: 100 };
const user = (content: string): PanelMessage => ({ role: 'user', content });
const reply = (content: string): PanelMessage => ({ role: 'assistant', content });
const dialogue = (n: number) => Array.from({ length: n }, (_, i) => (i % 2 ? reply(`a${i}`) : user(`u${i}`)));
// A reply body that never ends: 64 KiB of a JSON string at each pull.
const endlessReply = (counted: (bytes: number) => void = () => {}) => {
  const piece = new TextEncoder().encode('x'.repeat(65536));
  let started = false;
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      const bytes = started ? piece : new TextEncoder().encode('{"choices":[{"message":{"content":"');
      started = true;
      counted(bytes.length);
      controller.enqueue(bytes);
    },
  });
};

describe('system text', () => {
  const notes = [{ content: 'likes tables', created_at: '' }, { content: 'uses R', created_at: '' }];
  it.each([
    ['base prompt alone', { base_prompt: 'Dir {currentDir}.' }, '/w', false, [], 'Dir /w.'],
    ['no workspace', { base_prompt: 'Dir {currentDir}.' }, '', false, [], 'Dir not set.'],
    ['only the first placeholder', { base_prompt: '{currentDir} {currentDir}' }, '/w', false, [], '/w {currentDir}'],
    ['no placeholder', { base_prompt: 'Plain.' }, '/w', false, [], 'Plain.'],
    ['a "$&" in the folder is taken literally', { base_prompt: 'at {currentDir}' }, '/w/$&', false, [], 'at /w/$&'],
    ['role prompt first, notes after four line feeds', { system_prompt: 'Role.', base_prompt: 'B' }, '/w', false, notes, 'Role.\n\nB\n\n\n\n## Memories\nlikes tables\n---\nuses R'],
  ])('%s', (_name, extra, dir, deep, memories, expected) => {
    expect(buildSystemText({ ...config, ...extra }, dir, deep, memories)).toBe(expected);
  });

  it('puts the deep block after four line feeds and falls back to the default base prompt', () => {
    const text = buildSystemText(config, '/w', true, []);
    expect(text.startsWith(DEFAULT_BASE_PROMPT.replace('{currentDir}', '/w'))).toBe(true);
    expect(text).toContain('\n\n\n\n[Deep Analysis Mode]\nYou are now in deep analysis mode.');
    expect(text.endsWith('ensure conclusions are data-backed.')).toBe(true);
  });
});

describe('history summary', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('takes 500 characters a message and stops before 8,192 in all', () => {
    const long = Array.from({ length: 40 }, () => user('x'.repeat(600)));
    const lines = summaryInput(long).split('\n\n');
    expect(lines).toHaveLength(16);
    expect(lines.every((l) => l.length === 508 && l.startsWith('[user]: '))).toBe(true);
  });

  it('counts only user and assistant messages toward the threshold', () => {
    const thirty = [...dialogue(30), { role: 'tool_result', content: 'r' } as PanelMessage, { role: 'system', content: 'n' } as PanelMessage];
    expect(summaryInput(thirty)).toBe('');
    expect(summaryInput(dialogue(31)).split('\n\n')).toHaveLength(21);
  });

  it('sends 30 messages as the last 20 without asking for a summary', async () => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    const chat = dialogue(30);
    expect(await summarizeHistory(config, chat)).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
    const sent = requestMessages('SYS', [...chat, { role: 'tool_call', content: '{}' }], null);
    expect(sent).toHaveLength(21);
    expect(sent[1]).toStrictEqual({ role: 'user', content: 'u10' });
  });

  it('asks the service for 31 messages and sends the summary with the last 10', async () => {
    const fetch = vi.fn().mockResolvedValue(new Response(JSON.stringify({ choices: [{ message: { content: 'S' } }] })));
    vi.stubGlobal('fetch', fetch);
    const chat = dialogue(31);
    const summary = await summarizeHistory(config, chat);
    expect(summary).toBe('S');
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('https://svc.test/v1/chat/completions');
    expect(init.headers).toStrictEqual({ Authorization: 'Bearer sk-1', 'Content-Type': 'application/json' });
    const body = JSON.parse(init.body);
    expect(body).toMatchObject({ model: 'm1', temperature: 0.3, max_tokens: 800 });
    expect(body.messages[0].content).toMatch(/^Summarize this conversation history concisely/);
    expect(body.messages[1].content.split('\n\n')[0]).toBe('[user]: u0');
    const sent = requestMessages('SYS', chat, summary);
    expect(sent).toHaveLength(11);
    expect(sent[0].content).toBe('SYS\n\n[Conversation History Summary]\nS\n[End Summary — Recent messages follow]');
    expect(sent[1].content).toBe('a21');
  });

  it.each([
    ['a failed response', () => Promise.resolve(new Response('{}', { status: 500 }))],
    ['an empty content', () => Promise.resolve(new Response(JSON.stringify({ choices: [{ message: { content: '' } }] })))],
    ['a body that is not JSON', () => Promise.resolve(new Response('<html>'))],
    ['a refused request', () => Promise.reject(new TypeError('blocked'))],
    ['a reply past the bound', () => Promise.resolve(new Response(endlessReply()))],
  ])('gives no summary for %s', async (_name, respond) => {
    vi.stubGlobal('fetch', vi.fn(respond));
    expect(await summarizeHistory(config, dialogue(31))).toBeNull();
  });

  it('reads an endless distillation no further than its bound', async () => {
    let sent = 0;
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response(endlessReply((n) => (sent += n))))));
    expect(await distillConversation(config, dialogue(10))).toBeNull();
    expect(sent).toBeLessThan(DIRECT_REPLY_LIMIT + 2 * 65536);
  });

  it('gives up after 10 seconds', async () => {
    vi.useFakeTimers();
    vi.stubGlobal(
      'fetch',
      vi.fn((_url, init: RequestInit) => new Promise((_resolve, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))),
    );
    const pending = summarizeHistory(config, dialogue(31));
    await vi.advanceTimersByTimeAsync(9_999);
    let settled = false;
    void pending.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toBeNull();
  });
});

describe('stream events', () => {
  const ev = (event_type: AiStreamEvent['event_type'], content = ''): AiStreamEvent => ({ session_id: 's', event_type, content });
  const run = (events: AiStreamEvent[], start: PanelMessage[] = [user('q')]) =>
    events.reduce<StreamState>((state, e) => applyStreamEvent(state, e), { messages: start, buffer: '', streaming: true });

  it('grows one bubble, shows tools, and starts a new bubble after a tool result', () => {
    const state = run([
      ev('delta', ''),
      ev('delta', 'Let me '),
      ev('delta', 'look.'),
      ev('tool_call', JSON.stringify({ id: 't1', name: 'read_file', arguments: '{"path":"a"}' })),
      ev('tool_call', 'not json'),
      ev('tool_result', JSON.stringify({ id: 't1', name: 'read_file', result: 'text' })),
      ev('delta', ''),
      ev('tool_call', JSON.stringify({ id: 't2', name: 'list_directory', arguments: '{}' })),
      ev('tool_result', JSON.stringify({ id: 't2', name: 'list_directory', result: 'a.md' })),
      ev('delta', 'Done'),
      ev('done'),
    ]);
    expect(state.messages).toStrictEqual([
      user('q'),
      reply('Let me look.'),
      { role: 'tool_call', content: '{"path":"a"}', toolName: 'read_file', toolId: 't1' },
      { role: 'tool_result', content: 'text', toolName: 'read_file', toolId: 't1' },
      { role: 'tool_call', content: '{}', toolName: 'list_directory', toolId: 't2' },
      { role: 'tool_result', content: 'a.md', toolName: 'list_directory', toolId: 't2' },
      reply('Done'),
    ]);
    expect(state.streaming).toBe(false);
    expect(state.buffer).toBe('');
  });

  it('keeps every earlier message object on a delta, so only the growing row is drawn again', () => {
    const before = run([ev('delta', 'a')]);
    const after = applyStreamEvent(before, ev('delta', 'b'));
    expect(after.messages[0]).toBe(before.messages[0]);
    expect(after.messages[1].content).toBe('ab');
  });

  it('adds a notice row of its own for an answer that is not a whole one, in the language shown', () => {
    const en: TranslateFn = (key, values) => translate('en', key, values);
    const zh: TranslateFn = (key, values) => translate('zh', key, values);
    const cases: [string, AiStreamEvent[], TranslateFn, PanelMessage[]][] = [
      ['nothing came', [ev('notice', 'no_answer'), ev('done')], en, [user('q'), { role: 'system', content: translate('en', 'ai.noAnswer') }]],
      ['filtered', [ev('notice', 'filtered'), ev('done')], zh, [user('q'), { role: 'system', content: translate('zh', 'ai.answerFiltered') }]],
      [
        'cut at the token limit',
        [ev('delta', 'The first half'), ev('notice', 'token_limit'), ev('done', 'The first half')],
        en,
        [
          user('q'),
          reply('The first half'),
          { role: 'system', content: 'The answer stopped at the token limit and is not complete. For longer answers, raise “Max Tokens” in AI Model Config › Advanced.' },
        ],
      ],
      [
        'cut at the token limit, in Chinese',
        [ev('notice', 'token_limit'), ev('done')],
        zh,
        [user('q'), { role: 'system', content: '回答在达到 Token 上限时中止，并不完整。如需更长的回答，请在AI 模型配置 › 高级设置中调高“最大 Token 数”。' }],
      ],
      [
        'the transcript not written, after the whole answer',
        [ev('delta', 'fine'), ev('done', 'fine'), ev('notice', 'transcript_failed: No space left on device (os error 28)')],
        en,
        [
          user('q'),
          reply('fine'),
          { role: 'system', content: "This chat's transcript could not be written to the data folder (No space left on device (os error 28)); the chat itself is still kept here." },
        ],
      ],
    ];
    for (const [name, events, t, expected] of cases) {
      const state = events.reduce<StreamState>((s, e) => applyStreamEvent(s, e, (kind) => answerNoticeText(kind, t)), {
        messages: [user('q')],
        buffer: '',
        streaming: true,
      });
      expect(state.messages, name).toStrictEqual(expected);
      expect(state.streaming, name).toBe(false);
      // The notice is the panel's own: it never goes back to the model as dialogue.
      expect(requestMessages('sys', state.messages, null).slice(1).every((m) => m.role === 'user' || m.role === 'assistant'), name).toBe(true);
    }
  });

  it('shows an error as a warning message and ends the run', () => {
    const state = run([ev('delta', 'part'), ev('error', 'HTTP 429: slow down')]);
    expect(state.messages.at(-1)).toStrictEqual(reply('⚠ HTTP 429: slow down'));
    expect(state.streaming).toBe(false);
  });
});

class QuotaStorage implements Storage {
  data = new Map<string, string>();
  constructor(private quota: number) {}
  get length() {
    return this.data.size;
  }
  private used(except: string) {
    let n = 0;
    for (const [k, v] of this.data) if (k !== except) n += v.length;
    return n;
  }
  clear() {
    this.data.clear();
  }
  getItem(key: string) {
    return this.data.get(key) ?? null;
  }
  key(i: number) {
    return [...this.data.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.data.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.used(key) + value.length > this.quota) throw new DOMException('full', 'QuotaExceededError');
    this.data.set(key, value);
  }
}

describe('local storage', () => {
  it('reads a missing or broken list as empty', () => {
    const storage = new QuotaStorage(1000);
    storage.setItem(HISTORY_KEY, '{not json');
    storage.setItem(SESSIONS_KEY, '{"a":1}');
    expect(readHistory(storage).entries).toStrictEqual([]);
    expect(readSessions(storage).entries).toStrictEqual([]);
    expect(readSessions(new QuotaStorage(1000))).toStrictEqual({ entries: [], unreadable: null });
  });

});

describe('display rules', () => {
  it.each([
    ['read_file', 'read_file'],
    ['mcp__github__create_issue', 'github / create_issue'],
    ['mcp__fs__a__b', 'fs / a__b'],
    [undefined, ''],
  ])('shows the tool %s as %j', (name, shown) => expect(toolDisplayName(name)).toBe(shown));

  it.each([
    ['write_file', 'File written: out/report.HTML (120 bytes)', 'out/report.HTML'],
    ['write_file', 'File written: data.csv', 'data.csv'],
    ['write_file', 'File written: chart.png (9 bytes)', null],
    ['write_file', 'Error: File written: a.md', null],
    ['read_file', 'File written: a.md (1 bytes)', null],
  ])('offers a preview for %s %j', (tool, result, path) => expect(writtenPreviewPath(tool, result)).toBe(path));

  it('copies only the dialogue', () => {
    expect(conversationText([user('hi'), { role: 'tool_call', content: '{}' }, reply('yo')])).toBe('**You:**\nhi\n\n---\n\n**AI:**\nyo');
  });

  it('unlocks a preset only when a key is known for its service and switches to that key', () => {
    const current: AiConfig = { ...config, api_url: 'https://a/v1', provider_keys: { 'https://b/v1': 'kb', 'https://c/v1': '' } };
    expect([presetAvailable(current, 'https://a/v1'), presetAvailable(current, 'https://b/v1'), presetAvailable(current, 'https://c/v1')]).toStrictEqual([true, true, false]);
    expect(presetAvailable({ ...current, api_key: '' }, 'https://a/v1')).toBe(false);
    expect(switchedConfig(current, { api_url: 'https://b/v1', model: 'mb' })).toMatchObject({ api_url: 'https://b/v1', api_key: 'kb', model: 'mb' });
    expect(switchedConfig(current, { api_url: '', model: 'local' })).toMatchObject({ api_url: 'https://a/v1', api_key: 'sk-1', model: 'local' });
  });
});
