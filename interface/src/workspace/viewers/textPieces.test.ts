import { describe, expect, it } from 'vitest';
import { PIECE_CHARS, textPieces } from './textPieces';

describe('the pieces a text is read in', () => {
  const lines = Array.from({ length: 5000 }, (_, n) => `line ${n} of the log`).join('\n');
  it.each([
    ['a log of many short lines', `${lines}\n`, true],
    ['a text without a final line end', `${'a line\n'.repeat(4000)}last`, true],
    ['lines, then one line of megabytes', `${lines}\n${'word '.repeat(200_000)}\n${lines}`, false],
    ['one long line of characters outside the basic plane', '\u{1F600}'.repeat(2 * PIECE_CHARS), false],
    ['an empty text', '', true],
  ])('give the text back whole, in bounded pieces: %s', (_, text, atLineEnds) => {
    const pieces = textPieces(text);
    expect(pieces.map((piece) => piece.text).join('')).toBe(text);
    for (const piece of pieces) expect(piece.text.length).toBeLessThanOrEqual(2 * PIECE_CHARS + 1);
    // No piece starts or ends inside a character.
    for (const piece of pieces) expect(piece.text).not.toMatch(/^[\uDC00-\uDFFF]|[\uD800-\uDBFF]$/);
    if (atLineEnds) for (const piece of pieces.slice(0, -1)) expect(piece.text.endsWith('\n')).toBe(true);
  });

  it('estimates the wrapped lines of a piece', () => {
    const [short] = textPieces('a\nb\nc\n');
    const [long] = textPieces(`${'y'.repeat(770)}\n`);
    expect(long.height).toBeCloseTo(short.height * (10 / 3), 0);
  });
});
