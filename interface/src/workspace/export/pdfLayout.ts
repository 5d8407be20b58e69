// How the rendered page is cut into A4 pages and rendering bands.

export const A4_WIDTH_MM = 210;
export const A4_HEIGHT_MM = 297;
export const PDF_PAGE_CSS_WIDTH = 820;
/**
 * Image pixels per CSS pixel on a screen of one device pixel per CSS pixel.
 * At 100% zoom a viewer shows the 820 px page about 794 screen pixels wide,
 * so one image pixel per CSS pixel is drawn sharp there; 1.5 made the file
 * 2.25 times as large and the export as slow, for zooming in.
 */
export const PDF_SCALE = 1;

/** The scale for a screen of `devicePixelRatio`: its own, in quarter steps (whole image pixels), 1 to 2. */
export function pdfScale(devicePixelRatio: number = globalThis.devicePixelRatio ?? 1): number {
  const ratio = Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1;
  return Math.min(2, Math.max(PDF_SCALE, Math.round(ratio * 4) / 4));
}
/**
 * Pages drawn in one go. A band of a few pages keeps every canvas small (a
 * tall one costs tens of megabytes and draws slower per page) and lets a
 * cancel be answered between bands.
 */
export const BAND_PAGES = 2;
/** Blank space kept at the top and bottom of every page, in CSS px (the container's padding). */
export const PAGE_MARGIN = 40;
/**
 * A page is cut short to keep a line whole, but never to less than this share
 * of its height; a picture or row taller than that is cut where the page ends.
 */
const MIN_PAGE_SHARE = 0.3;
/**
 * Room kept between a page's end and the next line: a line's box is its main
 * face's, and a fallback face (Chinese) or a tall letter can draw a little
 * above it.
 */
const CUT_CLEARANCE = 8;

export interface PdfSlice {
  /** Top of the slice in CSS px of the rendered page. */
  top: number;
  /** Height of the slice in CSS px. */
  height: number;
}

/** A vertical stretch of the rendered page that must not be cut: a line of text, a picture, a table row. */
export interface KeepTogether {
  top: number;
  bottom: number;
}

/** CSS height of one A4 page for a page as wide as `cssWidth`. */
export function pageCssHeight(cssWidth: number = PDF_PAGE_CSS_WIDTH): number {
  return (cssWidth * A4_HEIGHT_MM) / A4_WIDTH_MM;
}

/** The lowest point at or above `limit` that cuts through none of the spans. */
function cutAbove(limit: number, spans: KeepTogether[]): number {
  let cut = limit;
  for (;;) {
    let moved = cut;
    for (const span of spans) {
      if (span.top < moved && span.bottom > moved) moved = span.top;
    }
    if (moved === cut) return cut;
    cut = moved;
  }
}

/** The cut moved up into the gap it lies in, clear of the line below by up to CUT_CLEARANCE. */
function clearOfNextLine(cut: number, pageTop: number, sorted: KeepTogether[], first: number): number {
  let gapTop = pageTop;
  let gapBottom = Infinity;
  for (let i = first; i < sorted.length && sorted[i].top < gapBottom; i++) {
    const span = sorted[i];
    if (span.bottom <= cut) gapTop = Math.max(gapTop, span.bottom);
    else if (span.top >= cut) gapBottom = Math.min(gapBottom, span.top);
  }
  return gapBottom - Math.min(CUT_CLEARANCE, (gapBottom - gapTop) / 2);
}

/**
 * One slice per page, covering the content between the top and bottom margins
 * of the rendered page. A page ends above the first line, picture or row it
 * would cut; a content of zero height still gives one page.
 */
export function pageSlices(totalCssHeight: number, spans: KeepTogether[] = [], cssWidth: number = PDF_PAGE_CSS_WIDTH): PdfSlice[] {
  const room = pageCssHeight(cssWidth) - 2 * PAGE_MARGIN;
  const end = Math.max(PAGE_MARGIN + 1, totalCssHeight - PAGE_MARGIN);
  const sorted = [...spans].sort((a, b) => a.top - b.top);
  const slices: PdfSlice[] = [];
  let first = 0;
  for (let top = PAGE_MARGIN; top < end - 0.5; ) {
    const limit = top + room;
    if (limit >= end) {
      slices.push({ top, height: end - top });
      break;
    }
    while (first < sorted.length && sorted[first].bottom <= top) first++;
    const near: KeepTogether[] = [];
    for (let i = first; i < sorted.length && sorted[i].top < limit; i++) near.push(sorted[i]);
    let cut = cutAbove(limit, near);
    if (cut - top < room * MIN_PAGE_SHARE) cut = limit;
    else cut = Math.min(limit, clearOfNextLine(cut, top, sorted, first));
    slices.push({ top, height: cut - top });
    top = cut;
  }
  if (slices.length === 0) slices.push({ top: PAGE_MARGIN, height: end - PAGE_MARGIN });
  return slices;
}

/** The index of the slice holding the point `y`, or -1 when none does. */
export function sliceAt(slices: PdfSlice[], y: number): number {
  let low = 0;
  let high = slices.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const slice = slices[middle];
    if (y < slice.top) high = middle - 1;
    else if (y >= slice.top + slice.height) low = middle + 1;
    else return middle;
  }
  return -1;
}

/** Pages grouped into bands of at most `pages` pages. */
export function renderBands(slices: PdfSlice[], pages: number = BAND_PAGES): PdfSlice[][] {
  const bands: PdfSlice[][] = [];
  for (let at = 0; at < slices.length; at += pages) bands.push(slices.slice(at, at + pages));
  return bands;
}

/**
 * The tallest picture, in image pixels, that several bands are drawn from.
 * One picture a few bands tall is laid out, and its fonts decoded, once
 * for all of them; a picture as tall as the whole document would hold all of
 * it in memory at once, and engines stop drawing an image at some height.
 */
export const MAX_PICTURE_PIXELS = 24000;

/** Where a band (or any run of consecutive slices) ends, in CSS px of the rendered page. */
export function bandEnd(band: PdfSlice[]): number {
  const last = band[band.length - 1];
  return last.top + last.height;
}

/** Bands grouped so that each group's span, from its first page's top to its last page's end, stays within `maxPixels` image pixels; a band taller than that is a group alone. */
export function pictureGroups(bands: PdfSlice[][], maxPixels: number = MAX_PICTURE_PIXELS, scale: number = PDF_SCALE): PdfSlice[][][] {
  const groups: PdfSlice[][][] = [];
  for (const band of bands) {
    const group = groups[groups.length - 1];
    if (group && (bandEnd(band) - group[0][0].top) * scale <= maxPixels) group.push(band);
    else groups.push([band]);
  }
  return groups;
}
