import { describe, expect, it } from 'vitest';
import { eventStreamParser } from './platform';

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
