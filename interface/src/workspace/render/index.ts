export { renderMarkdown } from './renderMarkdown';
export { hljs, escapeHtml, isKnownLanguage } from './highlight';
