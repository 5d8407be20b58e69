// Pure helpers of the HTML view.
import { resolveDocumentPictures } from '../render/documentAddresses';
import { isDoorAddress, refusedPictureStandIn, type RefusedPicture } from '../../shell/pictureDoor';

/** The text a page would show: scripts, styles and then every tag removed, trimmed. */
export function visibleHtmlText(html: string): string {
  return html
    .replace(/<script\b[\s\S]*?<\/script\s*>/gi, '')
    .replace(/<style\b[\s\S]*?<\/style\s*>/gi, '')
    .replace(/<[^>]*>/g, '')
    .trim();
}

/** Pages with more than 20 visible characters open as a preview, others as source. */
export function initialHtmlMode(html: string): 'preview' | 'source' {
  return visibleHtmlText(html).length > 20 ? 'preview' : 'source';
}

/**
 * The preview frame gets no rights at all: no scripts, and above all no
 * same-origin rights, so nothing in it can reach the command bridge. Its page
 * is given inline (srcdoc): WebKitGTK loads every blob: frame as an empty
 * document.
 */
export const HTML_PREVIEW_SANDBOX = '';

export interface PreviewPage {
  page: string;
  /** The addresses of the page's pictures on the file door, to ask which it refuses. */
  pictures: string[];
}

/**
 * The file's page as the preview frame shows it. The frame's document has the
 * interface's address as its base, so the file's relative pictures are turned
 * into addresses of the file's own folder on the asset scheme, as the reading
 * view does for Markdown. The frame runs nothing that could tell a refused
 * picture: those named in `refused` are written as their stand-ins.
 */
export function previewPage(html: string, documentPath: string, refused: ReadonlyMap<string, RefusedPicture> = new Map()): PreviewPage {
  const page = new DOMParser().parseFromString(html, 'text/html');
  resolveDocumentPictures([page.documentElement], documentPath);
  const pictures = new Set<string>();
  for (const image of Array.from(page.querySelectorAll('img'))) {
    const src = image.getAttribute('src') ?? '';
    if (!isDoorAddress(src)) continue;
    pictures.add(src);
    const size = refused.get(src);
    if (size) image.replaceWith(refusedPictureStandIn(image, size));
  }
  // The doctype decides between standards and quirks layout: keep the file's.
  const doctype = page.doctype ? new XMLSerializer().serializeToString(page.doctype) : '';
  return { page: doctype + page.documentElement.outerHTML, pictures: [...pictures] };
}
