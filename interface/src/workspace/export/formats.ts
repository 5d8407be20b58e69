// The four export formats and the names derived from the document.

export type ExportFormat = 'HTML' | 'PDF' | 'DOCX' | 'PPTX';

export interface FormatInfo {
  progress: string;
  dialogTitle: string;
  filterName: string;
  filterExtension: string;
  extension: string;
  success: string;
}

export const EXPORT_FORMATS: Record<ExportFormat, FormatInfo> = {
  HTML: { progress: 'Writing HTML...', dialogTitle: 'Export HTML', filterName: 'HTML', filterExtension: 'html', extension: '.html', success: 'Exported as HTML' },
  PDF: { progress: 'Rendering...', dialogTitle: 'Export PDF', filterName: 'PDF', filterExtension: 'pdf', extension: '.pdf', success: 'Exported as PDF' },
  DOCX: { progress: 'Building document...', dialogTitle: 'Export Word', filterName: 'Word', filterExtension: 'docx', extension: '.docx', success: 'Exported as Word' },
  PPTX: { progress: 'Creating slides...', dialogTitle: 'Export PPT', filterName: 'PowerPoint', filterExtension: 'pptx', extension: '.pptx', success: 'Exported as PPT' },
};

export function isExportFormat(value: string): value is ExportFormat {
  return Object.prototype.hasOwnProperty.call(EXPORT_FORMATS, value);
}

export interface ExportNames {
  base: string;
  folderPrefix: string;
  stem: string;
  title: string;
}

/** Names taken from a document path or name ("document" when there is none). */
export function exportNames(pathOrName: string | null | undefined): ExportNames {
  const s = pathOrName && pathOrName !== '' ? pathOrName : 'document';
  const slashed = s.replace(/\\/g, '/');
  const cut = slashed.lastIndexOf('/');
  const base = cut < 0 ? s : slashed.slice(cut + 1);
  const lastSeparator = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
  const folderPrefix = lastSeparator < 0 ? '' : s.slice(0, lastSeparator + 1);
  const stem = base.replace(/\.\w+$/, '');
  const title = base.replace(/\.md$/, '');
  return { base, folderPrefix, stem, title };
}

export function suggestedTarget(pathOrName: string | null | undefined, format: ExportFormat): string {
  const { folderPrefix, stem } = exportNames(pathOrName);
  return folderPrefix + stem + EXPORT_FORMATS[format].extension;
}
