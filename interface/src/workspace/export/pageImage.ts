// The encoded image of a band of PDF pages. A page of text holds few colours
// (the page's, the text's, code panels and the blends of their edges), and
// as a palette image compressed with Flate it is a fraction of its JPEG and
// sharper, with no ringing around the letters. A band holding a photograph
// has too many colours for a palette and stays a JPEG.

import { zlibSync } from 'fflate';
import type { BandImage } from './bandCanvases';

/** A band as palette indices, 1, 2, 4 or 8 bits a pixel as the colours need; each row starts on a byte. */
export interface PaletteImage {
  width: number;
  height: number;
  bits: 1 | 2 | 4 | 8;
  /** Red, green and blue of each palette entry in turn. */
  palette: number[];
  indices: Uint8Array<ArrayBuffer>;
}

// Colours are counted in buckets of 5 bits a channel: near enough that the
// eye cannot tell a pixel from its bucket's mean.
const BUCKETS = 1 << 15;
const bucketOf = (r: number, g: number, b: number) => ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
/** A band with more distinct buckets than this is a photograph or a gradient, not text. */
const MAX_BUCKETS = 4096;
/**
 * How far (Euclidean, in 8-bit steps) the blend of a letter's edge may be
 * drawn from its own colour. Text is most of a page's bytes, and nearly all
 * of them are in these blends: drawn with a few of them instead of every
 * one, a page of text comes out at half the size, its letters as sharp.
 */
const EDGE_TOLERANCE = 64;
/**
 * A colour that fills an area or draws a line is always kept as it is, near
 * another or not: a code panel or an inline code box a little off the page's
 * white, a table's rules. An area is counted in pixels whose 2 x 2 square is
 * all that colour, a line in pixels on straight runs of it; edge blends have
 * neither to speak of.
 */
const AREA_PIXELS = 32;
const LINE_RUN = 16;
const LINE_PIXELS = 128;

const distance2 = (a: number, b: number) => {
  const dr = ((a >> 16) & 255) - ((b >> 16) & 255);
  const dg = ((a >> 8) & 255) - ((b >> 8) & 255);
  const db = (a & 255) - (b & 255);
  return dr * dr + dg * dg + db * db;
};

/** Indices packed `bits` to a pixel, each row starting on a byte. */
function packIndices(lookup: Uint8Array, buckets: Uint16Array, width: number, height: number, bits: 1 | 2 | 4 | 8): Uint8Array<ArrayBuffer> {
  const perByte = 8 / bits;
  const rowBytes = Math.ceil(width / perByte);
  const indices = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; y++) {
    const row = y * width;
    let out = y * rowBytes;
    if (bits === 8) {
      for (let x = 0; x < width; x++) indices[out + x] = lookup[buckets[row + x]];
      continue;
    }
    let byte = 0;
    let filled = 0;
    for (let x = 0; x < width; x++) {
      byte = (byte << bits) | lookup[buckets[row + x]];
      if (++filled === perByte) {
        indices[out++] = byte;
        byte = 0;
        filled = 0;
      }
    }
    if (filled > 0) indices[out] = byte << (8 - filled * bits);
  }
  return indices;
}

// Each pixel's bucket, kept from band to band: a new array of them cost a
// band's encoding its memory mapped and cleared anew. Every pixel is written
// before it is read.
let bucketRows = new Uint16Array(0);

/**
 * The band's pixels (RGBA, opaque) as a palette image: every colour that
 * fills an area or draws a line as it is, the blends at letters' edges
 * drawn with the nearest of those within EDGE_TOLERANCE; null where that
 * takes more than 256 colours (a photograph).
 */
