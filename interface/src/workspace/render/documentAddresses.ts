// Addresses inside a rendered document, read against the document's own folder.
import { convertFileSrc } from '../../shell/platform';
import { isDoorAddress, standInIfRefused } from '../../shell/pictureDoor';
import { parentDir } from '../kinds/fileKinds';

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** The address is relative to the document: no scheme, not rooted, not only a fragment or query. */
export function isRelativeAddress(address: string): boolean {
  const trimmed = address.trim();
  return trimmed !== '' && !HAS_SCHEME.test(trimmed) && !/^[/\\#?]/.test(trimmed);
}

function decode(part: string): string {
  try {
    return decodeURIComponent(part);
  } catch {
    return part;
  }
}

/**
 * The absolute path a relative address names from the document's folder, with
 * "." and ".." resolved; undefined for other addresses, for a document without
 * a path, or for an address that climbs above the file system's root.
 */
export function resolveDocumentAddress(documentPath: string, address: string): string | undefined {
  if (!documentPath || !isRelativeAddress(address)) return undefined;
  const bare = address.trim().replace(/[?#].*$/s, '');
  if (bare === '') return undefined;
  const parts = parentDir(documentPath).split('/');
  for (const segment of decode(bare).replace(/\\/g, '/').split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (parts.length <= 1) return undefined;
      parts.pop();
    } else {
      parts.push(segment);
    }
  }
  return parts.join('/');
}

/** The path lies in the folder or below it. */
export function isInsideFolder(path: string, folder: string): boolean {
  if (!folder) return false;
  const root = folder.replace(/\\/g, '/').replace(/\/+$/, '');
  return path.startsWith(`${root}/`);
}

const REMOTE = /^(?:https?:)?\/\//i;

/**
 * Pictures of a rendered document: relative ones load from the document's
 * folder through the asset scheme (its guard applies); remote ones, which the
 * policy blocks, show their alternative text instead of an empty box. One the
 * door refuses for its size shows its stand-in once it fails; a picture that
 * is a block of its own is held in a span first, so that the block's node is
 * still the one in the page when the stand-in replaces the picture.
 */
export function resolveDocumentPictures(nodes: readonly Node[], documentPath: string): Node[] {
  return nodes.map((node) => {
    if (node.nodeType !== Node.ELEMENT_NODE) return node;
    const element = node as Element;
    const images = element.tagName === 'IMG' ? [element] : Array.from(element.querySelectorAll('img'));
    for (const image of images) {
      const src = image.getAttribute('src') ?? '';
      if (REMOTE.test(src.trim())) {
        const alt = image.getAttribute('alt') ?? '';
        const stand = image.ownerDocument.createElement('span');
        stand.className = 'md-image-blocked';
        stand.textContent = alt;
        stand.title = src;
        image.replaceWith(stand);
        if (image === node) return stand;
        continue;
      }
      const path = resolveDocumentAddress(documentPath, src);
      if (path === undefined) {
        // A document may name the door itself.
        if (isDoorAddress(src.trim())) image.addEventListener('error', () => void standInIfRefused(image as HTMLImageElement), { once: true });
        continue;
      }
      image.setAttribute('src', convertFileSrc(path));
      image.removeAttribute('srcset');
      image.addEventListener('error', () => void standInIfRefused(image as HTMLImageElement), { once: true });
      if (image === node) {
        const holder = image.ownerDocument.createElement('span');
        holder.className = 'md-picture';
        image.replaceWith(holder);
        holder.append(image);
        return holder;
      }
    }
    return node;
  });
}
