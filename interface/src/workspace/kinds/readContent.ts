// Reading a file into a DocumentContent: by path through the native file
// commands, or from a file dropped onto the window. A record is built
// completely before it is handed back, so a failure never leaves half a record.
import { readFile, readFileBinary, readFileStreaming } from '../../shell/commands';
import { convertFileSrc } from '../../shell/platform';
import { baseName, fileKind, highlightLanguage } from './fileKinds';
import { textContentFor, type CellValue, type DocumentContent, type SheetData } from './documentContent';

/** An "unknown" file that could not be read as text: the open flow shows "Unsupported file format". */
export class UnsupportedFileError extends Error {
  constructor(readonly reason: unknown) {
    super(typeof reason === 'string' ? reason : 'Unsupported file format');
    this.name = 'UnsupportedFileError';
  }
}

/** DOCX bytes to (unsanitised) HTML; mammoth is loaded on first use. */
export async function convertDocx(bytes: Uint8Array): Promise<string> {
  const mammoth = await import('mammoth');
  const copy = bytes.slice().buffer;
  const result = await mammoth.convertToHtml({ arrayBuffer: copy });
  return result.value;
}

/** A date without a format of its own, as ISO 8601 (its time only when it has one). */
function isoDate(value: unknown): string {
  if (!(value instanceof Date) || Number.isNaN(value.getTime())) return String(value ?? '');
  // SheetJS keeps a date's wall-clock time in UTC fields.
  const [day, time] = value.toISOString().replace(/\.000Z$|Z$/, '').split('T');
  return time === '00:00:00' ? day : `${day} ${time}`;
}

/**
 * Workbook bytes to sheets in workbook order; SheetJS is loaded on first use.
 * Each sheet starts where its range does, and a date shows as its cell's
 * format writes it, as the spreadsheet program shows it.
 */
export async function readWorkbook(bytes: Uint8Array): Promise<SheetData[]> {
  const XLSX = await import('@e965/xlsx');
  const workbook = XLSX.read(bytes, { type: 'array', cellDates: true });
  return workbook.SheetNames.map((name) => {
    const sheet = workbook.Sheets[name];
    const start = sheet['!ref'] ? XLSX.utils.decode_range(sheet['!ref']).s : { r: 0, c: 0 };
    const rows = XLSX.utils.sheet_to_json<unknown[]>(sheet, { header: 1, defval: '' }).map((row, r) =>
      row.map((value, c): CellValue => {
        const cell = sheet[XLSX.utils.encode_cell({ r: start.r + r, c: start.c + c })] as { t?: string; w?: string; v?: unknown } | undefined;
        if (cell?.t === 'd') return cell.w ?? isoDate(cell.v);
        return value as CellValue;
      }),
    );
    return { name, rows, firstRow: start.r, firstColumn: start.c };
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
