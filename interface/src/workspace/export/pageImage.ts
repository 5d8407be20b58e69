// The encoded image of a band of PDF pages. A page of text holds few colours
// (the page's, the text's, code panels and the blends of their edges), and
// as a palette image compressed losslessly it is a fraction of its JPEG and
// sharper, with no ringing around the letters. A band holding a photograph
// has too many colours for a palette and stays a JPEG.

/** A band as palette indices: 4 bits a pixel for up to 16 colours, else 8; each row starts on a byte. */
export interface PaletteImage {
  width: number;
  height: number;
  bits: 4 | 8;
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
 * How far (Euclidean, in 8-bit steps) a pixel may be drawn from its colour,
 * and for how many pixels of the band: the odd blend at a letter's edge,
 * never a picture's shades.
 */
const CLOSE_ENOUGH = 40;
const FAR_SHARE = 0.002;

/**
 * The band's pixels (RGBA, opaque) as a palette image of the fewest colours
 * that draws it faithfully, or null where no palette of 256 does.
 */
export function paletteImage(pixels: Uint8ClampedArray | Uint8Array, width: number, height: number): PaletteImage | null {
  const count = width * height;
  const counts = new Uint32Array(BUCKETS);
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
    if (counts[key]++ === 0) {
      colours[key] = (r << 16) | (g << 8) | b;
      if (++distinct > MAX_BUCKETS) return null;
    }
  }
  const used: number[] = [];
  for (let key = 0; key < BUCKETS; key++) if (counts[key] > 0) used.push(key);
  used.sort((a, b) => counts[b] - counts[a]);
  for (const size of [16, 256] as const) {
    const entries = used.slice(0, size).map((key) => colours[key]);
    const lookup = new Uint8Array(BUCKETS);
    let far = 0;
    for (const key of used) {
      const colour = colours[key];
      let best = 0;
      let bestDistance = Infinity;
      for (let j = 0; j < entries.length && bestDistance > 0; j++) {
        const entry = entries[j];
        const dr = ((entry >> 16) & 255) - ((colour >> 16) & 255);
        const dg = ((entry >> 8) & 255) - ((colour >> 8) & 255);
        const db = (entry & 255) - (colour & 255);
        const distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
          bestDistance = distance;
          best = j;
        }
      }
      lookup[key] = best;
      if (bestDistance > CLOSE_ENOUGH ** 2) far += counts[key];
    }
    if (far > count * FAR_SHARE) continue;
    const bits = size === 16 ? 4 : 8;
    const rowBytes = bits === 4 ? Math.ceil(width / 2) : width;
    const indices = new Uint8Array(rowBytes * height);
    for (let y = 0; y < height; y++) {
      const row = y * width;
      const out = y * rowBytes;
      if (bits === 8) {
        for (let x = 0; x < width; x++) indices[out + x] = lookup[buckets[row + x]];
      } else {
        for (let x = 0; x < width; x += 2) {
          indices[out + (x >> 1)] = (lookup[buckets[row + x]] << 4) | (x + 1 < width ? lookup[buckets[row + x + 1]] : 0);
        }
      }
    }
    const palette = entries.flatMap((entry) => [(entry >> 16) & 255, (entry >> 8) & 255, entry & 255]);
    return { width, height, bits, palette, indices };
  }
  return null;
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
