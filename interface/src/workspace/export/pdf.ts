// Renders the document to page images (drawn by the web engine itself, see
// bandPicture.ts, or by html2canvas where the engine will not give them back)
// and lays them on A4 pages,
// with the text under the images as an invisible, searchable layer. Pages end
// between lines, never through one, and keep a blank margin at top and bottom.
// The document is drawn in bands of a page or two, so every canvas stays small
// and a cancel is answered between bands. Several bands in a row are drawn
// from one picture of a copy of only the blocks that reach into them, so no
// band re-reads the whole document and the picture's layout and fonts are
// made once for all of them. Pictures load from the document's folder as in
// the preview. An empty or blank rendering is a failure, never a PDF.
import html2canvas from 'html2canvas-pro';
import { jsPDF } from 'jspdf';
import { resolveDocumentPictures } from '../render/documentAddresses';
import { standInRefusedPictures } from '../../shell/pictureDoor';
import { EXPORT_CANCELLED } from './errors';
import {
  A4_HEIGHT_MM,
  A4_WIDTH_MM,
  PAGE_MARGIN,
  PDF_PAGE_CSS_WIDTH,
  pdfScale,
  bandEnd,
  pageSlices,
  pictureGroups,
  renderBands,
  sliceAt,
  type KeepTogether,
  type PdfSlice,
} from './pdfLayout';
import { CJK_CHARACTER, collectTextPieces, type TextPiece } from './textLayer';
import { buildTextLayerFont, layerCodes, toBase64 } from './textLayerFont';
import { BandEncoder, type EncodedBand, type PaletteImage } from './pageImage';
import { bandPainter, type BandPainter, type BandPicture, type BandRegion } from './bandPicture';
import { BandCanvases, type BandImage } from './bandCanvases';

const CJK_FAMILY = 'Noto Serif SC';
const CJK_FONT = `"${CJK_FAMILY}"`;
const DARK_BACKGROUND = '#1a1918';
// For bands too colourful for a palette (photographs): text stays crisp at
// this quality; 0.92 made a page three times the size for no visible gain.
const JPEG_QUALITY = 0.7;
const MM_PER_PX = A4_WIDTH_MM / PDF_PAGE_CSS_WIDTH;
const PT_PER_MM = 72 / 25.4;
// Bands whose encoded images may still be on their way back while the next is
// drawn. The canvas encodes at once but hands the bytes over a few turns of
// the page later; waiting for them band by band cost a hundred-page document
// half a second. What waits is the image's bytes, not its canvas.
const IMAGES_IN_FLIGHT = 3;
// Where each band's time goes, for the export benchmark: html2canvas's copy
// of the page, its reading of styles and text boxes, its drawing.
const BAND_STAGES: Record<string, string> = { 'clone 30': 'velsor:pdf-band-cloned', 'parse 50': 'velsor:pdf-band-parsed', 'render 90': 'velsor:pdf-band-painted' };

function throwIfAborted(signal: AbortSignal | undefined) {
  if (signal?.aborted) throw new Error(EXPORT_CANCELLED);
}

