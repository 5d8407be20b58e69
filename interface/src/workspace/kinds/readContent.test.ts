import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Document, ImageRun, Packer, Paragraph, TextRun } from 'docx';
import * as XLSX from '@e965/xlsx';

vi.mock('../../shell/commands', () => ({ readFile: vi.fn(), readFileBinary: vi.fn() }));
// Under Node, mammoth resolves to its file-system build, which takes a buffer
// instead of the browser build's array buffer.
vi.mock('mammoth', async () => {
  const actual = await vi.importActual<typeof import('mammoth')>('mammoth');
  return {
    ...actual,
    convertToHtml: (input: { arrayBuffer: ArrayBuffer }, options?: Parameters<typeof actual.convertToHtml>[1]) =>
      actual.convertToHtml({ buffer: Buffer.from(input.arrayBuffer) }, options),
  };
});
vi.mock('../../shell/platform', () => ({ convertFileSrc: (path: string) => `/asset/${encodeURIComponent(path)}` }));

import { readFile, readFileBinary } from '../../shell/commands';
import { convertDocx, readContentByPath, readDroppedFile, UnsupportedFileError } from './readContent';
import { declaredPictureSize } from './pictureSize';
import { revokeContentUrl } from './documentContent';

const readFileMock = vi.mocked(readFile);
const readBinaryMock = vi.mocked(readFileBinary);

async function docxBytes(text: string): Promise<Uint8Array> {
  const doc = new Document({ sections: [{ children: [new Paragraph({ children: [new TextRun({ text, bold: true })] })] }] });
  return new Uint8Array(await Packer.toArrayBuffer(doc));
}

function workbookBytes(bookType: 'xlsx' | 'xls'): Uint8Array<ArrayBuffer> {
  const book = XLSX.utils.book_new();
  const first = XLSX.utils.aoa_to_sheet([
    ['name', 'qty'],
    ['pear', 3],
  ]);
  // a gap in the middle of the second row
  first['C2'] = { t: 's', v: 'ripe' };
  first['!ref'] = 'A1:C2';
  XLSX.utils.book_append_sheet(book, first, 'Fruit');
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([]), 'Empty');
  return new Uint8Array(XLSX.write(book, { type: 'array', bookType }) as ArrayBuffer);
}

beforeEach(() => {
  readFileMock.mockReset();
  readBinaryMock.mockReset();
});

describe('reading by path', () => {
  it('reads text kinds with read_file and wraps them by kind', async () => {
    readFileMock.mockResolvedValue('body');
    expect(await readContentByPath('/w/README.MD')).toEqual({ type: 'markdown', text: 'body' });
    expect(await readContentByPath('C:\\w\\App.vue')).toEqual({ type: 'code', text: 'body', language: 'html' });
    expect(await readContentByPath('/w/.env')).toEqual({ type: 'code', text: 'body', language: 'plaintext' });
    expect(await readContentByPath('/w/a.csv')).toEqual({ type: 'text', text: 'body' });
    expect(await readContentByPath('/w/Makefile')).toEqual({ type: 'text', text: 'body' });
    expect(readFileMock).toHaveBeenLastCalledWith('/w/Makefile');
    expect(readBinaryMock).not.toHaveBeenCalled();
  });

  it('reads no bytes for a picture', async () => {
    expect(await readContentByPath('/w/a b.png')).toEqual({ type: 'image', src: '/asset/%2Fw%2Fa%20b.png' });
    expect(readFileMock).not.toHaveBeenCalled();
    expect(readBinaryMock).not.toHaveBeenCalled();
  });

  it('keeps a PDF as bytes with an empty src', async () => {
    readBinaryMock.mockResolvedValue([37, 80, 68, 70]);
    const content = await readContentByPath('/w/paper.pdf');
    expect(content).toEqual({ type: 'pdf', src: '', data: new Uint8Array([37, 80, 68, 70]) });
  });

  it('converts a DOCX to HTML', async () => {
    readBinaryMock.mockResolvedValue(Array.from(await docxBytes('Hello Word')));
    const content = await readContentByPath('/w/letter.docx');
    expect(content.type).toBe('docx');
    expect(content.type === 'docx' && content.html).toContain('<strong>Hello Word</strong>');
  });

  it('reads every sheet of a workbook in order, as its cells show, with empty sheets empty', async () => {
    readBinaryMock.mockResolvedValue(Array.from(workbookBytes('xlsx')));
    expect(await readContentByPath('/w/book.xlsx')).toEqual({
      type: 'xlsx',
      sheets: [
        { name: 'Fruit', rows: [['name', 'qty'], ['pear', '3', 'ripe']], firstRow: 0, firstColumn: 0, rowCount: 2, columnCount: 3 },
        { name: 'Empty', rows: [], firstRow: 0, firstColumn: 0, rowCount: 0, columnCount: 0 },
      ],
    });
  });

  it('reads a legacy .xls by the same path', async () => {
    readBinaryMock.mockResolvedValue(Array.from(workbookBytes('xls')));
    const content = await readContentByPath('/w/old.xls');
    expect(content.type === 'xlsx' && content.sheets[0]).toEqual({ name: 'Fruit', rows: [['name', 'qty'], ['pear', '3', 'ripe']], firstRow: 0, firstColumn: 0, rowCount: 2, columnCount: 3 });
  });

  it('rejects with the command text when a read fails, and never produces a partial record', async () => {
    readFileMock.mockRejectedValue('Permission denied');
    await expect(readContentByPath('/w/a.md')).rejects.toBe('Permission denied');
    // a zip signature followed by nothing a library can read
    readBinaryMock.mockResolvedValue([0x50, 0x4b, 0x03, 0x04, 1, 2, 3, 4, 5, 6]);
    await expect(readContentByPath('/w/broken.docx')).rejects.toBeTruthy();
    await expect(readContentByPath('/w/broken.xlsx')).rejects.toBeTruthy();
  });

  it('marks an unknown file that cannot be read as text as unsupported', async () => {
    readFileMock.mockRejectedValue('File is not valid text');
    const failure = await readContentByPath('/w/blob.bin').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(UnsupportedFileError);
    expect((failure as UnsupportedFileError).reason).toBe('File is not valid text');
  });
});

