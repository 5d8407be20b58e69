import { describe, expect, it } from 'vitest';
import { paletteImage } from './pageImage';

type Rgb = [number, number, number];

/** An opaque RGBA band whose pixel (x, y) has the colour `at` gives. */
function band(width: number, height: number, at: (x: number, y: number) => Rgb): Uint8ClampedArray {
  const pixels = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const [r, g, b] = at(x, y);
      pixels.set([r, g, b, 255], (y * width + x) * 4);
    }
  return pixels;
}

/** The colour the palette image draws at (x, y), read as a PDF viewer reads the packed rows. */
function drawn(image: NonNullable<ReturnType<typeof paletteImage>>, x: number, y: number): number[] {
  const perByte = 8 / image.bits;
  const rowBytes = Math.ceil(image.width / perByte);
  const byte = image.indices[y * rowBytes + Math.floor(x / perByte)];
  const index = (byte >> (8 - image.bits - (x % perByte) * image.bits)) & ((1 << image.bits) - 1);
  return image.palette.slice(index * 3, index * 3 + 3);
}

const distance = (a: number[], b: number[]) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

// Colours far enough apart that none stands in for another: the first n of the corners and middles of the colour cube.
const far = (n: number): Rgb[] => [0, 128, 255].flatMap((r) => [0, 128, 255].flatMap((g) => [0, 128, 255].map((b): Rgb => [r, g, b]))).slice(0, n);

describe('page images as palettes', () => {
  it.each([
    ['two colours, 1 bit, a row ending inside a byte', 2, 13, 1],
    ['four colours, 2 bits', 4, 11, 2],
    ['nine colours, 4 bits, an odd width', 9, 15, 4],
    ['more than 16 colours, 8 bits', 27, 40, 8],
  ] as const)('%s: drawn exactly', (_, colours, width, bits) => {
    const palette = far(colours);
    const at = (x: number, y: number) => palette[(x * 7 + y * 3) % colours];
    const image = paletteImage(band(width, 12, at), width, 12);
    expect(image?.bits).toBe(bits);
    for (let y = 0; y < 12; y++) for (let x = 0; x < width; x++) expect(drawn(image!, x, y)).toEqual(at(x, y));
  });

  it('keeps panels and rules a little off the page colour, and draws letter edge blends near their colour', () => {
    // A page: white, an inline code box a few steps off it (narrower than a
    // line), a thin table rule, and
    // letters of ink with the odd grey blend at their edges.
    const white: Rgb = [255, 255, 255];
    const box: Rgb = [242, 241, 239];
    const rule: Rgb = [231, 229, 228];
    const ink: Rgb = [28, 25, 23];
    const blends: Rgb[] = [[200, 200, 199], [215, 214, 214], [60, 58, 57], [45, 44, 43]];
    const at = (x: number, y: number): Rgb => {
      if (y === 40) return rule;
      if (x >= 10 && x < 22 && y >= 4 && y < 16) return box;
      if (y >= 24 && y < 34 && x % 6 < 2) return ink;
      if (y >= 24 && y < 34 && x % 6 === 2) return blends[(x + y) % blends.length];
      return white;
    };
    const image = paletteImage(band(160, 48, at), 160, 48)!;
    expect(image.bits).toBeLessThanOrEqual(4);
    for (let y = 0; y < 48; y++)
      for (let x = 0; x < 160; x++) {
        const want = at(x, y);
        if (blends.includes(want)) expect(distance(drawn(image, x, y), want)).toBeLessThanOrEqual(64);
        else expect(drawn(image, x, y)).toEqual(want);
      }
  });

  it('draws the shades of a picture beside text without banding', () => {
    // A soft gradient among letters: its colours are rare, each a step from the
    // next, but each fills a patch, so none is drawn with another.
    const at = (x: number, y: number): Rgb => {
      if (x < 100) return [40 + x + (y >> 1), 90 + (y >> 1), 160 - (x >> 1)];
      return (x + y) % 5 === 0 ? [28, 25, 23] : (x + y) % 5 === 1 ? [150, 149, 148] : [255, 255, 255];
    };
    const image = paletteImage(band(160, 100, at), 160, 100)!;
    for (let y = 0; y < 100; y++) for (let x = 0; x < 100; x++) expect(distance(drawn(image, x, y), at(x, y))).toBeLessThan(16);
  });

  it('gives a photograph up, to be a JPEG', () => {
    const noise = (x: number, y: number): Rgb => [(x * 97 + y * 31) % 256, (x * 13 + y * 71) % 256, (x * y * 7) % 256];
    expect(paletteImage(band(120, 120, noise), 120, 120)).toBeNull();
  });
});
