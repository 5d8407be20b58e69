import { afterEach, describe, expect, it, vi } from 'vitest';
import { BODY_PIECE_BYTES, deliverBatch, eventStreamParser, invokeForText, invokeWithBytes, jsonStringDecoder, jsonWithByteArray, jsonWithByteArrayPieces, listen } from './platform';

const stream = 'event: fs-changed\ndata: {"path":"/a b.md"}\n\n: ping\n\nevent: pty-data\ndata: line one\ndata: line two\n\n';
const expected = [
  { event: 'fs-changed', data: '{"path":"/a b.md"}' },
  { event: 'pty-data', data: 'line one\nline two' },
];

describe('eventStreamParser', () => {
  it.each([
    ['in one piece', [stream]],
    ['byte by byte', [...stream]],
    ['split inside the blank line and a field name', [stream.slice(0, 38), stream.slice(38, 39), stream.slice(39, 60), stream.slice(60)]],
  ])('gives each event once, whole, %s', (_, pieces) => {
    const parse = eventStreamParser();
    expect(pieces.flatMap((piece) => parse(piece))).toEqual(expected);
  });

  it('keeps an unfinished event until its end arrives', () => {
    const parse = eventStreamParser();
    expect(parse('event: menu-action\ndata: "file-open"\n')).toEqual([]);
    expect(parse('\n')).toEqual([{ event: 'menu-action', data: '"file-open"' }]);
  });
});

describe('jsonWithByteArray', () => {
  const every = Uint8Array.from({ length: 256 }, (_, i) => i);
  it.each([
    ['no bytes', { path: '/a' }, new Uint8Array()],
    ['one digit, two and three', { path: '/a' }, new Uint8Array([0, 9, 10, 99, 100, 255])],
    ['every value', { path: '/a' }, every],
    ['a path that JSON must escape', { path: '/d/"q"\\\n/中文.pdf' }, new Uint8Array([1, 2])],
    ['no other keys', {}, new Uint8Array([7])],
  ])('%s reads back as the same object with the bytes as numbers', (_name, args, bytes) => {
    const text = new TextDecoder().decode(jsonWithByteArray(args, 'contents', bytes));
    expect(JSON.parse(text)).toStrictEqual({ ...args, contents: Array.from(bytes) });
    expect(text).toBe(JSON.stringify({ ...args, contents: Array.from(bytes) }));
    // In small pieces the same text, none longer than asked once past the text before the numbers.
    const pieces = [...jsonWithByteArrayPieces(args, 'contents', bytes, 48)];
    expect(pieces.map((piece) => new TextDecoder().decode(piece)).join('')).toBe(text);
    expect(pieces.slice(1).every((piece) => piece.length <= 48)).toBe(true);
  });
});