/** The work's result, or "Export cancelled" as soon as the signal fires, whichever comes first. */
function unlessAborted<T>(work: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return work;
  return new Promise<T>((resolve, reject) => {
    const cancel = () => reject(new Error(EXPORT_CANCELLED));
    if (signal.aborted) cancel();
    signal.addEventListener('abort', cancel, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', cancel));
  });
}

// A picture that never answers must not hold the export up for ever.
const PICTURE_WAIT_MS = 10000;

/** Waits until every picture has loaded or failed: they change the layout that pages are cut from. */
async function picturesSettled(root: HTMLElement, signal: AbortSignal | undefined): Promise<void> {
  const waiting = Array.from(root.querySelectorAll('img'))
    .filter((image) => !image.complete)
    .map(
      (image) =>
        new Promise<void>((done) => {
          image.addEventListener('load', () => done(), { once: true });
          image.addEventListener('error', () => done(), { once: true });
        }),
    );
  if (waiting.length === 0) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((done) => (timer = setTimeout(done, PICTURE_WAIT_MS)));
  try {
    await unlessAborted(Promise.race([Promise.all(waiting).then(() => {}), limit]), signal);
  } finally {
    clearTimeout(timer);
  }
}

// The page's colours follow the export's theme, not whatever the window shows.
const COLOURS = {
  light: { '--bg': '#f8f8f7', '--surface': '#fff', '--text': '#1c1917', '--text-2': '#78716c', '--text-3': '#a8a29e', '--border': '#e7e5e4', '--border-s': '#ececea', '--sidebar-bg': '#f2f1ef', '--color-accent': '#2563eb' },
  dark: { '--bg': '#1a1918', '--surface': '#242220', '--text': '#e7e5e4', '--text-2': '#a8a29e', '--text-3': '#78716c', '--border': '#3a3836', '--border-s': '#2e2c2a', '--sidebar-bg': '#1f1e1c', '--color-accent': '#60a5fa' },
};

function makeContainer(themeId: string, dark: boolean): { container: HTMLDivElement; article: HTMLElement } {
  const container = document.createElement('div');
  for (const [name, value] of Object.entries(dark ? COLOURS.dark : COLOURS.light)) container.style.setProperty(name, value);
  if (dark) container.setAttribute('data-theme', 'dark');
  container.style.color = 'var(--text)';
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
  container.appendChild(article);
  return { container, article };
}

/**
 * Code and tables wrap inside the page: the reading view scrolls a long line
 * or a wide table sideways, a page cannot, and whatever ran past its edge was
 * lost from the PDF, its words from the text layer too. A word longer than
 * the line breaks anywhere; in a table cell a word breaks only where it
 * cannot fit its column whole ("break-word" leaves the columns the room their
 * words need, where "anywhere" would let the table squeeze a short word
 * letter by letter while the next column has room to spare).
 */
function wrapToPage(article: HTMLElement) {
  for (const pre of Array.from(article.querySelectorAll('pre'))) {
    pre.style.whiteSpace = 'pre-wrap';
    pre.style.overflowWrap = 'anywhere';
  }
  for (const cell of Array.from(article.querySelectorAll<HTMLElement>('th, td'))) cell.style.overflowWrap = 'break-word';
}

/** A word in a table cell this long may break in a table too wide for the page: a path, an address, an identifier. */
const LONG_WORD_CHARS = 24;

/**
 * A table whose words, each kept whole, are wider than the page: only the
 * cells holding a long word let it break anywhere, so the other columns keep
 * their words whole. Whatever is still too wide is fitted below.
 */
function breakLongWordsOfWideTables(article: HTMLElement, edge: number) {
  for (const table of Array.from(article.querySelectorAll<HTMLElement>('table'))) {
    if (table.getBoundingClientRect().right <= edge) continue;
    for (const cell of Array.from(table.querySelectorAll<HTMLElement>('th, td'))) {
      if ((cell.textContent ?? '').split(/\s+/).some((word) => word.length >= LONG_WORD_CHARS)) cell.style.overflowWrap = 'anywhere';
    }
  }
}

// What may be given a width of its own, by a document's HTML or a picture's size.
const SIZED = 'table, div, section, article, aside, figure, details, center, blockquote, p, pre, ul, ol, li, dl, img, svg, video, canvas, iframe';

/**
 * Whatever is still wider than the text column once words may break (a
 * picture in a table cell, a width an HTML block or table gives itself) is
 * fitted to it: a table is laid out at the width it stands in, its columns
 * shared out by its first row, anything else is held to that width. Nothing
 * lies past the page's edge. Measured once fonts and pictures have their
 * sizes; tables first, as fitting one narrows what it holds.
 */
function fitToColumn(article: HTMLElement) {
  const edge = article.getBoundingClientRect().right + 1;
  breakLongWordsOfWideTables(article, edge);
  const tooWide = (selector: string) =>
    Array.from(article.querySelectorAll<HTMLElement>(selector)).filter((element) => element.getBoundingClientRect().right > edge);
  for (const table of tooWide('table')) {
    // Each column keeps the share of the page its content took as laid out.
    const first = table.querySelector('tr');
    const cells = first ? Array.from(first.children).filter((cell): cell is HTMLElement => cell.matches('th, td')) : [];
    if (cells.length > 1 && cells.every((cell) => !cell.hasAttribute('colspan'))) {
      const widths = cells.map((cell) => cell.getBoundingClientRect().width);
      const total = widths.reduce((sum, width) => sum + width, 0);
      if (total > 0) cells.forEach((cell, i) => (cell.style.width = `${(widths[i] / total) * 100}%`));
    }
    table.style.tableLayout = 'fixed';
    table.style.width = '100%';
    table.style.maxWidth = '100%';
  }
  for (const element of tooWide(SIZED)) {
    element.style.maxWidth = '100%';
    element.style.boxSizing = 'border-box';
    // A picture keeps its proportions as it narrows.
    if (element.matches('img, video, canvas')) element.style.height = 'auto';
  }
}

// Chinese characters need the bundled serif in every part of the page (the
// minimal theme and code use faces without CJK glyphs), and its subsets must be
// loaded before the page is drawn or they come out as empty boxes.
async function prepareFonts(container: HTMLElement, text: string): Promise<void> {
  const cjk = Array.from(new Set(text.match(new RegExp(CJK_CHARACTER.source, 'gu')) ?? [])).join('');
  if (cjk !== '') {
    // Only the elements whose own text holds such characters draw them: giving
    // every element of a long document the face (most hold none) cost a
    // second of styling.
    const holders = new Set<HTMLElement>();
    const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      if (node.parentElement && CJK_CHARACTER.test(node.data)) holders.add(node.parentElement);
    }
    const elements = Array.from(holders);
    const families = elements.map((element) => getComputedStyle(element).fontFamily);
    elements.forEach((element, i) => {
      if (families[i] && !families[i].includes(CJK_FAMILY)) element.style.fontFamily = `${families[i]}, ${CJK_FONT}`;
    });
    if (document.fonts) {
      await Promise.all(['400', '600'].map((weight) => document.fonts.load(`${weight} 16px ${CJK_FONT}`, cjk).catch(() => [])));
    }
  }
  if (document.fonts) await document.fonts.ready;
}

