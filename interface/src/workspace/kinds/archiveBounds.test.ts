import { describe, expect, it } from 'vitest';
import { strToU8, zipSync } from 'fflate';
import * as XLSX from '@e965/xlsx';
import { checkArchive, FileRefusedError, NESTING_LIMIT, UNPACKED_LIMIT_BYTES } from './archiveBounds';
import { convertDocx, readWorkbook } from './readContent';
import { workbookWithSheet } from './workbookFixture';

const WORD_TYPES = `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`;
const WORD_RELS = `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`;

/** A Word file whose body is `body` (paragraph XML). */
function wordFile(body: string, level = 6): Uint8Array {
  const document = `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`;
  return zipSync({ '[Content_Types].xml': strToU8(WORD_TYPES), '_rels/.rels': strToU8(WORD_RELS), 'word/document.xml': strToU8(document) }, { level: level as 6 });
}

const paragraph = (text: string) => `<w:p><w:r><w:t>${text}</w:t></w:r></w:p>`;

/** The archive with every central directory entry's uncompressed size set to `size`: a file that lies about what it holds. */
function lyingSizes(bytes: Uint8Array, size: number): Uint8Array {
  const copy = bytes.slice();
  const view = new DataView(copy.buffer);
  for (let at = 0; at + 4 <= copy.length; at++) if (view.getUint32(at, true) === 0x02014b50) view.setUint32(at + 24, size, true);
  return copy;
}

const refusal = (run: () => unknown) => {
  try {
    run();
  } catch (error) {
    return error instanceof FileRefusedError ? error.key : `not a refusal: ${String(error)}`;
  }
  return 'taken';
};

describe('what an archive may unpack to', () => {
  const MB = 1024 * 1024;
  const run = (bytes: number) => paragraph('a'.repeat(bytes));

  it.each([
    ['tiny paragraphs past the bound', () => wordFile(paragraph('x').repeat(Math.ceil((2 * MB) / 34))), 'toast.unpacksTooLarge'],
    ['one long run past the bound', () => wordFile(run(2 * MB)), 'toast.unpacksTooLarge'],
    ['entries that say they are small', () => lyingSizes(wordFile(run(2 * MB)), 100), 'toast.unpacksTooLarge'],
    ['a spreadsheet of strings past the bound', () => workbookWithSheet(`<row r="1"><c r="A1" t="inlineStr"><is><t>${'s'.repeat(2 * MB)}</t></is></c></row>`), 'toast.unpacksTooLarge'],
    ['nesting past the bound', () => wordFile(`${'<w:sdt>'.repeat(NESTING_LIMIT + 1)}${'</w:sdt>'.repeat(NESTING_LIMIT + 1)}`), 'toast.nestedTooDeep'],
    ['bytes that are no archive', () => strToU8('PK not really a zip at all'), 'toast.damagedFile'],
  ])('refuses %s, naming why', (_, make, key) => {
    expect(refusal(() => checkArchive(make(), MB))).toBe(key);
  });

  it.each([
    ['a document just under the bound', () => wordFile(run(MB - 4096))],
    ['entries stored without compression', () => wordFile(paragraph('stored words').repeat(500), 0)],
    ['nesting as deep as real documents go, with comments, CDATA and quoted ">" between', () =>
      wordFile(`${'<w:tbl><w:tr><w:tc>'.repeat(20)}<!-- a <b> c --><![CDATA[ <x> ]]><w:p w:rsid="a>b">${paragraph('deep')}</w:p>${'</w:tc></w:tr></w:tbl>'.repeat(20)}`)],
    ['self-closing elements by the hundred thousand', () => wordFile('<w:p><w:r><w:br/></w:r></w:p>'.repeat(20_000))],
    ['a workbook the library writes', () => new Uint8Array(XLSX.write({ SheetNames: ['S'], Sheets: { S: XLSX.utils.aoa_to_sheet([['a', 1], ['b', 2]]) } }, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer)],
    ['an archive after bytes of its own (a stub before it)', () => {
      const archive = wordFile(paragraph('after a stub'));
      const stubbed = new Uint8Array(archive.length + 64);
      stubbed.set(archive, 64);
      return stubbed;
    }],
  ])('takes %s', (_, make) => {
    expect(refusal(() => checkArchive(make(), MB))).toBe('taken');
  });

  it('bounds the readers by default: a Word bomb of one 70 MB run is refused before the converter sees it, and so is a spreadsheet that lies about its size', async () => {
    const bomb = wordFile(run(UNPACKED_LIMIT_BYTES + MB), 1);
    expect(bomb.length).toBeLessThan(MB);
    await expect(convertDocx(bomb)).rejects.toMatchObject({ key: 'toast.unpacksTooLarge', values: { size: 64 } });
    await expect(readWorkbook(lyingSizes(workbookWithSheet(`<row r="1"><c r="A1" t="inlineStr"><is><t>${'s'.repeat(UNPACKED_LIMIT_BYTES)}</t></is></c></row>`), 10))).rejects.toBeInstanceOf(FileRefusedError);
  });
});