describe('reading a dropped file', () => {
  it('decodes text kinds by their kind', async () => {
    expect(await readDroppedFile(new File(['# hi'], 'n.md'))).toEqual({ type: 'markdown', text: '# hi' });
    expect(await readDroppedFile(new File(['x=1'], 'a.py'))).toEqual({ type: 'code', text: 'x=1', language: 'python' });
    expect(await readDroppedFile(new File(['raw'], 'data.bin'))).toEqual({ type: 'text', text: 'raw' });
  });

  it('reads documents from their bytes', async () => {
    const bytes = workbookBytes('xlsx');
    const content = await readDroppedFile(new File([bytes], 'b.xlsx'));
    expect(content.type === 'xlsx' && content.sheets.map((s) => s.name)).toEqual(['Fruit', 'Empty']);
    const pdf = await readDroppedFile(new File([new Uint8Array([1, 2])], 'p.PDF'));
    expect(pdf).toEqual({ type: 'pdf', src: '', data: new Uint8Array([1, 2]) });
  });

  it('shows a picture through an object URL that is released when the record is replaced', async () => {
    const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:one');
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    const image = await readDroppedFile(new File([new Uint8Array([1])], 'a.png'));
    expect(image).toEqual({ type: 'image', src: 'blob:one' });
    expect(created).toHaveBeenCalledTimes(1);
    revokeContentUrl(image);
    revokeContentUrl({ type: 'image', src: '/asset/x.png' });
    revokeContentUrl({ type: 'markdown', text: '' });
    expect(revoked.mock.calls).toEqual([['blob:one']]);
    created.mockRestore();
    revoked.mockRestore();
  });
});

describe('pictures inside a Word document', () => {
  const png = (width: number, height: number) => {
    const bytes = new Uint8Array(33);
    bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
    new DataView(bytes.buffer).setUint32(16, width);
    new DataView(bytes.buffer).setUint32(20, height);
    return bytes;
  };
  const u16 = (v: number) => [v >> 8, v & 255];

  it.each([
    ['PNG', png(20000, 20000), { width: 20000, height: 20000 }],
    ['JPEG after an APP segment', new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc2, 0, 17, 8, ...u16(3000), ...u16(4000), 3]), { width: 4000, height: 3000 }],
    ['GIF', new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x20, 0x4e, 0x20, 0x4e, 0, 0, 0]), { width: 20000, height: 20000 }],
    ['WebP (extended)', new Uint8Array([...'RIFF\0\0\0\0WEBPVP8X'].map((c) => c.charCodeAt(0)).concat([10, 0, 0, 0, 0, 0, 0, 0, 0x7f, 0x3e, 0, 0x7f, 0x3e, 0])), { width: 16000, height: 16000 }],
    ['text', new TextEncoder().encode('BMW notes, 20000 by 20000'), null],
    ['a header cut short', png(1, 1).slice(0, 18), null],
  ])('reads the size a %s declares', (_, bytes, size) => {
    expect(declaredPictureSize(bytes)).toEqual(size);
  });

  it('shows a bomb as its stand-in and an ordinary picture as before', async () => {
    const picture = (data: Uint8Array, name: string) =>
      new ImageRun({ type: 'png', data, transformation: { width: 40, height: 40 }, altText: { name, description: name, title: name } });
    const ordinary = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
    const doc = new Document({ sections: [{ children: [new Paragraph({ children: [picture(png(20000, 20000), 'The plan'), new TextRun(' and '), picture(ordinary, 'dot')] })] }] });
    const html = await convertDocx(new Uint8Array(await Packer.toArrayBuffer(doc)));
    const page = document.createElement('div');
    page.innerHTML = html;
    expect([...page.querySelectorAll('.md-image-refused')].map((stand) => [stand.textContent, stand.getAttribute('title')])).toEqual([
      ['The plan', 'Picture too large to show (20000 × 20000 pixels)'],
    ]);
    expect([...page.querySelectorAll('img')].map((image) => [image.alt, image.src.slice(0, 22)])).toEqual([['dot', 'data:image/png;base64,']]);
  });
});
