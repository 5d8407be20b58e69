export { MarkdownToolbar, type MarkdownToolbarProps } from './MarkdownToolbar';
export { CodeEditor, EditorDiskRevision, EditorDocumentKey, EditorTextRevision, type CodeEditorProps, type TextOrigin } from './CodeEditor';
export { markdownKeys } from './markdownKeys';
export { runHistoryCommand, type TextEditorHandle } from './editorHandle';
export { flushEditorChanges } from './changeReports';
export * from './editingHelpers';
export * from './textEdits';
export { MarkdownEditor, type MarkdownEditorProps } from './MarkdownEditor';
