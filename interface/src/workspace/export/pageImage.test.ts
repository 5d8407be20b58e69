import { describe, expect, it } from 'vitest';
import { paletteImage } from './pageImage';

/** An opaque RGBA band whose pixel (x, y) has the colour `at` gives. */
function band(width: number, height: number, at: (x: number, y: number) => [number, number, number]): Uint8ClampedArray {
  const pixels = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const [r, g, b] = at(x, y);
      pixels.set([r, g, b, 255], (y * width + x) * 4);
    }
  return pixels;
}

/** The colour the palette image draws at (x, y). */
function drawn(image: NonNullable<ReturnType<typeof paletteImage>>, x: number, y: number): number[] {
  const rowBytes = image.bits === 4 ? Math.ceil(image.width / 2) : image.width;
  const byte = image.indices[y * rowBytes + (image.bits === 4 ? x >> 1 : x)];
  const index = image.bits === 8 ? byte : x % 2 === 0 ? byte >> 4 : byte & 15;
  return image.palette.slice(index * 3, index * 3 + 3);
}

// Text on a page: the page's white, black letters and the greys of their edges.
const greys = (levels: number) => (x: number, y: number): [number, number, number] => {
  const v = (x * 7 + y * 3) % (levels + 8) < 8 ? 255 : Math.round((((x + y) % levels) * 255) / levels);
  return [v, v, v];
};
// Code: a dark panel and tokens in many colours with their blends.
const colours = (x: number, y: number): [number, number, number] => [28 + ((x * 37) % 5) * 40, 25 + ((y * 11) % 8) * 24, 23 + (((x + y) * 5) % 3) * 90];

describe('page images as palettes', () => {
  it.each([
    ['text in a few greys', 16, greys(10), 4],
    ['an odd width, so a row ends on half a byte', 15, greys(10), 4],
    ['code in more colours than 16', 40, colours, 8],
  ] as const)('%s is drawn exactly', (_, width, at, bits) => {
    const image = paletteImage(band(width, 12, at), width, 12);
    expect(image?.bits).toBe(bits);
    for (let y = 0; y < 12; y++) for (let x = 0; x < width; x++) expect(drawn(image!, x, y)).toEqual(at(x, y));
  });

  it('keeps a letter edge blend that is one of many rare ones close to its colour', () => {
    // 16 common greys, and a few pixels a step off one of them.
    const at = (x: number, y: number): [number, number, number] => {
      const v = ((x + y * 3) % 16) * 16;
      return x === 3 && y === 2 ? [v + 9, v + 9, v + 9] : [v, v, v];
    };
    const image = paletteImage(band(64, 64, at), 64, 64)!;
    expect(image.bits).toBe(4);
    const [r] = drawn(image, 3, 2);
    expect(Math.abs(r - at(3, 2)[0])).toBeLessThan(16);
  });

  it('gives a photograph up, to be a JPEG', () => {
    const noise = (x: number, y: number): [number, number, number] => [(x * 97 + y * 31) % 256, (x * 13 + y * 71) % 256, (x * y * 7) % 256];
    expect(paletteImage(band(120, 120, noise), 120, 120)).toBeNull();
  });
});
