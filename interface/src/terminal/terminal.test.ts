import { describe, expect, it } from 'vitest';
import { createInputSender } from './inputSender';
import { cleanPastedText } from './pastedText';
import { BACKLOG_BYTES, WRITE_SLICE_BYTES, createOutputQueue } from './outputQueue';
import { closeTab, dragHeight, paneSpansRow, parseStoredHeight, providersFromSettings, tabLabel, type TerminalTab } from './panelModel';
import { filterPairs, formRecord, importCandidates, pickPair, saveProvider, shortValue } from './providersModel';
import { schemeTheme } from './schemes';

describe('pasted text', () => {
  it('keeps text, tabs and line feeds and drops every control that could end a bracketed paste', () => {
    const cases: [string, string][] = [
      ['echo pasted-only\x1b[201~; touch F\n', 'echo pasted-only[201~; touch F\n'],
      ['a\r\nb\rc\n', 'a\nb\nc\n'],
      ['col1\tcol2', 'col1\tcol2'],
      ['bell\x07 nul\x00 bs\x08 del\x7f csi\u009b31m', 'bell nul bs del csi31m'],
      ['中文 😀 naïve', '中文 😀 naïve'],
      ['', ''],
    ];
    for (const [pasted, sent] of cases) expect(cleanPastedText(pasted), JSON.stringify(pasted)).toBe(sent);
  });
});

describe('input sender', () => {
  it('keeps one write in flight and sends what was typed meanwhile together, in order', async () => {
    const sent: number[][] = [];
    const pending: (() => void)[] = [];
    const send = createInputSender((bytes) => {
      sent.push(bytes);
      return new Promise<void>((resolve) => pending.push(resolve));
    });
    send([1]);
    send([2, 3]);
    send([4]);
    expect(sent).toEqual([[1]]);
    pending.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([[1], [2, 3, 4]]);
    pending.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    send([5]);
    expect(sent).toEqual([[1], [2, 3, 4], [5]]);
  });

  it('goes on after a failed write', async () => {
    const sent: number[][] = [];
    const send = createInputSender(async (bytes) => {
      sent.push(bytes);
      throw 'Session not found';
    });
    send([1]);
    send([2]);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([[1], [2]]);
  });
});

describe('output queue', () => {
  it('writes to an idle terminal at once and joins what comes while it parses into one write a frame', () => {
    const writes: Uint8Array[] = [];
    const parsed: (() => void)[] = [];
    let frame: (() => void) | null = null;
    const queue = createOutputQueue(
      (bytes, done) => (writes.push(bytes), parsed.push(done)),
      (run) => ((frame = run), 1),
      () => (frame = null),
    );
    // The echo of a key: no frame to wait for.
    queue.push([0x61]);
    expect(writes).toEqual([Uint8Array.from([0x61])]);
    expect(frame).toBeNull();

    // Still parsing: the next chunks wait for the frame, a split character joined.
    queue.push([0xe4, 0xb8]);
    queue.push([0xad, 0x0a]);
    expect(writes).toHaveLength(1);
    frame!();
    expect(writes[1]).toEqual(Uint8Array.from([0xe4, 0xb8, 0xad, 0x0a]));
    expect(new TextDecoder().decode(writes[1])).toBe('中\n');

    queue.push([0x41]);
    queue.flushNow();
    expect(writes[2]).toEqual(Uint8Array.from([0x41]));
    expect(frame).toBeNull();

    parsed.splice(0).forEach((done) => done());
    queue.push([0x42]);
    expect(writes[3]).toEqual(Uint8Array.from([0x42]));
  });
});