describe('deliverBatch', () => {
  it('hands each event of a window batch to its listeners in order, bytes cut at their counts', async () => {
    const seen: [string, unknown][] = [];
    const stops = await Promise.all(
      ['pty-data', 'fs-changed', 'pty-exit'].map((name) => listen(name, ({ event, payload }) => seen.push([event, payload]))),
    );
    // Bytes 0, 255, 10 | 200 | (none): base64 of [0, 255, 10, 200].
    const bytes = btoa(String.fromCharCode(0, 255, 10, 200));
    deliverBatch(
      JSON.stringify([
        ['pty-data', { session_id: 'a' }, 'data', 3],
        ['fs-changed', { path: '/x.md' }, null, 0],
        ['pty-data', { session_id: 'b' }, 'data', 1],
        ['pty-data', { session_id: 'a' }, 'data', 0],
        ['pty-exit', { session_id: 'a' }, null, 0],
      ]),
      bytes,
    );
    stops.forEach((stop) => stop());
    expect(seen.map(([event, payload]) => {
      const p = payload as { data?: ArrayLike<number> };
      return p.data ? [event, { ...p, data: [...Array.from(p.data)] }] : [event, p];
    })).toEqual([
      ['pty-data', { session_id: 'a', data: [0, 255, 10] }],
      ['fs-changed', { path: '/x.md' }],
      ['pty-data', { session_id: 'b', data: [200] }],
      ['pty-data', { session_id: 'a', data: [] }],
      ['pty-exit', { session_id: 'a' }],
    ]);
  });

  it('counts a batch as taken only once every listener that holds it back has let go', async () => {
    let release!: () => void;
    const held = new Promise<void>((resume) => (release = resume));
    const stops = await Promise.all([
      listen('pty-data', () => held),
      listen('pty-data', () => 1),
      listen('fs-changed', () => undefined),
    ]);
    const batch = (name: string) => JSON.stringify([[name, { session_id: 'a' }, null, 0]]);
    expect(deliverBatch(batch('fs-changed'), '')).toBeUndefined();
    let taken = false;
    void deliverBatch(batch('pty-data'), '')!.then(() => (taken = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(taken).toBe(false);
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(taken).toBe(true);
    stops.forEach((stop) => stop());
  });
});

describe('jsonStringDecoder', () => {
  // Every escape JSON has, a surrogate pair written as two escapes, raw
  // non-ASCII, and backslashes right before a quote.
  const text = 'a "q" \\ \\"\n\t\r\b\f\u0001 \ud83d\ude00 中文 😀 /\\';
  const literal = ` ${JSON.stringify(text).replace('😀', '\\ud83d\\ude00')}\n`;

  it('gives the text whole wherever the reply is cut into two pieces', () => {
    for (let cut = 0; cut <= literal.length; cut++) {
      const decoder = jsonStringDecoder();
      const first = decoder.push(literal.slice(0, cut));
      expect(text.startsWith(first)).toBe(true);
      expect(first + decoder.push(literal.slice(cut))).toBe(text);
      expect(() => decoder.end()).not.toThrow();
    }
  });

  it('gives the text character by character', () => {
    const decoder = jsonStringDecoder();
    expect([...literal].map((piece) => decoder.push(piece)).join('')).toBe(text);
    decoder.end();
  });

  it.each([
    ['cut before its closing quote', '"abc'],
    ['cut inside an escape', '"ab\\u00'],
    ['empty', ''],
  ])('refuses a reply %s at its end', (_name, reply) => {
    const decoder = jsonStringDecoder();
    decoder.push(reply);
    expect(() => decoder.end()).toThrow();
  });

  it.each([
    ['a value that is no string', '{"a":1}'],
    ['more after the string', '"ab" "c"'],
  ])('refuses %s', (_name, reply) => {
    expect(() => jsonStringDecoder().push(reply)).toThrow();
  });
});

describe('invokeForText', () => {
  afterEach(() => vi.unstubAllGlobals());

  /** A reply whose body arrives in the given pieces, then ends or breaks. */
  function reply(status: number, pieces: string[], breaks = false) {
    const bytes = new TextEncoder().encode(pieces.join(''));
    const cuts = pieces.reduce<number[]>((at, piece) => [...at, at[at.length - 1] + new TextEncoder().encode(piece).length], [0]);
    let next = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (next < pieces.length) controller.enqueue(bytes.slice(cuts[next], cuts[++next]));
        else if (breaks) controller.error(new TypeError('Load failed'));
        else controller.close();
      },
    });
    vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status })));
  }

  const text = `# 标题\n\n${'a "quoted" line\n'.repeat(200)}`;
  const literal = JSON.stringify(text);

  it('hands over the start once, cut anywhere, and resolves with the whole text', async () => {
    // Pieces cut inside escapes and inside a character's UTF-8 bytes.
    reply(200, [literal.slice(0, 3), literal.slice(3, 40), literal.slice(40, 41), literal.slice(41, 1500), literal.slice(1500)]);
    const starts: string[] = [];
    await expect(invokeForText('read_file', { path: '/a.md' }, 1000, (start) => void starts.push(start))).resolves.toBe(text);
    expect(starts).toHaveLength(1);
    expect(starts[0].length).toBeGreaterThanOrEqual(1000);
    expect(text.startsWith(starts[0])).toBe(true);
  });

  it.each([
    ['a reply cut short', () => reply(200, [literal.slice(0, 2000)])],
    ['a connection that breaks', () => reply(200, [literal.slice(0, 2000)], true)],
  ])('rejects %s after the start was shown', async (_name, arrange) => {
    arrange();
    await expect(invokeForText('read_file', { path: '/a.md' }, 1000, () => {})).rejects.toEqual(expect.any(String));
  });

  it("rejects with the command's error text", async () => {
    reply(400, [JSON.stringify('Not a valid file')]);
    await expect(invokeForText('read_file', { path: '/gone.md' }, 1000, () => {})).rejects.toBe('Not a valid file');
  });
});

