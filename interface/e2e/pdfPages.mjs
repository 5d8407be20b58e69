// Reading an exported PDF's pages back as pictures (poppler's pdftoppm).

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/**
 * The PDF's pages (all, or the first `pages`) drawn in grey at `dpi`, in page
 * order, each as its width, height and one byte a pixel.
 */
export function greyPages(file, dpi, pages = 0) {
  const dir = mkdtempSync(join(tmpdir(), 'velsor-pdf-pages-'));
  try {
    execFileSync('pdftoppm', ['-r', String(dpi), '-gray', ...(pages > 0 ? ['-l', String(pages)] : []), file, join(dir, 'page')]);
    return readdirSync(dir)
      .filter((name) => name.endsWith('.pgm'))
      .sort()
      .map((name) => {
        const image = readFileSync(join(dir, name));
        const header = /^P5\s+(\d+)\s+(\d+)\s+\d+\s/.exec(image.toString('latin1', 0, 40));
        return { width: Number(header[1]), height: Number(header[2]), pixels: image.subarray(header[0].length) };
      });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * The numbers (from 1) of the pages whose picture between the margins is one
 * flat colour other than the margins': a band drawn or encoded empty, which
 * shows as a black or grey page where the document's text should be.
 */
export function emptyPdfPages(file) {
  return greyPages(file, 12).flatMap(({ width, height, pixels }, index) => {
    const margin = pixels[width + (width >> 1)];
    let low = 255;
    let high = 0;
    for (let row = Math.floor(height * 0.2); row < Math.floor(height * 0.8); row++) {
      for (let x = 0; x < width; x++) {
        low = Math.min(low, pixels[row * width + x]);
        high = Math.max(high, pixels[row * width + x]);
      }
    }
    return high - low < 8 && Math.abs(high - margin) > 32 ? [index + 1] : [];
  });
}
