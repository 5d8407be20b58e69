// The one Markdown renderer of the interface: Markdown text in, sanitised
// HTML text out. Pure: no files, settings or theme are read.
import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';
import { escapeHtml, hljs, isKnownLanguage } from './highlight';

function highlightFence(code: string, language: string): string {
  if (isKnownLanguage(language)) {
    try {
      const { value } = hljs.highlight(code, { language, ignoreIllegals: true });
      return `<pre class="hljs"><code>${value}</code></pre>`;
    } catch {
      // fall through to the escaped text
    }
  }
  return `<pre class="hljs"><code>${escapeHtml(code)}</code></pre>`;
}

// Built once; markdown-it hands the callback only the info string's first word.
const renderer = new MarkdownIt('default', {
  html: true,
  linkify: true,
  typographer: true,
  highlight: highlightFence,
});

// A sanitiser of its own, configured once, so the setting never leaks into the
// default-configured sanitising of the viewers.
const sanitizer = DOMPurify(window);
sanitizer.setConfig({ ADD_TAGS: ['pre', 'code'], ADD_ATTR: ['class'] });

export function renderMarkdown(text: string): string {
  return sanitizer.sanitize(renderer.render(text));
}
