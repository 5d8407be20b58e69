// The encoded image of a band of PDF pages. A page of text holds few colours
// (the page's, the text's, code panels and the blends of their edges), and
// as a palette image compressed with Flate it is a fraction of its JPEG and
// sharper, with no ringing around the letters. A band holding a photograph
// has too many colours for a palette and stays a JPEG.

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

/** For each bucket: its pixels, those inside a square of it, those on long straight runs of it. */
function bucketCensus(buckets: Uint16Array, width: number, height: number) {
  const counts = new Uint32Array(BUCKETS);
  const area = new Uint32Array(BUCKETS);
  const lines = new Uint32Array(BUCKETS);
  const columnRuns = new Uint32Array(width);
  const endRun = (bucket: number, run: number) => {
    if (run >= LINE_RUN) lines[bucket] += run;
  };
  for (let y = 0; y < height; y++) {
    const row = y * width;
    let run = 0;
    for (let x = 0; x < width; x++) {
      const p = row + x;
      const key = buckets[p];
      counts[key]++;
      const left = x > 0 && buckets[p - 1] === key;
      const up = y > 0 && buckets[p - width] === key;
      if (left) run++;
      else {
        if (x > 0) endRun(buckets[p - 1], run);
        run = 1;
      }
      if (up) columnRuns[x]++;
      else {
        if (y > 0) endRun(buckets[p - width], columnRuns[x]);
        columnRuns[x] = 1;
      }
      if (left && up && buckets[p - width - 1] === key) area[key]++;
    }
    if (width > 0) endRun(buckets[row + width - 1], run);
  }
  for (let x = 0; x < width && height > 0; x++) endRun(buckets[(height - 1) * width + x], columnRuns[x]);
  return { counts, area, lines };
}

const distance2 = (a: number, b: number) => {
  const dr = ((a >> 16) & 255) - ((b >> 16) & 255);
  const dg = ((a >> 8) & 255) - ((b >> 8) & 255);
  const db = (a & 255) - (b & 255);
  return dr * dr + dg * dg + db * db;
};

/** Indices packed `bits` to a pixel, each row starting on a byte. */
function packIndices(indexOf: (pixel: number) => number, width: number, height: number, bits: 1 | 2 | 4 | 8): Uint8Array<ArrayBuffer> {
  const perByte = 8 / bits;
  const rowBytes = Math.ceil(width / perByte);
  const indices = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; y++) {
    const row = y * width;
    const out = y * rowBytes;
    if (bits === 8) {
      for (let x = 0; x < width; x++) indices[out + x] = indexOf(row + x);
      continue;
    }
    for (let x = 0; x < width; x++) indices[out + Math.floor(x / perByte)] |= indexOf(row + x) << (8 - bits - (x % perByte) * bits);
  }
  return indices;
}

/**
 * The band's pixels (RGBA, opaque) as a palette image: every colour that
 * fills an area or draws a line as it is, the blends at letters' edges
 * drawn with the nearest of those within EDGE_TOLERANCE; null where that
 * takes more than 256 colours (a photograph).
 */
export function paletteImage(pixels: Uint8ClampedArray | Uint8Array, width: number, height: number): PaletteImage | null {
  const count = width * height;
  const seen = new Uint8Array(BUCKETS);
  // A bucket's colour is the first one seen in it: its others differ by less than 8 steps a channel.
  const colours = new Uint32Array(BUCKETS);
  const buckets = new Uint16Array(count);
  let distinct = 0;
  for (let p = 0, i = 0; p < count; p++, i += 4) {
    const r = pixels[i];
    const g = pixels[i + 1];
    const b = pixels[i + 2];
    const key = bucketOf(r, g, b);
    buckets[p] = key;
    if (!seen[key]) {
      seen[key] = 1;
      colours[key] = (r << 16) | (g << 8) | b;
      if (++distinct > MAX_BUCKETS) return null;
    }
  }
  const { counts, area, lines } = bucketCensus(buckets, width, height);
  const used: number[] = [];
  for (let key = 0; key < BUCKETS; key++) if (seen[key]) used.push(key);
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
  const indices = packIndices((pixel) => lookup[buckets[pixel]], width, height, bits);
  const palette = entries.flatMap((entry) => [(entry >> 16) & 255, (entry >> 8) & 255, entry & 255]);
  return { width, height, bits, palette, indices };
}

/** The bytes compressed in the zlib format, as a PDF's Flate filter reads them. */
export async function deflate(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

export type EncodedBand =
  | { kind: 'jpeg'; bytes: Uint8Array }
  | { kind: 'palette'; image: Omit<PaletteImage, 'indices'>; bytes: Uint8Array };

// Encoded by the page's own canvas. A worker was tried: an image bitmap of
// the canvas reached it in WebKitGTK with parts of it, often all, still
// empty, and handing it the pixels instead cost the page more than encoding.
function jpegOf(canvas: HTMLCanvasElement, quality: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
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
export class BandEncoder {
  private worker: Worker | null = null;
  private waiting = new Map<number, (answer: Answer) => void>();
  private next = 0;

  constructor(private quality: number) {
    try {
      this.worker = new Worker(new URL('./pageImageWorker.ts', import.meta.url), { type: 'module' });
      this.worker.onmessage = ({ data }: MessageEvent<Answer>) => {
        this.waiting.get(data.id)?.(data);
        this.waiting.delete(data.id);
      };
      // A worker that fails to load answers nothing: what waits is done on the page.
      this.worker.onerror = () => this.stopWorker();
    } catch {
      this.worker = null;
    }
  }

  private stopWorker() {
    this.worker?.terminate();
    this.worker = null;
    const stranded = Array.from(this.waiting.entries());
    this.waiting.clear();
    for (const [id, answer] of stranded) answer({ id, error: 'the encoder stopped' });
  }

  encode(canvas: HTMLCanvasElement): Promise<EncodedBand> {
    const jpeg = () => jpegOf(canvas, this.quality).then((bytes): EncodedBand => ({ kind: 'jpeg', bytes }));
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) return jpeg();
    const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
    const onPage = async (): Promise<EncodedBand> => {
      // The export benchmark counts the bands a missing worker left to the page.
      performance.mark('velsor:pdf-band-encoded-on-page');
      const image = paletteImage(data, width, height);
      if (!image) return jpeg();
      const { indices, ...described } = image;
      return { kind: 'palette', image: described, bytes: await deflate(indices) };
    };
    const worker = this.worker;
    if (!worker) return onPage();
    const id = this.next++;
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
    this.stopWorker();
  }
}