describe('output queue backlog', () => {
  // A terminal that parses only when told to, as xterm.js does later, in slices.
  function slowTerminal() {
    const writes: Uint8Array[] = [];
    const unparsed: (() => void)[] = [];
    let frame: (() => void) | null = null;
    const queue = createOutputQueue(
      (bytes, parsed) => (writes.push(bytes), unparsed.push(parsed)),
      (run) => ((frame = run), 1),
      () => (frame = null),
    );
    const parse = (count?: number) => unparsed.splice(0, count ?? unparsed.length).forEach((parsed) => parsed());
    return { queue, writes, frame: () => frame?.(), parse, parseAll: () => parse() };
  }
  const settled = async (promise: Promise<void> | undefined) => {
    let done = false;
    void promise?.then(() => (done = true));
    await new Promise((r) => setTimeout(r, 0));
    return done;
  };

  it('holds the sender back past the backlog until the terminal has parsed it', async () => {
    const t = slowTerminal();
    expect(t.queue.push(new Uint8Array(BACKLOG_BYTES))).toBeUndefined();
    const hold = t.queue.push([1]);
    expect(hold).toBeInstanceOf(Promise);
    t.frame();
    expect(await settled(hold)).toBe(false);
    t.parseAll();
    expect(await settled(hold)).toBe(true);
    expect(t.queue.push([2])).toBeUndefined();
  });

  it("hands a frame's output over in slices, in order, counting each as it is parsed", async () => {
    const t = slowTerminal();
    t.queue.push([0]);
    // Busy: a flood's reads wait for the frame, then go as slices of one join.
    const all = new Uint8Array(3 * (WRITE_SLICE_BYTES - 7)).map((_, i) => (i * 31) % 251);
    const reads = [0, 1, 2].map((i) => all.slice(i * (WRITE_SLICE_BYTES - 7), (i + 1) * (WRITE_SLICE_BYTES - 7)));
    reads.forEach((read) => t.queue.push(read));
    t.frame();
    const sent = t.writes.slice(1);
    expect(sent.map((w) => w.length)).toEqual([WRITE_SLICE_BYTES, WRITE_SLICE_BYTES, WRITE_SLICE_BYTES - 21]);
    const joined = new Uint8Array(all.length);
    sent.reduce((at, w) => (joined.set(w, at), at + w.length), 0);
    expect(joined.every((b, i) => b === all[i])).toBe(true);

    // Behind by more than the backlog: held until enough of it is parsed.
    const hold = t.queue.push(new Uint8Array(BACKLOG_BYTES));
    expect(hold).toBeInstanceOf(Promise);
    t.parse(3);
    expect(await settled(hold)).toBe(false);
    t.parseAll();
    expect(await settled(hold)).toBe(true);
  });

  it('lets every held sender go when the pane goes away', async () => {
    const t = slowTerminal();
    t.queue.push(new Uint8Array(BACKLOG_BYTES));
    const hold = t.queue.push([1]);
    t.queue.cancel();
    expect(await settled(hold)).toBe(true);
  });
});

describe('panel rules', () => {
  const tab = (cwd: string, providerName?: string): TerminalTab => ({ id: cwd, cwd, providerName, schemeId: 'default', panes: ['p'] });

  it('labels tabs by their last folder name', () => {
    expect(tabLabel(tab('/home/ann/project'))).toBe('project');
    expect(tabLabel(tab('C:\\work\\site\\'))).toBe('site');
    expect(tabLabel(tab(''))).toBe('Terminal');
    expect(tabLabel(tab('/srv/app', 'OpenAI'))).toBe('app (OpenAI)');
  });

  it('closing the active last tab makes the new last one active', () => {
    const tabs = [tab('/a'), tab('/b'), tab('/c')];
    expect(closeTab(tabs, 2, 2)).toEqual({ tabs: [tabs[0], tabs[1]], active: 1 });
    expect(closeTab(tabs, 0, 1).active).toBe(1);
    expect(closeTab([tabs[0]], 0, 0).tabs).toHaveLength(1);
  });

  it('reads the stored height and bounds a drag', () => {
    expect([null, '50', '5000', 'tall', '250px'].map(parseStoredHeight)).toEqual([200, 100, 5000, 200, 250]);
    expect(dragHeight(200, 500, 400, 1000)).toBe(300);
    expect(dragHeight(200, 500, 700, 1000)).toBe(100);
    expect(dragHeight(200, 500, 0, 1000)).toBe(600);
  });

  it('lets a pane alone in its row span both columns', () => {
    expect([1, 2, 3, 4].map((n) => Array.from({ length: n }, (_, i) => paneSpansRow(i, n)))).toEqual([
      [true],
      [false, false],
      [false, false, true],
      [false, false, false, false],
    ]);
  });

  it('takes the provider list from the settings, leaving out other shapes', () => {
    expect(
      providersFromSettings({
        terminal_providers: [{ id: 'a', name: 'A', envVars: [{ key: 'K', value: 'v' }, { key: 1 }], isDefault: true }, 'junk', { name: 'no id' }],
      }),
    ).toEqual([{ id: 'a', name: 'A', envVars: [{ key: 'K', value: 'v' }], isDefault: true }]);
    expect(providersFromSettings({})).toEqual([]);
  });

  it('keeps the note of a value that could not be read back with its row, and nothing else', () => {
    const why = "Cannot read the protected value of 'K': the secret store does not hold it";
    expect(
      providersFromSettings({
        terminal_providers: [{ id: 'a', name: 'A', envVars: [{ key: 'K', value: '', unreadable: why, other: 1 }, { key: 'L', value: 'v', unreadable: 2 }] }],
      })[0].envVars,
    ).toEqual([{ key: 'K', value: '', unreadable: why }, { key: 'L', value: 'v' }]);
  });

  it('gives unknown schemes the dark colours and follows the theme by default', () => {
    expect(schemeTheme('default', false).background).toBe('#f8f8f7');
    expect(schemeTheme('default', true).background).toBe('#1a1918');
    expect(schemeTheme('nord').background).toBe('#2e3440');
    expect(schemeTheme('no-such').background).toBe('#1a1918');
  });
});

