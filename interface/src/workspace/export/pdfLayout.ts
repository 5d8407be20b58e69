// How the rendered page is cut into A4 pages and rendering bands.

export const A4_WIDTH_MM = 210;
export const A4_HEIGHT_MM = 297;
export const PDF_PAGE_CSS_WIDTH = 820;
export const PDF_SCALE = 2;
/** Tallest canvas drawn at once; browsers give up (blank canvas) far above this. */
export const MAX_BAND_CANVAS_HEIGHT = 16000;

export interface PdfSlice {
  /** Top of the slice in CSS px of the rendered page. */
  top: number;
  /** Height of the slice in CSS px (the last one may be shorter). */
  height: number;
}

/** CSS height of one A4 page for a page as wide as `cssWidth`. */
export function pageCssHeight(cssWidth: number = PDF_PAGE_CSS_WIDTH): number {
  return (cssWidth * A4_HEIGHT_MM) / A4_WIDTH_MM;
}

/** One slice per A4 page, top to bottom; a page of zero height still gives one page. */
export function pageSlices(totalCssHeight: number, cssWidth: number = PDF_PAGE_CSS_WIDTH): PdfSlice[] {
  const page = pageCssHeight(cssWidth);
  const slices: PdfSlice[] = [];
  for (let top = 0; top < totalCssHeight - 0.5 || slices.length === 0; top += page) {
    slices.push({ top, height: Math.min(page, Math.max(totalCssHeight - top, 1)) });
  }
  return slices;
}

/** Pages grouped into bands whose canvas stays below the height limit. */
export function renderBands(slices: PdfSlice[], scale: number = PDF_SCALE): PdfSlice[][] {
  const perBand = Math.max(1, Math.floor(MAX_BAND_CANVAS_HEIGHT / (Math.ceil(slices[0]?.height ?? 1) * scale)));
  const bands: PdfSlice[][] = [];
  for (let i = 0; i < slices.length; i += perBand) bands.push(slices.slice(i, i + perBand));
  return bands;
}
