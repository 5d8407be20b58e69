// The exported page's pictures travel inside it: a picture read from the
// document's folder is written in as a data address, so the page still shows
// it once it is saved, mailed or moved anywhere else. Remote pictures stay
// addresses (they load from where they are wherever the page is opened). A
// picture the file door refuses for its size is neither put in nor linked:
// the page shows its stand-in, as the document does.
import { convertFileSrc } from '../../shell/platform';
import { resolveDocumentAddress } from '../render/documentAddresses';
import { getFileSize } from '../../shell/commands';
import { blobAsData } from './fontSources';
import { refusalOf, refusedPictureStandIn, type RefusedPicture } from '../../shell/pictureDoor';

const megabytes = (bytes: number) => `${Math.round(bytes / 1024 / 1024)} MB`;

/** A picture larger than this stays a link to its file: the page would grow by a third more again in base64. */
export const MAX_INLINED_PICTURE_BYTES = 10 * 1024 * 1024;
/** All pictures of one page together, past which the rest stay links. */
export const MAX_INLINED_PICTURES_BYTES = 64 * 1024 * 1024;

/** Reads local files for the page: their sizes first, so a huge one is never read whole. */
export interface PictureReader {
  size(path: string): Promise<number>;
  read(path: string): Promise<Blob>;
}

/** A picture's read failed because the door refused it for its declared size. */
export class PictureTooLarge extends Error {
  constructor(readonly size: RefusedPicture) {
    super(`too large (${size.width} × ${size.height} pixels)`);
  }
}

export const localPictures: PictureReader = {
  size: (path) => getFileSize(path),
  async read(path) {
    const reply = await fetch(convertFileSrc(path));
    const refused = await refusalOf(reply);
    if (refused) throw new PictureTooLarge(refused);
    if (!reply.ok) throw new Error(`could not be read (${reply.status})`);
    return reply.blob();
  },
};

export interface InlinedPictures {
  html: string;
  /** The pictures left as links to their files, each with why, as the document names them. */
  left: Array<{ address: string; reason: string }>;
}

/**
 * The body with every picture of the document's folder (relative address)
 * as a data address. A picture that cannot be read, or is over the caps,
 * keeps its address and is reported.
 */
export async function inlineLocalPictures(
  bodyHtml: string,
  documentPath: string,
  reader: PictureReader = localPictures,
  caps = { each: MAX_INLINED_PICTURE_BYTES, total: MAX_INLINED_PICTURES_BYTES },
): Promise<InlinedPictures> {
  const template = document.createElement('template');
  template.innerHTML = bodyHtml;
  const images = Array.from(template.content.querySelectorAll('img')).flatMap((image) => {
    const address = image.getAttribute('src') ?? '';
    const path = resolveDocumentAddress(documentPath, address);
    return path === undefined ? [] : [{ image, address, path }];
  });
  if (images.length === 0) return { html: bodyHtml, left: [] };

  // Each file read once, however often the document shows it, and one at a
  // time, so a document of many large pictures is not held in memory twice.
  const addresses = new Map<string, Promise<string>>();
  const left: InlinedPictures['left'] = [];
  let total = 0;
  const inline = async (path: string): Promise<string> => {
    const size = await reader.size(path);
    if (size > caps.each) throw new Error(`larger than ${megabytes(caps.each)}`);
    if (total + size > caps.total) throw new Error(`the pictures before it already take ${megabytes(caps.total)}`);
    total += size;
    return blobAsData(await reader.read(path));
  };
  for (const { image, address, path } of images) {
    let data = addresses.get(path);
    if (!data) {
      data = inline(path);
      addresses.set(path, data);
    }
    try {
      image.setAttribute('src', await data);
      // Other candidates would name files beside the document again.
      image.removeAttribute('srcset');
    } catch (error) {
      if (error instanceof PictureTooLarge) {
        image.replaceWith(refusedPictureStandIn(image, error.size));
        continue;
      }
      const reason = error instanceof Error && error.message ? error.message : String(error) || 'could not be read';
      if (!left.some((entry) => entry.address === address)) left.push({ address, reason });
    }
  }
  return { html: template.innerHTML, left };
}

/** What the user is told about pictures left as links, or null when every one went in. */
export function picturesLeftNotice(left: InlinedPictures['left']): string | null {
  if (left.length === 0) return null;
  const shown = left.slice(0, 3).map(({ address, reason }) => `${address} (${reason})`);
  const more = left.length > 3 ? ` and ${left.length - 3} more` : '';
  const count = left.length === 1 ? '1 picture was' : `${left.length} pictures were`;
  return `${count} not put into the HTML file and still point to their files beside the document: ${shown.join(', ')}${more}`;
}
