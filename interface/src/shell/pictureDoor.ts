// Pictures the file door refuses: a picture whose header declares more pixels
// than the engine should decode is answered with its size instead of its
// bytes, so that wherever it was to be shown the page says why it is not.
import { LANGUAGE_STORAGE_KEY } from './i18n/LanguageProvider';
import { languageFromStored, translate } from './i18n/translate';
import { readStored } from './storage';

/** The door's status for a refused picture. */
export const PICTURE_TOO_LARGE = 422;

export interface RefusedPicture {
  width: number;
  height: number;
}

/** The size a refused picture's answer carries, or null for any other answer. */
export async function refusalOf(reply: Response): Promise<RefusedPicture | null> {
  if (reply.status !== PICTURE_TOO_LARGE) return null;
  try {
    const body = (await reply.json()) as { refused?: unknown; width?: unknown; height?: unknown };
    return typeof body.width === 'number' && typeof body.height === 'number' ? { width: body.width, height: body.height } : null;
  } catch {
    return null;
  }
}

/**
 * Why the door did not give a picture: its declared size when refused for
 * it, null when it was not (missing, forbidden, served). Only the answer's
 * head is waited for; a served picture's bytes are not read again.
 */
export async function pictureRefusal(src: string): Promise<RefusedPicture | null> {
  const stop = new AbortController();
  try {
    const reply = await fetch(src, { signal: stop.signal });
    const refused = await refusalOf(reply);
    if (!refused) stop.abort();
    return refused;
  } catch {
    return null;
  }
}

/** What the picture viewer says of a refused picture, in the interface's language. */
export function pictureTooLargeText({ width, height }: RefusedPicture): string {
  return translate(languageFromStored(readStored(LANGUAGE_STORAGE_KEY)), 'viewer.pictureTooLarge', { cols: width, rows: height });
}

/**
 * The stand-in a document shows for a refused picture: its alternative text,
 * or the viewer's note where it has none; the note is its title either way.
 */
export function refusedPictureStandIn(image: Element, size: RefusedPicture): HTMLSpanElement {
  const note = pictureTooLargeText(size);
  const stand = image.ownerDocument.createElement('span');
  stand.className = 'md-image-refused';
  stand.textContent = (image.getAttribute('alt') ?? '').trim() || note;
  stand.title = note;
  return stand;
}

/** The door's address of a local file: the shapes convertFileSrc makes. */
export function isDoorAddress(src: string): boolean {
  return src.startsWith('asset://localhost/') || /^(?:https?:\/\/[^/]+)?\/asset\//.test(src);
}

const settling = new WeakMap<HTMLImageElement, Promise<void>>();

/**
 * Once the picture failed to load: if the door refused it for its size, it is
 * replaced by its stand-in where it stands. Asked once per picture however
 * often it is called.
 */
export function standInIfRefused(image: HTMLImageElement): Promise<void> {
  let done = settling.get(image);
  if (!done) {
    done = (async () => {
      const src = image.currentSrc || image.src;
      if (!isDoorAddress(src)) return;
      const refused = await pictureRefusal(src);
      if (refused && image.parentNode) image.replaceWith(refusedPictureStandIn(image, refused));
    })();
    settling.set(image, done);
  }
  return done;
}

/** Every picture under `root` that failed to load, put through standInIfRefused. */
export function standInRefusedPictures(root: ParentNode): Promise<void> {
  const failed = Array.from(root.querySelectorAll('img')).filter((image) => image.complete && image.naturalWidth === 0 && (image.currentSrc || image.src));
  return Promise.all(failed.map(standInIfRefused)).then(() => {});
}
