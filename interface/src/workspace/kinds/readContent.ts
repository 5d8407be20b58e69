// Reading a file into a DocumentContent: by path through the native file
// commands, or from a file dropped onto the window. A record is built
// completely before it is handed back, so a failure never leaves half a record.
import { readFile, readFileBinary, readFileStreaming } from '../../shell/commands';
import { convertFileSrc } from '../../shell/platform';
import { baseName, fileKind, highlightLanguage } from './fileKinds';
import { textContentFor, type DocumentContent, type SheetData } from './documentContent';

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

/** Workbook bytes to sheets in workbook order; SheetJS is loaded on first use. */
export async function readWorkbook(bytes: Uint8Array): Promise<SheetData[]> {
  const XLSX = await import('@e965/xlsx');
  const workbook = XLSX.read(bytes, { type: 'array' });
  return workbook.SheetNames.map((name) => ({
    name,
    rows: XLSX.utils.sheet_to_json<SheetData['rows'][number]>(workbook.Sheets[name], { header: 1, defval: '' }),
  }));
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
