// Reading a file into a DocumentContent: by path through the native file
// commands, or from a file dropped onto the window. A record is built
// completely before it is handed back, so a failure never leaves half a record.
import { readFile, readFileBinary, readFileStreaming } from '../../shell/commands';
import { convertFileSrc } from '../../shell/platform';
import { baseName, fileKind, highlightLanguage } from './fileKinds';
import { textContentFor, type CellValue, type DocumentContent, type SheetData } from './documentContent';
import { checkArchive } from './archiveBounds';
import { formatColour } from './formatColour';
import { refusedPictureStandIn } from '../../shell/pictureDoor';
import { pictureOverBound } from './pictureSize';

/** An "unknown" file that could not be read as text: the open flow shows "Unsupported file format". */
export class UnsupportedFileError extends Error {
  constructor(readonly reason: unknown) {
    super(typeof reason === 'string' ? reason : 'Unsupported file format');
    this.name = 'UnsupportedFileError';
  }
}

const REFUSED_PICTURE = 'data-velsor-refused';

/**
 * DOCX bytes to (unsanitised) HTML; mammoth is loaded on first use. Its
 * pictures go in as data addresses, except one declaring more pixels than
 * the file door lets through, which shows its stand-in as a document's does.
 */
export async function convertDocx(bytes: Uint8Array): Promise<string> {
  checkArchive(bytes);
  const mammoth = await import('mammoth');
  const copy = bytes.slice().buffer;
  const convertImage = mammoth.images.imgElement(async (image) => {
    const data = new Uint8Array(await image.readAsArrayBuffer());
    const refused = pictureOverBound(data);
    if (refused) return { src: '', [REFUSED_PICTURE]: `${refused.width}x${refused.height}` };
    return { src: `data:${image.contentType};base64,${await image.readAsBase64String()}` };
  });
  const result = await mammoth.convertToHtml({ arrayBuffer: copy }, { convertImage });
  if (!result.value.includes(REFUSED_PICTURE)) return result.value;
  const template = document.createElement('template');
  template.innerHTML = result.value;
  for (const image of Array.from(template.content.querySelectorAll(`img[${REFUSED_PICTURE}]`))) {
    const [width, height] = (image.getAttribute(REFUSED_PICTURE) ?? '').split('x').map(Number);
    image.replaceWith(refusedPictureStandIn(image, { width, height }));
  }
  return template.innerHTML;
}

/** A date without a format of its own, as ISO 8601 (its time only when it has one). */
function isoDate(value: unknown): string {
  if (!(value instanceof Date) || Number.isNaN(value.getTime())) return String(value ?? '');
  // SheetJS keeps a date's wall-clock time in UTC fields.
  const [day, time] = value.toISOString().replace(/\.000Z$|Z$/, '').split('T');
  return time === '00:00:00' ? day : `${day} ${time}`;
}

interface SheetCell {
  t?: string;
  v?: unknown;
  w?: string;
  z?: string | number;
  f?: string;
}

/**
 * A cell's text as the sheet shows it, by the reading library's own number
 * formats (percent, currency, fractions, "General"); an error as its code; a
 * formula stored without its value as the formula.
 */
function shownText(cell: SheetCell, format: (cell: SheetCell) => string): CellValue {
  const empty = cell.v === undefined || cell.v === '' || cell.t === 'z';
  if (cell.f !== undefined && empty) return `=${cell.f}`;
  if (cell.t === 'z') return '';
  // A date stored as a date (t="d") with no format of its own: its "General" text would be its serial number.
  if (cell.t === 'd' && (cell.z === undefined || cell.z === 'General')) return isoDate(cell.v);
  if (cell.w !== undefined && cell.w !== '') return cell.w;
  return format(cell);
}

/**
 * Workbook bytes to sheets in workbook order; SheetJS is loaded on first use.
 * Each sheet starts where its range does and ends at its last cell: a range
 * the file declares far past its cells (A1:A1000000000) would otherwise be
 * a billion empty rows.
 */
