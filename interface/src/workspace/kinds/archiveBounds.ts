// How far a Word or spreadsheet file may expand before a reader takes it in.
// Both are zip archives of XML: a file of a few hundred kilobytes can hold
// gigabytes of text, and the reading libraries inflate and parse all of it in
// the window's memory. So the archive is walked first as the readers will
// walk it (by its central directory, so entries that share their data each
// count), and each entry is inflated here with a count, stopping at the
// bound; its XML is measured for depth on the way, since the document
// converter descends recursively.
import { Inflate } from 'fflate';

/** The most an archive may unpack to: far past any real document's text, far below what the window can hold. */
export const UNPACKED_LIMIT_BYTES = 64 * 1024 * 1024;
/** The deepest nesting of elements taken; real documents stay below a few dozen levels. */
export const NESTING_LIMIT = 256;

/** A file the viewers will not take in, with the reason the user is told (a key of the interface's strings). */
export class FileRefusedError extends Error {
  constructor(
    readonly key: 'toast.fileTooLarge' | 'toast.unpacksTooLarge' | 'toast.nestedTooDeep' | 'toast.damagedFile',
    readonly values: Record<string, string | number> = {},
  ) {
    super(key);
    this.name = 'FileRefusedError';
  }
}

const EOCD = 0x06054b50;
const EOCD64_LOCATOR = 0x07064b50;
const EOCD64 = 0x06064b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;

interface Entry {
  name: string;
  method: number;
  compressed: number;
  size: number;
  offset: number;
}

function damaged(): never {
  throw new FileRefusedError('toast.damagedFile');
}

function readEntries(bytes: Uint8Array): Entry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => (at + 2 <= bytes.length ? view.getUint16(at, true) : damaged());
  const u32 = (at: number) => (at + 4 <= bytes.length ? view.getUint32(at, true) : damaged());
  const u64 = (at: number) => u32(at) + u32(at + 4) * 2 ** 32;
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at--) {
    if (view.getUint32(at, true) === EOCD) {
      end = at;
      break;
    }
  }
  if (end < 0) damaged();
  let count = u16(end + 10);
  let directorySize = u32(end + 12);
  let directory = u32(end + 16);
  let recordEnd = end;
  if ((count === 0xffff || directory === 0xffffffff) && end >= 20 && u32(end - 20) === EOCD64_LOCATOR) {
    const record = u64(end - 12);
    if (u32(record) !== EOCD64) damaged();
    count = u64(record + 32);
    directorySize = u64(record + 40);
    directory = u64(record + 48);
    recordEnd = end - 20;
  }
  // Bytes before the archive (a self-extractor's stub) move every offset alike, as the readers allow.
  const shift = recordEnd - directorySize - directory;
  const entries: Entry[] = [];
  let at = directory + shift;
  for (let i = 0; i < count; i++) {
    if (u32(at) !== CENTRAL) damaged();
    const nameLength = u16(at + 28);
    const extraLength = u16(at + 30);
    const entry: Entry = {
      name: new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength)),
      method: u16(at + 10),
      compressed: u32(at + 20),
      size: u32(at + 24),
      offset: u32(at + 42),
    };
    // Sizes past 4 GiB stand in the zip64 field, in this order, for each one marked.
    let extra = at + 46 + nameLength;
    const extraEnd = extra + extraLength;
    while (extra + 4 <= extraEnd) {
      const id = u16(extra);
      const length = u16(extra + 2);
      if (id === 0x0001) {
        let field = extra + 4;
        for (const key of ['size', 'compressed', 'offset'] as const) {
          if (entry[key] !== 0xffffffff) continue;
          entry[key] = u64(field);
          field += 8;
        }
      }
      extra += 4 + length;
    }
    entry.offset += shift;
    entries.push(entry);
    at = extraEnd + u16(at + 32);
  }
  return entries;
}

/** Counts the nesting of elements in XML arriving in chunks. */
class DepthMeter {
  private depth = 0;
  deepest = 0;
  // 0 text, 1 after "<", 2 inside a start tag, 3 inside an end tag, 4 inside markup to skip ("<!", "<?").
  private state = 0;
  private quote = 0;
  private previous = 0;
  private tail = '';
  private opening = '';

  feed(chunk: Uint8Array): void {
    for (let i = 0; i < chunk.length; i++) {
      const byte = chunk[i];
      switch (this.state) {
        case 0:
          if (byte === 0x3c) this.state = 1;
          break;
        case 1:
          if (byte === 0x2f) this.state = 3;
          else if (byte === 0x21 || byte === 0x3f) {
            this.state = 4;
            this.tail = '';
            this.opening = '';
          } else {
            this.state = 2;
            this.depth++;
            if (this.depth > this.deepest) this.deepest = this.depth;
          }
          break;
        case 2:
          if (this.quote !== 0) {
            if (byte === this.quote) this.quote = 0;
          } else if (byte === 0x22 || byte === 0x27) this.quote = byte;
          else if (byte === 0x3e) {
            if (this.previous === 0x2f) this.depth--;
            this.state = 0;
          }
          break;
        case 3:
          if (byte === 0x3e) {
            this.depth = Math.max(0, this.depth - 1);
            this.state = 0;
          }
          break;
        case 4:
          // A comment ends at "-->", CDATA at "]]>", a declaration or instruction at ">".
          if (this.opening.length < 7) this.opening += String.fromCharCode(byte);
          this.tail = (this.tail + String.fromCharCode(byte)).slice(-3);
          if (byte === 0x3e) {
            const long = this.opening.startsWith('--') ? '-->' : this.opening.startsWith('[CDATA[') ? ']]>' : '';
            if (long === '' || this.tail === long) this.state = 0;
          }
          break;
      }
      this.previous = byte;
    }
  }
}

/**
 * Refuses an archive whose entries unpack to more than `limit` bytes in all
 * (by their declared sizes, and by the bytes inflating really gives), or
 * whose XML nests deeper than `depth`.
 */
export function checkArchive(bytes: Uint8Array, limit = UNPACKED_LIMIT_BYTES, depth = NESTING_LIMIT): void {
  const entries = readEntries(bytes);
  const tooLarge = () => new FileRefusedError('toast.unpacksTooLarge', { size: Math.round(limit / (1024 * 1024)) });
  if (entries.reduce((sum, entry) => sum + entry.size, 0) > limit) throw tooLarge();
  let total = 0;
  for (const entry of entries) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (entry.offset + 30 > bytes.length || view.getUint32(entry.offset, true) !== LOCAL) damaged();
    const start = entry.offset + 30 + view.getUint16(entry.offset + 26, true) + view.getUint16(entry.offset + 28, true);
    const data = bytes.subarray(start, Math.min(bytes.length, start + entry.compressed));
    const meter = /\.(xml|rels)$/i.test(entry.name) ? new DepthMeter() : null;
    const take = (chunk: Uint8Array) => {
      total += chunk.length;
      if (total > limit) throw tooLarge();
      meter?.feed(chunk);
      if (meter && meter.deepest > depth) throw new FileRefusedError('toast.nestedTooDeep', { count: depth });
    };
    if (entry.method === 0) take(data);
    else if (entry.method === 8) {
      const inflate = new Inflate(take);
      // In slices, so that a bomb is stopped after at most one slice's output past the bound.
      const slice = 4 * 1024;
      try {
        for (let at = 0; at < data.length; at += slice) inflate.push(data.subarray(at, at + slice), at + slice >= data.length);
      } catch (error) {
        if (error instanceof FileRefusedError) throw error;
        damaged();
      }
    }
  }
}