// Looks for anything but the page colour on a reduced copy: a band drawn blank
// (a canvas past the browser's limits, styles it could not read) has none.
function hasInk({ canvas, rows }: BandImage, background: [number, number, number]): boolean {
  if (canvas.width === 0 || rows === 0) return false;
  const small = document.createElement('canvas');
  small.width = Math.max(1, Math.round(canvas.width / 4));
  small.height = Math.max(1, Math.round(rows / 4));
  const ctx = small.getContext('2d', { willReadFrequently: true });
  if (!ctx) return false;
  ctx.drawImage(canvas, 0, 0, canvas.width, rows, 0, 0, small.width, small.height);
  const { data } = ctx.getImageData(0, 0, small.width, small.height);
  for (let i = 0; i < data.length; i += 4) {
    if (Math.abs(data[i] - background[0]) > 24 || Math.abs(data[i + 1] - background[1]) > 24 || Math.abs(data[i + 2] - background[2]) > 24) return true;
  }
  return false;
}

// A canvas kept in memory rather than on the graphics card: every pixel is
// read back to be encoded, and under a software renderer that read is slow.
function bandCanvas(width: number, height: number): HTMLCanvasElement {
  const target = document.createElement('canvas');
  target.width = width;
  target.height = height;
  target.getContext('2d', { willReadFrequently: true });
  return target;
}

interface Block {
  element: HTMLElement;
  top: number;
  bottom: number;
  left: number;
  /** Where its drawing ends on the right, content that overflows its box included; left for a block that draws nothing. */
  right: number;
}