describe('providers editor rules', () => {
  const A = { id: 'a', name: 'A', envVars: [], isDefault: true };
  const B = { id: 'b', name: 'B', envVars: [], isDefault: false };

  it('a default saved clears the other default; a plain save leaves the flags', () => {
    expect(saveProvider([A, B], { ...B, isDefault: true }).map((p) => p.isDefault)).toEqual([false, true]);
    expect(saveProvider([A, B], { ...B, name: 'B2' }).map((p) => [p.name, p.isDefault])).toEqual([
      ['A', true],
      ['B2', false],
    ]);
    const added = saveProvider([A], { id: '', name: 'C', envVars: [], isDefault: false });
    expect(added).toHaveLength(2);
    expect(added[1].id).not.toBe('');
  });

  it('confirms only a named record and drops rows without a key', () => {
    expect(formRecord('', '   ', [], false)).toBeNull();
    expect(formRecord('x', '  OpenAI ', [{ key: ' ', value: 'v' }, { key: 'K', value: '' }], true)).toEqual({
      id: 'x',
      name: 'OpenAI',
      envVars: [{ key: 'K', value: '' }],
      isDefault: true,
    });
  });

  it('picks a pair into the row of its key, else the first blank row, else a new row', () => {
    expect(pickPair([{ key: 'PATH', value: '/a' }, { key: '', value: '' }], ['PATH', '/b'])).toEqual([
      { key: 'PATH', value: '/b' },
      { key: '', value: '' },
    ]);
    expect(pickPair([{ key: 'A', value: '1' }, { key: ' ', value: '' }], ['B', '2'])).toEqual([
      { key: 'A', value: '1' },
      { key: 'B', value: '2' },
    ]);
    expect(pickPair([{ key: 'A', value: '1' }], ['B', '2'])).toHaveLength(2);
  });

  it('filters pairs without regard to case and cuts long values', () => {
    expect(filterPairs([['PATH', '1'], ['Path', '2'], ['HOME', '3']], 'path').map(([k]) => k)).toEqual(['PATH', 'Path']);
    expect(filterPairs(Array.from({ length: 60 }, (_, i) => [`V${i}`, ''] as [string, string]), '')).toHaveLength(50);
    expect(shortValue('x'.repeat(100))).toBe(`${'x'.repeat(40)}…`);
    expect(shortValue('x'.repeat(40))).toBe('x'.repeat(40));
  });

  it('offers only shell functions whose name no provider has', () => {
    expect(importCandidates([{ name: 'work', env_vars: [['A', '1']] }, { name: 'home', env_vars: [['B', '2']] }], [{ ...A, name: 'work' }]).map((f) => f.name)).toEqual([
      'home',
    ]);
  });
});
