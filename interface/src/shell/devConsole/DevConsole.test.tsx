import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({ getDebugLogs: vi.fn(), clearDebugLogs: vi.fn() }));
vi.mock('../commands', () => native);

import type { DebugLogEntry } from '../types';
import { DevConsole } from './DevConsole';
import { filterLogEntries } from './logFilter';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const entry = (level: string, module: string, message: string, timestamp = '14:03:07.042'): DebugLogEntry => ({
  timestamp, level, module, message,
});

describe('filterLogEntries', () => {
  const log = [
    entry('info', 'ai', 'chat start: model=GPT-4'),
    entry('warn', 'ai:tool', 'execute: read_file args={}'),
    entry('ERROR', 'MCP', 'Server down'),
  ];
  it.each([
    ['', [0, 1, 2]],
    ['gpt', [0]],
    ['AI:TOOL', [1]],
    ['mcp', [2]],
    ['warn', [1]],
    // The level is compared as it is, against the lower-cased filter.
    ['error', []],
    ['nothing', []],
  ])('filter %j keeps %j in log order', (filter, kept) => {
    expect(filterLogEntries(log, filter)).toEqual(kept.map((i) => log[i]));
  });
});

describe('DevConsole', () => {
  let container: HTMLDivElement;
  let root: Root;
  let log: DebugLogEntry[];

  const panel = () => container.querySelector('[data-testid="dev-console"]');
  const rows = () => [...container.querySelectorAll('[data-testid="dev-console-row"]')].map((r) => r.textContent);
  const press = (init: KeyboardEventInit) =>
    act(async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
    });
  const render = (devMode: boolean) => act(async () => root.render(<DevConsole devMode={devMode} />));
  const button = (text: string) =>
    [...container.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;

  beforeEach(async () => {
    vi.useFakeTimers();
    log = [entry('info', 'ai', 'first')];
    native.getDebugLogs.mockReset().mockImplementation(async () => [...log]);
    native.clearDebugLogs.mockReset().mockImplementation(async () => {
      log = [];
      return null;
    });
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    // Each case starts hidden; the remembered visibility is module state.
    await render(true);
    if (panel()) await act(async () => button('×').click());
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.useRealTimers();
  });

  it('exists only in developer mode and toggles with Ctrl or Meta + Shift + L', async () => {
    await render(false);
    await press({ key: 'L', ctrlKey: true, shiftKey: true });
    expect(panel()).toBeNull();

    await render(true);
    expect(panel()).toBeNull();
    await press({ key: 'L', ctrlKey: true });
    expect(panel()).toBeNull();
    await press({ key: 'L', ctrlKey: true, shiftKey: true });
    expect(panel()).not.toBeNull();
    await press({ key: 'L', metaKey: true, shiftKey: true });
    expect(panel()).toBeNull();
  });

  it('polls every 2,000 ms while shown, keeps the list on a failed poll and stops when hidden', async () => {
    await render(true);
    await press({ key: 'L', ctrlKey: true, shiftKey: true });
    expect(native.getDebugLogs).toHaveBeenCalledTimes(1);
    expect(rows()).toEqual(['14:03:07.042info[ai]first']);

    log.push(entry('warn', 'ai:tool', 'second\nline'));
    await act(async () => vi.advanceTimersByTime(2000));
    expect(native.getDebugLogs).toHaveBeenCalledTimes(2);
    expect(rows()).toHaveLength(2);

    native.getDebugLogs.mockRejectedValueOnce('gone');
    await act(async () => vi.advanceTimersByTime(2000));
    expect(rows()).toHaveLength(2);

    await act(async () => button('×').click());
    const calls = native.getDebugLogs.mock.calls.length;
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(native.getDebugLogs).toHaveBeenCalledTimes(calls);
  });

  it('shows the empty text when the filter hides every entry', async () => {
    await render(true);
    await press({ key: 'l', ctrlKey: true, shiftKey: true });
    const input = container.querySelector('input[type="text"]') as HTMLInputElement;
    expect(input.placeholder).toBe('Filter...');
    await act(async () => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setValue.call(input, 'zzz');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(rows()).toEqual([]);
    expect(container.textContent).toContain('No log entries yet. Logs will appear as you use the app.');
  });

  it('Clear empties the list and a poll sent before it does not bring the entries back', async () => {
    await render(true);
    await press({ key: 'L', ctrlKey: true, shiftKey: true });
    let answerStale!: (value: DebugLogEntry[]) => void;
    native.getDebugLogs.mockImplementationOnce(() => new Promise((resolve) => (answerStale = resolve)));
    await act(async () => vi.advanceTimersByTime(2000));
    await act(async () => button('Clear').click());
    expect(rows()).toEqual([]);
    await act(async () => answerStale([entry('info', 'ai', 'first')]));
    expect(rows()).toEqual([]);
  });

  it('keeps its list while hidden and drops it when developer mode goes off, visibility kept', async () => {
    await render(true);
    await press({ key: 'L', ctrlKey: true, shiftKey: true });
    await press({ key: 'L', ctrlKey: true, shiftKey: true });
    let answer!: (value: DebugLogEntry[]) => void;
    native.getDebugLogs.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await press({ key: 'L', ctrlKey: true, shiftKey: true });
    // The old list shows until the immediate poll answers.
    expect(rows()).toEqual(['14:03:07.042info[ai]first']);
    await act(async () => answer([]));

    await render(false);
    expect(panel()).toBeNull();
    native.getDebugLogs.mockImplementationOnce(() => new Promise(() => {}));
    await render(true);
    // Shown again as it was, with a fresh (empty) list.
    expect(panel()).not.toBeNull();
    expect(rows()).toEqual([]);
  });

  it('colours error and warn, and every other level like info', async () => {
    log = [entry('error', 'a', 'x'), entry('warn', 'b', 'y'), entry('debug', 'c', 'z')];
    await render(true);
    await press({ key: 'L', ctrlKey: true, shiftKey: true });
    const levels = [...container.querySelectorAll('[data-testid="dev-console-row"] > span:nth-child(2)')].map(
      (span) => (span as HTMLElement).style.color,
    );
    expect(levels).toEqual(['rgb(239, 68, 68)', 'rgb(245, 158, 11)', 'rgb(107, 114, 128)']);
  });
});