function measureBlocks(article: HTMLElement, origin: DOMRect): Block[] {
  return Array.from(article.children).map((child) => {
    const element = child as HTMLElement;
    const rect = element.getBoundingClientRect();
    const left = rect.left - origin.left;
    const drawn = rect.width > 0 || rect.height > 0;
    const clipped = drawn && getComputedStyle(element).overflowX !== 'visible';
    const width = !drawn ? 0 : clipped ? rect.width : Math.max(rect.width, element.scrollWidth);
    return { element, top: rect.top - origin.top, bottom: rect.bottom - origin.top, left, right: left + width };
  });
}

/**
 * The columns of the page that anything is drawn in: the text column and
 * whatever reaches out of it (a wide table). The side margins beside them are
 * the page's colour in the PDF, so the images leave them out: a tenth fewer
 * pixels to draw, encode and hand over.
 */
function drawnColumns(blocks: Block[], scale: number): { left: number; width: number } {
  let left = PDF_PAGE_CSS_WIDTH;
  let right = 0;
  for (const block of blocks) {
    // a block that draws nothing
    if (block.right === block.left && block.top === block.bottom) continue;
    left = Math.min(left, block.left);
    right = Math.max(right, block.right);
  }
  if (right <= left) return { left: 0, width: PDF_PAGE_CSS_WIDTH };
  const start = Math.max(0, Math.floor(left));
  return { left: start, width: Math.min(PDF_PAGE_CSS_WIDTH - start, wholePixels(Math.ceil(right) - start, scale)) };
}

/** The CSS length from `css` up that is a whole number of image pixels, so the image is drawn at the export's scale exactly. */
function wholePixels(css: number, scale: number): number {
  let length = Math.ceil(css);
  while (!Number.isInteger(length * scale)) length++;
  return length;
}

/** A copy of the page holding only the blocks that reach into [top, bottom), placed where they were. */
function bandCopy(blocks: Block[], top: number, bottom: number, themeId: string, dark: boolean): HTMLDivElement {
  const { container, article } = makeContainer(themeId, dark);
  let first = blocks.findIndex((block) => block.bottom > top);
  if (first < 0) first = blocks.length;
  // One block more above keeps sibling selectors (h2 + p and the like) right for the first one shown.
  first = Math.max(0, first - 1);
  let last = first;
  while (last < blocks.length && blocks[last].top < bottom) last++;
  const spacer = document.createElement('div');
  if (first > 0) article.appendChild(spacer);
  const copies = blocks.slice(first, Math.max(last, first + 1)).map((block) => block.element.cloneNode(true) as HTMLElement);
  copies.forEach((copy) => article.appendChild(copy));
  document.body.appendChild(container);
  if (first > 0 && copies.length > 0) {
    const origin = container.getBoundingClientRect().top;
    const want = blocks[first].top;
    spacer.style.height = '0px';
    const placed = copies[0].getBoundingClientRect().top - origin;
    spacer.style.height = `${Math.max(0, want - placed)}px`;
  }
  return container;
}

// Pictures and table rows are kept whole like lines of text, when they fit a page.
const UNCUT = 'img, svg, video, canvas, tr';
// Inline boxes drawn beyond their line's text: the background and padding of
// inline code and keys, and the underline of links below the letters. A page
// that ended inside them showed a strip of the line above at its top.
const INLINE_DECORATED = 'code, kbd, mark, a';
const UNDERLINE_ROOM = 3;

function keepTogether(article: HTMLElement, pieces: TextPiece[], origin: DOMRect): KeepTogether[] {
  const spans = pieces.map((piece) => ({ top: piece.extentTop, bottom: piece.extentBottom }));
  for (const element of Array.from(article.querySelectorAll(UNCUT))) {
    const rect = element.getBoundingClientRect();
    if (rect.height > 0) spans.push({ top: rect.top - origin.top, bottom: rect.bottom - origin.top });
  }
  for (const element of Array.from(article.querySelectorAll(INLINE_DECORATED))) {
    if (element.closest('pre')) continue;
    const below = element.tagName === 'A' ? UNDERLINE_ROOM : 0;
    for (const rect of Array.from(element.getClientRects())) {
      if (rect.height > 0) spans.push({ top: rect.top - origin.top, bottom: rect.bottom - origin.top + below });
    }
  }
  return spans;
}

