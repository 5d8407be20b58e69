export { MarkdownToolbar, type MarkdownToolbarProps } from './MarkdownToolbar';
export * from './editingHelpers';
export * from './textEdits';
