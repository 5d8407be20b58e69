// Reading an exported PDF's pages back as pictures (poppler's pdftoppm).

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/**
 * The numbers (from 1) of the pages whose picture between the margins is one
 * flat colour other than the margins': a band drawn or encoded empty, which
 * shows as a black or grey page where the document's text should be.
 */
export function emptyPdfPages(file) {
  const dir = mkdtempSync(join(tmpdir(), 'velsor-pdf-pages-'));
  try {
    execFileSync('pdftoppm', ['-r', '12', '-gray', file, join(dir, 'page')]);
    return readdirSync(dir)
      .filter((name) => name.endsWith('.pgm'))
      .sort()
      .flatMap((name, index) => {
        const image = readFileSync(join(dir, name));
        const header = /^P5\s+(\d+)\s+(\d+)\s+\d+\s/.exec(image.toString('latin1', 0, 40));
        const [width, height] = [Number(header[1]), Number(header[2])];
        const pixels = image.subarray(header[0].length);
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
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
