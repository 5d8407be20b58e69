// The application root's export starter: one export at a time, the loading
// overlay's progress text and Cancel, and the toasts for every ending.
import { useCallback, useRef, useState } from 'react';
import type { ShowToast } from '../../ui/toasts';
import { loadCjkFonts } from '../../styles/deferredFonts';
import { refusedAsNotUtf8 } from '../../shell/paths';
import { EXPORT_CANCELLED } from './errors';
import type { ExportFormat } from './formats';

type Translate = (key: string, values?: Record<string, string | number>) => string;

export interface ExportSource {
  /** The document's kind; only "markdown" is exported. */
  kind: string | null | undefined;
  text: string;
  themeId: string;
  /** documentPath, else documentName, else "document". */
  pathOrName: string | null | undefined;
}

export interface ExportStarter {
  exporting: boolean;
  progress: string;
  startExport: (format: ExportFormat, source: ExportSource) => Promise<void>;
  /** The loading overlay's "Cancel" (key `export.cancel`). */
  cancelExport: () => void;
}

export function useExportStarter(showToast: ShowToast, t: Translate): ExportStarter {
  const [exporting, setExporting] = useState(false);
  const [progress, setProgress] = useState('');
  const controller = useRef<AbortController | null>(null);

  const startExport = useCallback(
    async (format: ExportFormat, source: ExportSource) => {
      if (controller.current) return;
      if (source.kind !== 'markdown') {
        showToast(t('toast.exportNotSupported'), 'warning');
        return;
      }
      const abort = new AbortController();
      controller.current = abort;
      setExporting(true);
      const notices: string[] = [];
      try {
        // The pages are drawn, and the Chinese serif embedded, from the page's own faces.
        const [{ exportDocument }] = await Promise.all([import('./exportDocument'), loadCjkFonts()]);
        const message = await exportDocument(
          format,
          source.text,
          source.themeId,
          source.pathOrName || 'document',
          setProgress,
          abort.signal,
          undefined,
          undefined,
          undefined,
          (notice) => notices.push(notice),
        );
        if (message) showToast(message, 'success');
        for (const notice of notices) showToast(notice, 'warning');
      } catch (error) {
        if (error instanceof Error && error.message === EXPORT_CANCELLED) showToast(t('toast.exportCancelled'), 'warning');
        else if (refusedAsNotUtf8(error)) showToast(t('toast.unreadableName'), 'error');
        else showToast(t('toast.exportFailed'), 'error');
      } finally {
        setExporting(false);
        setProgress('');
        controller.current = null;
      }
    },
    [showToast, t],
  );

  const cancelExport = useCallback(() => controller.current?.abort(), []);

  return { exporting, progress, startExport, cancelExport };
}
