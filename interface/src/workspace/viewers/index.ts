export { ContentView, EXPORT_FORMATS, exportFormatLabel, type ContentViewProps, type ExportFormat } from './ContentView';
export { TextView, type TextViewProps } from './TextView';
export { CodeView, CODE_HIGHLIGHT_LIMIT, highlightCode, lineCount, type CodeViewProps } from './CodeView';
export { ImageView, type ImageViewProps } from './ImageView';
export { ViewerErrorBoundary } from './ViewerErrorBoundary';
export { columnLetters } from './columnLetters';
export type { PdfViewerProps } from './PdfViewer';
export type { DocxViewerProps } from './DocxViewer';
export type { ExcelViewerProps } from './ExcelViewer';
