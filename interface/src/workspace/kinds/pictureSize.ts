// The size a picture held inside a file (a Word document's media) declares in
// its header. Such pictures never pass the file door, which reads the same
// headers of files on disk (src/shell/picture_size.cpp), so they are held to
// its bound here before the engine is given them. Only the formats a Word
// document embeds and the engine decodes; a GIF by its logical screen.
import type { RefusedPicture } from '../../shell/pictureDoor';

/** The file door's bound: the most pixels a picture is handed to the engine with. */
export const PICTURE_PIXEL_LIMIT = 100_000_000;

const ascii = (bytes: Uint8Array, at: number, text: string) => [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));

function jpegSize(bytes: Uint8Array, view: DataView): RefusedPicture | null {
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const code = bytes[at + 1];
    if (code === 0xff) {
      at += 1;
      continue;
    }
    if (code === 0x01 || (code >= 0xd0 && code <= 0xd8)) {
      at += 2;
      continue;
    }
    if (code === 0xd9 || code === 0xda) return null;
    const length = view.getUint16(at + 2);
    if (length < 2) return null;
    if (code >= 0xc0 && code <= 0xcf && code !== 0xc4 && code !== 0xc8 && code !== 0xcc) {
      return at + 9 <= bytes.length ? { width: view.getUint16(at + 7), height: view.getUint16(at + 5) } : null;
    }
    at += 2 + length;
  }
  return null;
}

/** The declared size of a PNG, JPEG, GIF, WebP or BMP picture; null for any other bytes or a header cut short. */
export function declaredPictureSize(bytes: Uint8Array): RefusedPicture | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  try {
    if (bytes[0] === 0x89 && ascii(bytes, 1, 'PNG') && ascii(bytes, 12, 'IHDR')) return { width: view.getUint32(16), height: view.getUint32(20) };
    if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return jpegSize(bytes, view);
    if (ascii(bytes, 0, 'GIF8')) return { width: view.getUint16(6, true), height: view.getUint16(8, true) };
    if (ascii(bytes, 0, 'RIFF') && ascii(bytes, 8, 'WEBP')) {
      const u24 = (at: number) => bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
      if (ascii(bytes, 12, 'VP8X')) return { width: u24(24) + 1, height: u24(27) + 1 };
      if (ascii(bytes, 12, 'VP8L')) {
        const bits = view.getUint32(21, true);
        return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
      }
      if (ascii(bytes, 12, 'VP8 ')) return { width: view.getUint16(26, true) & 0x3fff, height: view.getUint16(28, true) & 0x3fff };
      return null;
    }
    if (ascii(bytes, 0, 'BM') && [40, 52, 56, 64, 108, 124].includes(view.getUint32(14, true))) {
      return { width: Math.abs(view.getInt32(18, true)), height: Math.abs(view.getInt32(22, true)) };
    }
  } catch {
    // A header cut short: the engine refuses it on its own.
  }
  return null;
}

/** The picture's declared size when it is over the door's bound, else null. */
export function pictureOverBound(bytes: Uint8Array): RefusedPicture | null {
  const size = declaredPictureSize(bytes);
  return size && size.width * size.height > PICTURE_PIXEL_LIMIT ? size : null;
}
