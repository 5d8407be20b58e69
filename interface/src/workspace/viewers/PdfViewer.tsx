// Paged PDF viewer: pdf.js parses in its own module worker and one page at a
// time is drawn into a single canvas.
import { useEffect, useRef, useState } from 'react';
import { GlobalWorkerOptions, RenderingCancelledException, getDocument, type PDFDocumentProxy, type RenderTask } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { useLanguage } from '../../shell/i18n';
import { PDF_ZOOM, stepZoom, zoomPercent } from './zoom';
import { ZoomFrame } from './ZoomFrame';

GlobalWorkerOptions.workerSrc = workerUrl;

export interface PdfViewerProps {
  src: string;
  data?: Uint8Array;
}

type PdfError = 'load' | 'render' | null;

/**
 * The most pixels a page is drawn with, and the largest picture inside a page
 * decoded: a page may declare itself 200 inches square, a picture 100,000
 * pixels wide, in a file of a few kilobytes. A page past it is drawn with
 * fewer pixels at its full size on screen.
 */
export const CANVAS_PIXEL_LIMIT = 32 * 1024 * 1024;
const PICTURE_PIXEL_LIMIT = 32 * 1024 * 1024;

export default function PdfViewer({ src, data }: PdfViewerProps) {
  const { t } = useLanguage();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [pdf, setPdf] = useState<PDFDocumentProxy | null>(null);
  const [pageCount, setPageCount] = useState(0);
  const [page, setPage] = useState(1);
  const [zoom, setZoom] = useState<number>(PDF_ZOOM.initial);
  const [error, setError] = useState<PdfError>(null);
  const renderTask = useRef<RenderTask | null>(null);
  const drawRequest = useRef(0);

  useEffect(() => {
    setError(null);
    setPdf(null);
    setPageCount(0);
    let live = true;
    // pdf.js hands the bytes to its worker, which detaches them: give it a copy
    // so the content record stays whole for a later view or export.
    const source = data && data.length > 0 ? { data: data.slice() } : { url: src };
    const loading = getDocument({ ...source, maxImageSize: PICTURE_PIXEL_LIMIT });
    loading.promise.then(
      (loaded) => {
        if (!live) return;
        setPdf(loaded);
        setPageCount(loaded.numPages);
        setPage(1);
      },
      () => {
        if (live) setError('load');
      },
    );
    return () => {
      live = false;
      renderTask.current?.cancel();
      // Destroys the document too, also one that arrives after this point.
      void loading.destroy();
    };
  }, [src, data]);

  useEffect(() => {
    if (!pdf || pageCount === 0) return;
    const request = ++drawRequest.current;
    const isLatest = () => request === drawRequest.current;
    void (async () => {
      // pdf.js refuses two renders on one canvas: stop the running one and wait until it has let go.
      const previous = renderTask.current;
      if (previous) {
        previous.cancel();
        await previous.promise.catch(() => undefined);
      }
      if (!isLatest()) return;
      const pdfPage = await pdf.getPage(page);
      const target = canvas.current;
      if (!isLatest() || !target) return;
      const shown = pdfPage.getViewport({ scale: zoom });
      const fit = Math.min(1, Math.sqrt(CANVAS_PIXEL_LIMIT / Math.max(1, shown.width * shown.height)));
      const viewport = fit < 1 ? pdfPage.getViewport({ scale: zoom * fit }) : shown;
      target.width = Math.floor(viewport.width);
      target.height = Math.floor(viewport.height);
      target.style.width = fit < 1 ? `${shown.width}px` : '';
      target.style.height = fit < 1 ? `${shown.height}px` : '';
      const task = pdfPage.render({ canvas: target, canvasContext: target.getContext('2d')!, viewport });
      renderTask.current = task;
      try {
        await task.promise;
      } finally {
        if (renderTask.current === task) renderTask.current = null;
      }
    })().catch((failure: unknown) => {
      if (failure instanceof RenderingCancelledException || !isLatest()) return;
      setError('render');
    });
  }, [pdf, page, pageCount, zoom]);

  if (error) {
    return <div className="viewer-notice">{t(error === 'load' ? 'viewer.pdfLoadFailed' : 'viewer.renderFailed')}</div>;
  }

  return (
    <ZoomFrame
      className="pdf-frame"
      areaClassName="pdf-view"
      controls={
        pageCount > 0 && (
          <>
            <button type="button" className="viewer-btn" disabled={page <= 1} onClick={() => setPage((p) => Math.max(1, p - 1))}>
              {t('viewer.prevPage')}
            </button>
            <span className="viewer-figure" data-testid="pdf-page">{page} / {pageCount}</span>
            <button type="button" className="viewer-btn" disabled={page >= pageCount} onClick={() => setPage((p) => Math.min(pageCount, p + 1))}>
              {t('viewer.nextPage')}
            </button>
            <span className="viewer-divider">|</span>
            <button type="button" className="viewer-btn" onClick={() => setZoom((z) => stepZoom(z, -PDF_ZOOM.step, PDF_ZOOM.min, PDF_ZOOM.max))}>-</button>
            <span className="viewer-figure">{zoomPercent(zoom)}</span>
            <button type="button" className="viewer-btn" onClick={() => setZoom((z) => stepZoom(z, PDF_ZOOM.step, PDF_ZOOM.min, PDF_ZOOM.max))}>+</button>
          </>
        )
      }
    >
      <canvas ref={canvas} className="pdf-view-canvas" data-testid="pdf-canvas" />
    </ZoomFrame>
  );
}