export async function readWorkbook(bytes: Uint8Array): Promise<SheetData[]> {
  // A legacy .xls is no archive: nothing in it unpacks.
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) checkArchive(bytes);
  const XLSX = await import('@e965/xlsx');
  const workbook = XLSX.read(bytes, { type: 'array', cellDates: true, cellNF: true, dense: true, sheetStubs: true });
  const format = (cell: SheetCell) => XLSX.utils.format_cell(cell as never);
  return workbook.SheetNames.map((name) => {
    const sheet = workbook.Sheets[name] as { '!ref'?: string; '!data'?: (SheetCell[] | undefined)[] };
    const data = sheet['!data'] ?? [];
    const cells: { r: number; c: number; text: CellValue; colour?: string }[] = [];
    let top = Infinity;
    let left = Infinity;
    let bottom = -1;
    let right = -1;
    data.forEach((row, r) => {
      row?.forEach((cell, c) => {
        if (!cell) return;
        const text = shownText(cell, format);
        if (text === '' || text === null) return;
        cells.push({ r, c, text, colour: cell.f !== undefined && cell.v === undefined ? undefined : formatColour(cell.z, cell.v) });
        top = Math.min(top, r);
        left = Math.min(left, c);
        bottom = Math.max(bottom, r);
        right = Math.max(right, c);
      });
    });
    if (cells.length === 0) return { name, rows: [], firstRow: 0, firstColumn: 0, rowCount: 0, columnCount: 0 };
    const declared = sheet['!ref'] ? XLSX.utils.decode_range(sheet['!ref']).s : { r: top, c: left };
    const firstRow = Math.min(declared.r, top);
    const firstColumn = Math.min(declared.c, left);
    const rows: (CellValue[] | undefined)[] = [];
    const colours: (string[] | undefined)[] = [];
    for (const { r, c, text, colour } of cells) {
      (rows[r - firstRow] ??= [])[c - firstColumn] = text;
      if (colour) (colours[r - firstRow] ??= [])[c - firstColumn] = colour;
    }
    const sheetData: SheetData = { name, rows, firstRow, firstColumn, rowCount: bottom - firstRow + 1, columnCount: right - firstColumn + 1 };
    if (colours.length > 0) sheetData.colours = colours;
    return sheetData;
  });
}

async function binaryContent(kind: 'pdf' | 'docx' | 'xlsx', bytes: Uint8Array): Promise<DocumentContent> {
  switch (kind) {
    case 'pdf':
      return { type: 'pdf', src: '', data: bytes };
    case 'docx':
      return { type: 'docx', html: await convertDocx(bytes) };
    case 'xlsx':
      return { type: 'xlsx', sheets: await readWorkbook(bytes) };
  }
}

/** A Markdown text's start, handed over while the rest is still arriving (the reading waits for the promise returned). */
export interface MarkdownStart {
  chars: number;
  show: (start: string) => Promise<unknown> | void;
}

/**
 * Reads the file at `path` into the record for its kind (kind from the last
 * path component); a Markdown text longer than `start.chars` shows its start
 * through `start.show` first.
 */
export async function readContentByPath(path: string, start?: MarkdownStart): Promise<DocumentContent> {
  const name = baseName(path);
  const kind = fileKind(name);
  switch (kind) {
    case 'markdown':
      return textContentFor(name, start ? await readFileStreaming(path, start.chars, start.show) : await readFile(path));
    case 'text':
    case 'html':
      return textContentFor(name, await readFile(path));
    case 'code':
      return { type: 'code', text: await readFile(path), language: highlightLanguage(name) ?? 'plaintext' };
    case 'image':
      return { type: 'image', src: convertFileSrc(path) };
    case 'pdf':
    case 'docx':
    case 'xlsx':
      return binaryContent(kind, Uint8Array.from(await readFileBinary(path)));
    case 'unknown': {
      let text: string;
      try {
        text = await readFile(path);
      } catch (error) {
        throw new UnsupportedFileError(error);
      }
      return { type: 'text', text };
    }
  }
}

/**
 * Reads a dropped browser file (it has a name but no path). A picture becomes
 * a new object URL; the caller revokes the URL of the record it replaces
 * (`revokeContentUrl`).
 */
export async function readDroppedFile(file: File): Promise<DocumentContent> {
  const kind = fileKind(file.name);
  switch (kind) {
    case 'image':
      return { type: 'image', src: URL.createObjectURL(file) };
    case 'pdf':
    case 'docx':
    case 'xlsx':
      return binaryContent(kind, new Uint8Array(await file.arrayBuffer()));
    case 'unknown':
      return { type: 'text', text: await file.text() };
    default:
      return textContentFor(file.name, await file.text());
  }
}
