// Turns a band's pixels into its palette image off the page's thread, so the
// next band is drawn meanwhile. Answers null where no palette draws the band.
import { deflate, paletteImage } from './pageImage';

interface Request {
  id: number;
  pixels: ArrayBuffer;
  width: number;
  height: number;
}

self.onmessage = async ({ data }: MessageEvent<Request>) => {
  const { id, pixels, width, height } = data;
  try {
    const image = paletteImage(new Uint8ClampedArray(pixels), width, height);
    if (!image) {
      self.postMessage({ id, image: null });
      return;
    }
    const { indices, ...described } = image;
    const bytes = await deflate(indices);
    self.postMessage({ id, image: described, bytes }, { transfer: [bytes.buffer] });
  } catch (error) {
    self.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