export function paletteImage(pixels: Uint8ClampedArray | Uint8Array, width: number, height: number): PaletteImage | null {
  const count = width * height;
  const counts = new Uint32Array(BUCKETS);
  // A bucket's colour is the first one seen in it: its others differ by less than 8 steps a channel.
  const colours = new Uint32Array(BUCKETS);
  // Pixels inside a 2 x 2 square of their bucket, and pixels on straight runs of it at least LINE_RUN long.
  const area = new Uint32Array(BUCKETS);
  const lines = new Uint32Array(BUCKETS);
  const columnRuns = new Uint32Array(width);
  if (bucketRows.length < count) bucketRows = new Uint16Array(count);
  const buckets = bucketRows;
  // A pixel a word: red in its low byte, as the bytes lie in memory on this machine's order.
  const words =
    pixels.byteOffset % 4 === 0 ? new Uint32Array(pixels.buffer, pixels.byteOffset, count) : new Uint32Array(new Uint8Array(pixels.subarray(0, count * 4)).buffer);
  const little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  let distinct = 0;
  for (let y = 0, p = 0; y < height; y++) {
    let run = 0;
    let word = -1;
    let key = -1;
    for (let x = 0; x < width; x++, p++) {
      const next = words[p];
      // Most pixels are the one before again: the page's colour, a panel's.
      const left = next === word;
      if (!left) {
        word = next;
        const r = little ? word & 255 : word >>> 24;
        const g = little ? (word >>> 8) & 255 : (word >>> 16) & 255;
        const b = little ? (word >>> 16) & 255 : (word >>> 8) & 255;
        const previous = key;
        key = bucketOf(r, g, b);
        if (counts[key] === 0) {
          colours[key] = (r << 16) | (g << 8) | b;
          if (++distinct > MAX_BUCKETS) return null;
        }
        if (key === previous) run++;
        else {
          if (run >= LINE_RUN) lines[previous] += run;
          run = 1;
        }
      } else run++;
      counts[key]++;
      buckets[p] = key;
      if (y > 0 && buckets[p - width] === key) {
        columnRuns[x]++;
        if (x > 0 && buckets[p - 1] === key && buckets[p - width - 1] === key) area[key]++;
      } else {
        if (columnRuns[x] >= LINE_RUN) lines[buckets[p - width]] += columnRuns[x];
        columnRuns[x] = 1;
      }
    }
    if (run >= LINE_RUN) lines[key] += run;
  }
  for (let x = 0; x < width; x++) if (columnRuns[x] >= LINE_RUN) lines[buckets[(height - 1) * width + x]] += columnRuns[x];
  const used: number[] = [];
  for (let key = 0; key < BUCKETS; key++) if (counts[key] > 0) used.push(key);
  used.sort((a, b) => counts[b] - counts[a]);
  // The commonest colours first, so a blend goes to the colour it is a blend of.
  const entries: number[] = [];
  const tolerance = EDGE_TOLERANCE ** 2;
  for (const key of used) {
    const colour = colours[key];
    const kept = area[key] >= AREA_PIXELS || lines[key] >= LINE_PIXELS;
    if (kept || !entries.some((entry) => distance2(entry, colour) <= tolerance)) {
      if (entries.length === 256) return null;
      entries.push(colour);
    }
  }
  const lookup = new Uint8Array(BUCKETS);
  for (const key of used) {
    let best = 0;
    let bestDistance = Infinity;
    for (let j = 0; j < entries.length && bestDistance > 0; j++) {
      const distance = distance2(entries[j], colours[key]);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = j;
      }
    }
    lookup[key] = best;
  }
  const bits = entries.length <= 2 ? 1 : entries.length <= 4 ? 2 : entries.length <= 16 ? 4 : 8;
  const indices = packIndices(lookup, buckets, width, height, bits);
  const palette = entries.flatMap((entry) => [(entry >> 16) & 255, (entry >> 8) & 255, entry & 255]);
  return { width, height, bits, palette, indices };
}

/**
 * The bytes compressed in the zlib format, as a PDF's Flate filter reads them.
 * fflate (jsPDF's own) in one call: WebKitGTK's CompressionStream took a band
 * three times as long, most of it waiting between its chunks.
 */
export async function deflate(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  return zlibSync(bytes, { level: 6 });
}

export type EncodedBand =
  | { kind: 'jpeg'; bytes: Uint8Array }
  | { kind: 'palette'; image: Omit<PaletteImage, 'indices'>; bytes: Uint8Array };