function addTextLayer(pdf: jsPDF, pieces: TextPiece[], slice: PdfSlice, fontName: string) {
  for (const piece of pieces) {
    const baseline = piece.top + piece.height * 0.8 - slice.top + PAGE_MARGIN;
    const sizePt = piece.fontSize * MM_PER_PX * PT_PER_MM;
    pdf.setFont(fontName, 'normal');
    pdf.setFontSize(sizePt);
    const natural = pdf.getTextWidth(piece.text.trimEnd());
    const wanted = piece.width * MM_PER_PX;
    pdf.text(piece.text, piece.left * MM_PER_PX, baseline * MM_PER_PX, {
      renderingMode: 'invisible',
      baseline: 'alphabetic',
      horizontalScale: natural > 0 ? wanted / natural : 1,
    });
  }
}

interface BandJob {
  top: number;
  slices: PdfSlice[];
  heightMm: number;
  encoded: Promise<EncodedBand>;
}

// jsPDF takes an image format as a plugin named after it. A palette band's
// bytes are compressed already and go into the file as they are; what they
// are is looked up by the bytes themselves.
const PALETTE_FORMAT = 'VELSORPALETTE';
const paletteBands = new WeakMap<Uint8Array, Omit<PaletteImage, 'indices'>>();
interface ImagePlugins {
  __addimage__: { arrayBufferToBinaryString(bytes: Uint8Array): string };
}
Object.assign(jsPDF.API, {
  [`process${PALETTE_FORMAT}`](this: ImagePlugins, bytes: Uint8Array, index: number, alias: string) {
    const image = paletteBands.get(bytes);
    if (!image) return null;
    return {
      data: this.__addimage__.arrayBufferToBinaryString(bytes),
      width: image.width,
      height: image.height,
      colorSpace: 'Indexed',
      palette: image.palette,
      bitsPerComponent: image.bits,
      filter: 'FlateDecode',
      index,
      alias,
    };
  },
});

export interface PdfInput {
  bodyHtml: string;
  themeId: string;
  dark: boolean;
  text: string;
  /** The document's path (or name): relative pictures are read from its folder. */
  documentPath: string;
  signal?: AbortSignal;
}

