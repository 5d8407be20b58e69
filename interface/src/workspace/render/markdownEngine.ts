// The one markdown-it instance and the one sanitiser configuration of the
// interface, built once and shared by the whole-text and the block renderer.
import MarkdownIt from 'markdown-it';
import DOMPurify, { type Config } from 'dompurify';
import { escapeHtml, hljs, canonicalLanguage, isLanguageLoaded } from './highlight';
import { headingIdsRule } from './headingIds';
import { showOpenRawTextAsText } from './openRawText';

/**
 * A language not fetched yet is shown as escaped text; callers that must have
 * the colours at once (exports) load the text's languages first, and the
 * article renders its code blocks again when they arrive.
 */
function highlightFence(code: string, language: string): string {
  if (isLanguageLoaded(language)) {
    try {
      const { value } = hljs.highlight(code, { language: canonicalLanguage(language)!, ignoreIllegals: true });
      return `<pre class="hljs"><code>${value}</code></pre>`;
    } catch {
      // fall through to the escaped text
    }
  }
  return `<pre class="hljs"><code>${escapeHtml(code)}</code></pre>`;
}

// markdown-it hands the callback only the info string's first word.
export const markdown = new MarkdownIt('default', {
  html: true,
  linkify: true,
  typographer: true,
  highlight: highlightFence,
});
markdown.core.ruler.after('strip_references', 'heading_ids', headingIdsRule);
showOpenRawTextAsText(markdown);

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
