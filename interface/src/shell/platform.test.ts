import { describe, expect, it } from 'vitest';
import { eventStreamParser, jsonWithByteArray } from './platform';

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
  });
});
