// The one markdown-it instance of the interface, built once and shared by the
// whole-text and the block renderer. Nothing here needs a page: the article's
// worker renders with it too.
import MarkdownIt from 'markdown-it';
import { escapeHtml, hljs, canonicalLanguage, isLanguageLoaded } from './highlight';
import { headingIdsRule } from './headingIds';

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