describe('invokeWithBytes', () => {
  afterEach(() => vi.unstubAllGlobals());

  /** Records each request's piece header and body; `answer` gives the reply to the request at `index`. */
  function requests(answer: (index: number) => Response) {
    const seen: { place: string | undefined; body: Uint8Array }[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (path: string, init: RequestInit) => {
        // The event stream that earlier tests started is not a call.
        if (!path.startsWith('/ipc/')) return new Promise<Response>(() => {});
        const headers = init.headers as Record<string, string>;
        seen.push({ place: headers['X-Velsor-Piece'], body: new Uint8Array(init.body as Uint8Array) });
        return answer(seen.length - 1);
      }),
    );
    return seen;
  }
  const bytes = Uint8Array.from({ length: Math.ceil(BODY_PIECE_BYTES * 0.7) }, (_, i) => (i * 131) & 255);
  const whole = jsonWithByteArray({ path: '/out.pdf' }, 'contents', bytes);

  it('sends a large body as pieces in order that join to its text, and answers with the last', async () => {
    const seen = requests((index) => new Response(index < 2 ? 'null' : '"written"'));
    await expect(invokeWithBytes('write_file', { path: '/out.pdf' }, 'contents', bytes)).resolves.toBe('written');
    expect(whole.length).toBeGreaterThan(2 * BODY_PIECE_BYTES);
    const id = seen[0].place!.split(' ')[0];
    expect(seen.map((request) => request.place)).toEqual([`${id} 0 more`, `${id} 1 more`, `${id} 2 last`]);
    const joined = new Uint8Array(whole.length);
    seen.reduce((at, request) => (joined.set(request.body, at), at + request.body.length), 0);
    expect(joined.every((value, i) => value === whole[i])).toBe(true);
  });

  const OUT_OF_ORDER = "the call's body arrived out of order; try again";
  const refusal = (text: string) => new Response(JSON.stringify(text), { status: 400 });
  it.each([
    // [case, the refusal for a piece of an attempt, the outcome, the attempts, the pieces the last attempt sent]
    ['pieces that arrived out of order are sent again a piece at a time', (attempt: number, index: number) => (attempt === 0 && index === 1 ? refusal(OUT_OF_ORDER) : null), 'written', 2, ['0 more', '1 more', '2 last']],
    ['a call refused again that way fails with the text', (_attempt: number, index: number) => (index === 1 ? refusal(OUT_OF_ORDER) : null), OUT_OF_ORDER, 2, ['0 more', '1 more']],
    ['any other refusal fails at once', (_attempt: number, index: number) => (index === 1 ? refusal("the call's body piece is not marked as one") : null), "the call's body piece is not marked as one", 1, ['0 more', '1 more', '2 last']],
  ])('%s', async (_, refuse, outcome, attempts, lastPlaces) => {
    const ids: string[] = [];
    const seen = requests((index) => {
      const [id, piece, kind] = seen[index].place!.split(' ');
      if (!ids.includes(id)) ids.push(id);
      return refuse(ids.indexOf(id), Number(piece)) ?? new Response(kind === 'last' ? '"written"' : 'null');
    });
    const call = invokeWithBytes('write_file', { path: '/out.pdf' }, 'contents', bytes);
    if (outcome === 'written') await expect(call).resolves.toBe('written');
    else await expect(call).rejects.toBe(outcome);
    expect(ids).toHaveLength(attempts);
    // A second attempt goes a piece at a time, so it sends nothing past a refused piece.
    const last = seen.filter((request) => request.place!.startsWith(`${ids[ids.length - 1]} `)).map((request) => request.place!.split(' ').slice(1).join(' '));
    expect(last).toEqual(lastPlaces);
  });

  it('sends a small body whole, with no piece header', async () => {
    const seen = requests(() => new Response('null'));
    await invokeWithBytes('write_file', { path: '/a.png' }, 'contents', new Uint8Array([1, 2, 3]));
    expect(seen.map((request) => [request.place, new TextDecoder().decode(request.body)])).toEqual([[undefined, '{"path":"/a.png","contents":[1,2,3]}']]);
  });
});
