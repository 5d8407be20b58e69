export { MarkdownView, type MarkdownViewProps, type ViewMode } from './MarkdownView';
export { HtmlView, type HtmlViewProps } from './HtmlView';
export { formatMarkdown } from './formatMarkdown';
export { editForKey, pastedImageExtension, pastedImagePath } from './editorKeys';
export { initialHtmlMode, visibleHtmlText, HTML_PREVIEW_SANDBOX } from './htmlText';
export { handleDocumentLinkClick, linkAction } from './documentLinks';
