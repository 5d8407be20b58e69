// Renders the document to page images with html2canvas and lays them on A4 pages.
// Long documents are drawn in bands and cut per page, so no canvas grows past what
// the browser can draw; an empty or blank rendering is a failure, never a PDF.
import html2canvas from 'html2canvas-pro';
import { jsPDF } from 'jspdf';
import { EXPORT_CANCELLED } from './errors';
import { A4_HEIGHT_MM, A4_WIDTH_MM, PDF_PAGE_CSS_WIDTH, PDF_SCALE, pageSlices, renderBands } from './pdfLayout';

const CJK_FONT = '"Noto Serif SC"';
const DARK_BACKGROUND = '#1a1918';

function throwIfAborted(signal: AbortSignal | undefined) {
  if (signal?.aborted) throw new Error(EXPORT_CANCELLED);
}

// Chinese characters need the bundled serif in every part of the page (the
// minimal theme and code use faces without CJK glyphs), and its subsets must be
// loaded before the page is drawn or they come out as empty boxes.
async function prepareFonts(container: HTMLElement, text: string): Promise<void> {
  const cjk = Array.from(new Set(text.match(/[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef\u3000-\u303f]/gu) ?? [])).join('');
  if (cjk !== '') {
    for (const element of [container, ...Array.from(container.querySelectorAll<HTMLElement>('*'))]) {
      const family = getComputedStyle(element).fontFamily;
      if (family && !family.includes('Noto Serif SC')) element.style.fontFamily = `${family}, ${CJK_FONT}`;
    }
    if (document.fonts) {
      await Promise.all(
        ['400', '600'].map((weight) => document.fonts.load(`${weight} 16px ${CJK_FONT}`, cjk).catch(() => [])),
      );
    }
  }
  if (document.fonts) await document.fonts.ready;
}

function hasInk(canvas: HTMLCanvasElement, background: [number, number, number]): boolean {
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx || canvas.width === 0 || canvas.height === 0) return false;
  const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  for (let i = 0; i < data.length; i += 16) {
    if (
      Math.abs(data[i] - background[0]) > 8 ||
      Math.abs(data[i + 1] - background[1]) > 8 ||
      Math.abs(data[i + 2] - background[2]) > 8
    )
      return true;
  }
  return false;
}

export interface PdfInput {
  bodyHtml: string;
  themeId: string;
  dark: boolean;
  text: string;
  signal?: AbortSignal;
}

export async function buildPdf({ bodyHtml, themeId, dark, text, signal }: PdfInput): Promise<Uint8Array> {
  const background = dark ? DARK_BACKGROUND : '#ffffff';
  const rgb: [number, number, number] = dark ? [0x1a, 0x19, 0x18] : [255, 255, 255];
  const container = document.createElement('div');
  Object.assign(container.style, {
    position: 'absolute',
    left: '-9999px',
    top: '0',
    width: `${PDF_PAGE_CSS_WIDTH}px`,
    padding: '40px',
    boxSizing: 'border-box',
    background: dark ? DARK_BACKGROUND : '#fff',
  });
  const article = document.createElement('article');
  article.className = `md-body theme-${themeId}`;
  article.innerHTML = bodyHtml;
  container.appendChild(article);
  document.body.appendChild(container);
  try {
    await prepareFonts(container, text);
    throwIfAborted(signal);
    const totalHeight = container.scrollHeight;
    if (!(totalHeight > 0)) throw new Error('nothing to render');
    const pdf = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4', compress: true });
    let pageCount = 0;
    let inked = false;
    for (const band of renderBands(pageSlices(totalHeight))) {
      throwIfAborted(signal);
      const top = band[0].top;
      const bottom = band[band.length - 1].top + band[band.length - 1].height;
      const canvas = await html2canvas(container, {
        scale: PDF_SCALE,
        useCORS: true,
        backgroundColor: background,
        logging: false,
        y: top,
        height: Math.ceil(bottom - top),
        width: PDF_PAGE_CSS_WIDTH,
        signal,
      });
      throwIfAborted(signal);
      if (canvas.width === 0 || canvas.height === 0) throw new Error('empty canvas');
      const pxPerCss = canvas.width / PDF_PAGE_CSS_WIDTH;
      for (const slice of band) {
        const page = document.createElement('canvas');
        page.width = canvas.width;
        page.height = Math.max(1, Math.round(slice.height * pxPerCss));
        const ctx = page.getContext('2d');
        if (!ctx) throw new Error('no drawing context');
        ctx.fillStyle = background;
        ctx.fillRect(0, 0, page.width, page.height);
        ctx.drawImage(canvas, 0, Math.round((slice.top - top) * pxPerCss), page.width, page.height, 0, 0, page.width, page.height);
        if (!inked) inked = hasInk(page, rgb);
        if (pageCount > 0) pdf.addPage('a4', 'portrait');
        if (dark) {
          // The last page is usually shorter than A4; keep its empty part dark too.
          pdf.setFillColor(0x1a, 0x19, 0x18);
          pdf.rect(0, 0, A4_WIDTH_MM, A4_HEIGHT_MM, 'F');
        }
        const heightMm = (page.height * A4_WIDTH_MM) / page.width;
        pdf.addImage(page, 'PNG', 0, 0, A4_WIDTH_MM, Math.min(heightMm, A4_HEIGHT_MM), undefined, 'FAST');
        pageCount++;
      }
    }
    if (!inked) throw new Error('the rendering came out blank');
    return new Uint8Array(pdf.output('arraybuffer'));
  } finally {
    container.remove();
  }
}
