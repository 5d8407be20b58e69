export { exportDocument, buildExportBytes } from './exportDocument';
export type { BuildInput } from './exportDocument';
export { useExportStarter } from './useExportStarter';
export type { ExportSource, ExportStarter } from './useExportStarter';
export { EXPORT_FORMATS, exportNames, suggestedTarget, isExportFormat } from './formats';
export type { ExportFormat } from './formats';
export { markdownToSlides } from './slides';
export type { Slide, SlideBullet } from './slides';
export * from './errors';