// Encoded by the page's own canvas. A worker was tried: an image bitmap of
// the canvas reached it in WebKitGTK with parts of it, often all, still
// empty, and handing it the pixels instead cost the page more than encoding.
function jpegOf({ canvas, rows }: BandImage, quality: number): Promise<Uint8Array> {
  let whole = canvas;
  if (rows !== canvas.height) {
    // The band is the canvas's top rows; a JPEG is made of a whole canvas.
    whole = document.createElement('canvas');
    whole.width = canvas.width;
    whole.height = rows;
    whole.getContext('2d')?.drawImage(canvas, 0, 0, canvas.width, rows, 0, 0, canvas.width, rows);
  }
  return new Promise((resolve, reject) =>
    whole.toBlob(
      (blob) => (blob ? blob.arrayBuffer().then((bytes) => resolve(new Uint8Array(bytes)), reject) : reject(new Error('the page image could not be encoded'))),
      'image/jpeg',
      quality,
    ),
  );
}

type Answer = { id: number; error?: string; image?: Omit<PaletteImage, 'indices'> | null; bytes?: Uint8Array };

/**
 * Encodes an export's bands: a compressed palette image where a band's
 * colours allow, else a JPEG of `quality`. The canvas is read at once; the
 * palette and its compression are made in a worker while the page draws
 * the next band (on the page itself where no worker starts).
 */
/**
 * Two workers: drawing a band on the page takes about as long as encoding one,
 * so with one worker the page waited for it most of the time.
 */
const ENCODERS = 2;

export class BandEncoder {
  private workers: Worker[] = [];
  private waiting = new Map<number, (answer: Answer) => void>();
  private next = 0;

  constructor(private quality: number) {
    try {
      for (let i = 0; i < ENCODERS; i++) {
        const worker = new Worker(new URL('./pageImageWorker.ts', import.meta.url), { type: 'module' });
        worker.onmessage = ({ data }: MessageEvent<Answer>) => {
          this.waiting.get(data.id)?.(data);
          this.waiting.delete(data.id);
        };
        // A worker that fails to load answers nothing: what waits is done on the page.
        worker.onerror = () => this.stopWorkers();
        this.workers.push(worker);
      }
    } catch {
      this.stopWorkers();
    }
  }

  private stopWorkers() {
    for (const worker of this.workers) worker.terminate();
    this.workers = [];
    const stranded = Array.from(this.waiting.entries());
    this.waiting.clear();
    for (const [id, answer] of stranded) answer({ id, error: 'the encoder stopped' });
  }

  /** The band's image; its canvas is read until the promise settles. */
  encode(band: BandImage): Promise<EncodedBand> {
    const jpeg = () => jpegOf(band, this.quality).then((bytes): EncodedBand => ({ kind: 'jpeg', bytes }));
    const context = band.canvas.getContext('2d', { willReadFrequently: true });
    if (!context) return jpeg();
    const { data, width, height } = context.getImageData(0, 0, band.canvas.width, band.rows);
    const onPage = async (): Promise<EncodedBand> => {
      // The export benchmark counts the bands a missing worker left to the page.
      performance.mark('velsor:pdf-band-encoded-on-page');
      const image = paletteImage(data, width, height);
      if (!image) return jpeg();
      const { indices, ...described } = image;
      return { kind: 'palette', image: described, bytes: await deflate(indices) };
    };
    if (this.workers.length === 0) return onPage();
    const id = this.next++;
    const worker = this.workers[id % this.workers.length];
    const answered = new Promise<Answer>((resolve) => this.waiting.set(id, resolve));
    // The pixels go over, not a copy of them; the page keeps them only where the worker fails.
    const pixels = data.buffer;
    worker.postMessage({ id, pixels, width, height }, [pixels]);
    return answered.then((answer): Promise<EncodedBand> | EncodedBand => {
      if (answer.error !== undefined) return jpeg();
      if (!answer.image || !answer.bytes) return jpeg();
      return { kind: 'palette', image: answer.image, bytes: answer.bytes };
    });
  }

  close() {
    this.stopWorkers();
  }
}
