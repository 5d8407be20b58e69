// The one sanitiser configuration of the interface, shared by the whole-text
// and the block renderer. It runs on the page only: whatever renders a
// document's HTML elsewhere (the article's worker), that HTML reaches the
// page through here.
import DOMPurify, { type Config } from 'dompurify';

/**
 * A document is never allowed to drive the page: forms and their controls go
 * (with form-action 'none' in the policy behind them), and every id and name is
 * prefixed "user-content-" so no element of a document can stand in for a
 * property of the page's own objects. Nor may it style the page: a style
 * sheet, wherever it stands (after text, inside other markup, in a picture's
 * SVG), would apply to the whole window, so style elements and links to sheets
 * go with their content.
 *
 * The markup is always read as the inside of a body: otherwise what a text
 * starts with (white space, elements that belong in a head) is read
 * differently from the same markup further down, and a document sanitised in
 * pieces would not equal the document sanitised whole.
 */
export const SANITIZE_CONFIG: Config = {
  ADD_TAGS: ['pre', 'code'],
  ADD_ATTR: ['class'],
  FORBID_TAGS: ['form', 'input', 'button', 'select', 'option', 'optgroup', 'textarea', 'fieldset', 'legend', 'datalist', 'output', 'style', 'link'],
  SANITIZE_NAMED_PROPS: true,
  FORCE_BODY: true,
};

/** The prefix the sanitiser puts before every id and name of a document. */
export const DOCUMENT_ID_PREFIX = 'user-content-';

// A sanitiser of its own, so this configuration never leaks into the
// default-configured sanitising of the viewers.
export const sanitizer = DOMPurify(window);

/** A document's HTML (a converted Word file, say) made safe to place in the page, under the same rules. */
export function sanitizeDocumentHtml(html: string): string {
  return sanitizer.sanitize(html, { ...SANITIZE_CONFIG, RETURN_TRUSTED_TYPE: false }) as string;
}

// Marks the borders between blocks inside one sanitised batch. The nonce keeps
// a document from forging a border; the markers never reach the page.
const SEPARATOR_NONCE = Math.random().toString(36).slice(2);
const SEPARATOR = `<hr data-velsor-block="${SEPARATOR_NONCE}">`;

function isSeparator(node: Node): boolean {
  return node.nodeType === Node.ELEMENT_NODE && (node as Element).getAttribute('data-velsor-block') === SEPARATOR_NONCE;
}

/**
 * Sanitises the blocks' HTML in one call and hands back each block's nodes.
 * The blocks end where the HTML reader is clean (see parseBlocks), so every
 * border comes through; should one not, each block is sanitised on its own,
 * which is what the borders promise the whole would give.
 */
export function sanitizeBatch(htmls: string[]): Node[][] {
  const fragment = sanitizer.sanitize(htmls.join(SEPARATOR), { ...SANITIZE_CONFIG, RETURN_DOM_FRAGMENT: true });
  const parts: Node[][] = [[]];
  for (const node of Array.from(fragment?.childNodes ?? [])) {
    if (isSeparator(node)) parts.push([]);
    else parts[parts.length - 1].push(node);
  }
  if (parts.length === htmls.length) return parts;
  return htmls.map((html) => Array.from(sanitizer.sanitize(html, { ...SANITIZE_CONFIG, RETURN_DOM_FRAGMENT: true })?.childNodes ?? []));
}
