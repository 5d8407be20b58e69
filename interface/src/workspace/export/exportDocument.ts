// Exports a Markdown document: renders or converts it, asks for the target and writes it.
import { renderMarkdownComplete } from '../render';
import { isDarkTheme, isThemeId } from '../theme';
import { refusedAsNotUtf8 } from '../../shell/paths';
import { EMPTY_DOCUMENT, EXPORT_CANCELLED, EXPORT_FAILED, UNSUPPORTED_FORMAT } from './errors';
import { EXPORT_FORMATS, exportNames, isExportFormat, suggestedTarget, type ExportFormat } from './formats';
import { nativeExportIo, type ExportIo } from './nativeWrite';

export interface BuildInput {
  format: ExportFormat;
  text: string;
  themeId: string;
  dark: boolean;
  title: string;
  base: string;
  /** The document's path, or its name when it has none. */
  documentPath: string;
  signal?: AbortSignal;
  /** Something the user should know about the file written (a part left out of it), told once it is written. */
  notice?: (text: string) => void;
}

// The last document rendered for an export, so that the rendering begun while
// the save dialog is open is the one the build uses.
let lastRendering: { text: string; html: Promise<string> } | null = null;

function rendered(text: string): Promise<string> {
  if (lastRendering?.text !== text) {
    const html = renderMarkdownComplete(text);
    const entry = { text, html };
    html.catch(() => {
      if (lastRendering === entry) lastRendering = null;
    });
    lastRendering = entry;
  }
  return lastRendering.html;
}

/**
 * Starts what a format's build needs first (its library, the rendered
 * document) while the user is still choosing the target in the save dialog.
 */
export function prepareExportBytes(format: ExportFormat, text: string): void {
  if (format === 'PDF') void import('./pdf').catch(() => {});
  if (format !== 'PPTX') void rendered(text).catch(() => {});
}

/** The file's bytes for one format; each format's library loads on its first use. */
export async function buildExportBytes(input: BuildInput): Promise<Uint8Array> {
  const { format, text, themeId, dark, title, base, documentPath, signal, notice } = input;
  switch (format) {
    case 'HTML': {
      const [{ buildHtmlPage, themeStyleRules, withPlainIds }, { cjkFontFaces }, { inlineLocalPictures, picturesLeftNotice }] = await Promise.all([
        import('./html'),
        import('./htmlFonts'),
        import('./htmlPictures'),
      ]);
      const pictures = await inlineLocalPictures(await rendered(text), documentPath);
      const left = picturesLeftNotice(pictures.left);
      if (left) notice?.(left);
      const page = buildHtmlPage({
        bodyHtml: withPlainIds(pictures.html),
        themeId,
        dark,
        base,
        styleRules: themeStyleRules(themeId),
        fontFaces: await cjkFontFaces(text),
      });
      return new TextEncoder().encode(page);
    }
    case 'PDF': {
      const { buildPdf } = await import('./pdf');
      return buildPdf({ bodyHtml: await rendered(text), themeId, dark, text, documentPath, signal });
    }
    case 'DOCX': {
      const [{ docxModel }, { buildDocx }] = await Promise.all([import('./docxModel'), import('./docx')]);
      return buildDocx(title, docxModel(await rendered(text)));
    }
    case 'PPTX': {
      const [{ markdownToSlides }, { fitSlides }, { buildPptx }] = await Promise.all([import('./slides'), import('./slideFit'), import('./pptx')]);
      return buildPptx(title, fitSlides(markdownToSlides(text)));
    }
  }
}

function isCancel(error: unknown): boolean {
  return error instanceof Error && error.message === EXPORT_CANCELLED;
}

/**
 * The success message, or null when the save dialog was cancelled. Fails with
 * "Cannot export empty document", "Export cancelled", "Unsupported format: …"
 * or "Export failed, please retry"; a chosen name that is not UTF-8 fails with
 * the native side's refusal as it came, so the user learns why.
 */
export async function exportDocument(
  format: string,
  text: string,
  themeId: string,
  pathOrName: string | null | undefined,
  progress: (text: string) => void,
  signal?: AbortSignal,
  io: ExportIo = nativeExportIo,
  build: (input: BuildInput) => Promise<Uint8Array> = buildExportBytes,
  prepare: (format: ExportFormat, text: string) => void = build === buildExportBytes ? prepareExportBytes : () => {},
  notice: (text: string) => void = () => {},
): Promise<string | null> {
  if (text.trim() === '') throw new Error(EMPTY_DOCUMENT);
  if (!isExportFormat(format)) throw new Error(UNSUPPORTED_FORMAT + format);
  if (signal?.aborted) throw new Error(EXPORT_CANCELLED);
  const info = EXPORT_FORMATS[format];
  progress(info.progress);
  const names = exportNames(pathOrName);
  prepare(format, text);
  try {
    const path = await io.saveDialog({
      title: info.dialogTitle,
      defaultPath: suggestedTarget(pathOrName, format),
      filters: [{ name: info.filterName, extensions: [info.filterExtension] }],
    });
    if (!path) return null;
    // The export benchmark reads the stages of an export from these marks.
    performance.mark('velsor:export-target-chosen');
    const notices: string[] = [];
    const bytes = await build({
      format,
      text,
      themeId,
      dark: isThemeId(themeId) && isDarkTheme(themeId),
      title: names.title,
      base: names.base,
      documentPath: pathOrName ?? '',
      signal,
      notice: (text) => notices.push(text),
    });
    if (signal?.aborted) throw new Error(EXPORT_CANCELLED);
    if (bytes.length === 0) throw new Error('nothing was produced');
    performance.mark('velsor:export-built');
    await io.writeFile(path, bytes);
    performance.mark('velsor:export-written');
    notices.forEach((text) => notice(text));
    return info.success;
  } catch (error) {
    if (isCancel(error) || signal?.aborted) throw new Error(EXPORT_CANCELLED);
    if (refusedAsNotUtf8(error)) throw error;
    console.error('export failed:', error);
    throw new Error(EXPORT_FAILED);
  }
}
