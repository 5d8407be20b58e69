export { renderMarkdown, renderMarkdownComplete } from './renderMarkdown';
export { MarkdownArticle, type MarkdownArticleProps } from './MarkdownArticle';
export { BlockCache } from './articleRenderer';
export {
  hljs,
  escapeHtml,
  canonicalLanguage,
  isKnownLanguage,
  isLanguageLoaded,
  loadLanguages,
  loadAllLanguages,
  onLanguagesLoaded,
  fenceLanguages,
} from './highlight';
export { DOCUMENT_ID_PREFIX, sanitizeDocumentHtml } from './markdownEngine';
export { resolveDocumentAddress, isInsideFolder } from './documentAddresses';
export { useHighlighting } from './useHighlighting';