export async function buildPdf({ bodyHtml, themeId, dark, text, documentPath, signal }: PdfInput): Promise<Uint8Array> {
  performance.mark('velsor:pdf-started');
  const background = dark ? DARK_BACKGROUND : '#ffffff';
  const rgb: [number, number, number] = dark ? [0x1a, 0x19, 0x18] : [255, 255, 255];
  const { container, article } = makeContainer(themeId, dark);
  article.innerHTML = bodyHtml;
  wrapToPage(article);
  resolveDocumentPictures(Array.from(article.childNodes), documentPath);
  document.body.appendChild(container);
  let copy: HTMLDivElement | null = null;
  const encoder = new BandEncoder(JPEG_QUALITY);
  try {
    await unlessAborted(prepareFonts(container, text), signal);
    performance.mark('velsor:pdf-fonts-ready');
    await picturesSettled(article, signal);
    // A picture the door refused for its size goes in as the document shows it.
    await unlessAborted(standInRefusedPictures(article), signal);
    throwIfAborted(signal);
    fitToColumn(article);
    const totalHeight = container.scrollHeight;
    if (!(totalHeight > 0)) throw new Error('nothing to render');
    const origin = container.getBoundingClientRect();
    const blocks = measureBlocks(article, origin);
    const scale = pdfScale();
    const columns = drawnColumns(blocks, scale);
    const imageLeftMm = columns.left * MM_PER_PX;
    const imageWidthMm = columns.width * MM_PER_PX;
    const pieces = collectTextPieces(article, origin);
    // Measured while the page is still laid out: a detached page has no boxes.
    const spans = keepTogether(article, pieces, origin);
    // The copies are drawn on their own; the measured page leaves the document
    // so html2canvas's clone of it stays small.
    container.remove();
    // The export benchmark reads how long each stage took from these marks.
    performance.mark('velsor:pdf-laid-out');

    // A thousandth of a point is far finer than any pixel; jsPDF's sixteen
    // digits made the text layer's positions a third of its bytes.
    const pdf = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4', compress: true, floatPrecision: 3 });
    const codes = layerCodes(pieces.map((piece) => piece.text).join(''));
    const fontName = 'VelsorTextLayer';
    if (codes.length > 0) {
      pdf.addFileToVFS(`${fontName}.ttf`, toBase64(buildTextLayerFont(codes)));
      pdf.addFont(`${fontName}.ttf`, fontName, 'normal', 'Identity-H');
    }
    const slices = pageSlices(totalHeight, spans);
    const byPage = new Map<number, TextPiece[]>();
    for (const piece of pieces) {
      const index = sliceAt(slices, piece.top + piece.height / 2);
      if (index < 0) continue;
      if (!byPage.has(index)) byPage.set(index, []);
      byPage.get(index)!.push(piece);
    }

    let pageCount = 0;
    let inked = false;
    const placeBand = async (job: BandJob) => {
      const band = await unlessAborted(job.encoded, signal);
      if (band.kind === 'palette') paletteBands.set(band.bytes, band.image);
      const format = band.kind === 'palette' ? PALETTE_FORMAT : 'JPEG';
      const alias = `band-${job.top}`;
      for (const slice of job.slices) {
        if (pageCount > 0) pdf.addPage('a4', 'portrait');
        if (codes.length > 0) addTextLayer(pdf, byPage.get(pageCount) ?? [], slice, fontName);
        pdf.addImage(band.bytes, format, imageLeftMm, (PAGE_MARGIN - (slice.top - job.top)) * MM_PER_PX, imageWidthMm, job.heightMm, alias);
        // The band goes on above and below this page's slice: the margins cover it.
        const sliceEnd = (PAGE_MARGIN + slice.height) * MM_PER_PX;
        pdf.setFillColor(background);
        // Past the page's edges too, or a viewer's smoothing lets the band show along them.
        pdf.rect(-1, -1, A4_WIDTH_MM + 2, PAGE_MARGIN * MM_PER_PX + 1, 'F');
        pdf.rect(-1, sliceEnd, A4_WIDTH_MM + 2, A4_HEIGHT_MM - sliceEnd + 1, 'F');
        // The side margins are not in the image.
        if (imageLeftMm > 0) pdf.rect(-1, -1, imageLeftMm + 1, A4_HEIGHT_MM + 2, 'F');
        if (imageLeftMm + imageWidthMm < A4_WIDTH_MM) pdf.rect(imageLeftMm + imageWidthMm, -1, A4_WIDTH_MM - imageLeftMm - imageWidthMm + 1, A4_HEIGHT_MM + 2, 'F');
        pageCount++;
      }
    };
    // The engine's own rendering draws the bands; should it fail (an engine
    // that keeps such images from being read back), html2canvas draws the rest.
    let painter: BandPainter | null = bandPainter(CJK_FAMILY, container);
    const bands = renderBands(slices);
    const bandRows = (band: PdfSlice[]) => Math.round(wholePixels(bandEnd(band) - band[0].top, scale) * scale);
    const canvases = new BandCanvases(Math.round(columns.width * scale), Math.max(...bands.map(bandRows)), bandCanvas);
    /** The band's image, on a lent canvas where the engine draws it. */
    const drawBand = async (shown: HTMLElement, picture: BandPicture | null, top: number, height: number): Promise<BandImage & { lent: boolean }> => {
      const region: BandRegion = { left: columns.left, top, width: columns.width, height };
      const rows = Math.round(height * scale);
      if (picture) {
        const target = canvases.lend(rows);
        try {
          picture.draw(region, target, background);
          // Throws where the engine marked the picture unreadable.
          target.getContext('2d')?.getImageData(0, 0, 1, 1);
          performance.mark('velsor:pdf-band-painted');
          return { canvas: target, rows, lent: true };
        } catch {
          painter = null;
        }
      }
      const canvas = await unlessAborted(
        html2canvas(shown, {
          canvas: bandCanvas(Math.round(region.width * scale), rows),
          scale,
          useCORS: true,
          backgroundColor: background,
          logging: false,
          x: region.left,
          y: top,
          height,
          width: region.width,
          signal,
          onProgress: (phase: string, value: number) => {
            const stage = BAND_STAGES[`${phase} ${value}`];
            if (stage) performance.mark(stage);
          },
          // Only the band and the style sheets go into html2canvas's copy of the
          // page: copying the whole application (an open document's preview
          // among it) for every band cost more than drawing the band.
          ignoreElements: (element) => !(element.contains(shown) || shown.contains(element) || document.head.contains(element)),
        }),
        signal,
      );
      return { canvas, rows: canvas.height, lent: false };
    };
    /** The engine's picture of a copy, or null where it cannot make one and html2canvas draws instead. */
    const pictureOf = async (shown: HTMLElement, top: number, bottom: number): Promise<BandPicture | null> => {
      if (!painter) return null;
      // A little room below, so the last band's whole pixels stay inside the picture.
      const region: BandRegion = { left: columns.left, top, width: columns.width, height: wholePixels(bottom - top + 2, scale) };
      try {
        return await unlessAborted(painter.picture(shown, PDF_PAGE_CSS_WIDTH, region, scale), signal);
      } catch (error) {
        if (signal?.aborted) throw error;
        painter = null;
        return null;
      }
    };
    // Bands' images are encoded in the background while the next band is
    // drawn, and placed in page order.
    const pending: BandJob[] = [];
    for (const group of pictureGroups(bands, undefined, scale)) {
      throwIfAborted(signal);
      const groupTop = group[0][0].top;
      const groupBottom = bandEnd(group[group.length - 1]);
      performance.mark('velsor:pdf-picture');
      copy = bandCopy(blocks, groupTop, groupBottom, themeId, dark);
      const shown = copy;
      await picturesSettled(shown, signal);
      const picture = await pictureOf(shown, groupTop, groupBottom);
      performance.mark('velsor:pdf-picture-made');
      for (const bandSlices of group) {
        throwIfAborted(signal);
        performance.mark('velsor:pdf-band');
        const top = bandSlices[0].top;
        const height = wholePixels(bandEnd(bandSlices) - top, scale);
        const image = await drawBand(shown, painter ? picture : null, top, height);
        throwIfAborted(signal);
        if (image.canvas.width === 0 || image.rows === 0) throw new Error('empty canvas');
        if (!inked) inked = hasInk(image, rgb);
        // One image per band, stored once and shown on each of its pages with the
        // page's slice moved into view; the page box clips the rest.
        const encoded = encoder.encode(image);
        encoded.catch(() => {});
        if (image.lent) canvases.takeBackAfter(image.canvas, encoded);
        performance.mark('velsor:pdf-band-handed');
        pending.push({ top, slices: bandSlices, heightMm: height * MM_PER_PX, encoded });
        while (pending.length > IMAGES_IN_FLIGHT) await placeBand(pending.shift()!);
        performance.mark('velsor:pdf-band-placed');
      }
      copy.remove();
      copy = null;
    }
    while (pending.length > 0) await placeBand(pending.shift()!);
    if (!inked) throw new Error('the rendering came out blank');
    performance.mark('velsor:pdf-drawn');
    const bytes = new Uint8Array(pdf.output('arraybuffer'));
    performance.mark('velsor:pdf-built');
    return bytes;
  } finally {
    encoder.close();
    container.remove();
    copy?.remove();
  }
}
