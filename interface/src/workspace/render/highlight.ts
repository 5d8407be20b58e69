// highlight.js with every language and alias registered, shared by the
// renderer, the code viewer and the HTML source view.
import hljs from 'highlight.js';

export { hljs };

/** Escapes the four characters that matter inside element content and attributes. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function isKnownLanguage(language: string): boolean {
  return language !== '' && hljs.getLanguage(language) !== undefined;
}
