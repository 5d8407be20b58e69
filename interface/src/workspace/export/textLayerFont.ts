// A TrueType font made for the PDF's invisible text layer: one empty glyph per
// character the document uses, with a Unicode cmap. The page images carry the
// look; this font only lets viewers select, search and extract the text
// (Chinese included), which the standard PDF fonts cannot encode.

class Writer {
  private bytes: number[] = [];
  u8(v: number) { this.bytes.push(v & 0xff); }
  u16(v: number) { this.u8(v >> 8); this.u8(v); }
  i16(v: number) { this.u16(v < 0 ? v + 0x10000 : v); }
  u32(v: number) { this.u16(Math.floor(v / 0x10000) & 0xffff); this.u16(v & 0xffff); }
  tag(s: string) { for (const ch of s) this.u8(ch.charCodeAt(0)); }
  zeros(n: number) { for (let i = 0; i < n; i++) this.u8(0); }
  array(): number[] { return this.bytes; }
}

const UNITS = 1000;

/** Advance in font units: full width for CJK and full-width forms, half otherwise. */
export function advanceOf(code: number): number {
  return code >= 0x2e80 && code <= 0xffef ? UNITS : UNITS / 2;
}

/** Characters the text layer can carry: the Basic Multilingual Plane without controls. */
export function layerCodes(text: string): number[] {
  const codes = new Set<number>();
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (code >= 0x20 && code < 0xfffe && !(code >= 0xd800 && code <= 0xdfff)) codes.add(code);
  }
  return [...codes].sort((a, b) => a - b);
}

function cmapTable(codes: number[]): number[] {
  // Consecutive codes map to consecutive glyphs, so each run is one segment.
  const segments: { start: number; end: number; glyph: number }[] = [];
  codes.forEach((code, index) => {
    const last = segments[segments.length - 1];
    if (last && code === last.end + 1) last.end = code;
    else segments.push({ start: code, end: code, glyph: index + 1 });
  });
  segments.push({ start: 0xffff, end: 0xffff, glyph: 0 });
  const count = segments.length;
  const searchRange = 2 * 2 ** Math.floor(Math.log2(count));
  const w = new Writer();
  w.u16(0); // version
  w.u16(1); // one subtable
  w.u16(3); w.u16(1); w.u32(12); // Windows, Unicode BMP
  w.u16(4);
  w.u16(16 + count * 8);
  w.u16(0);
  w.u16(count * 2);
  w.u16(searchRange);
  w.u16(Math.log2(searchRange / 2));
  w.u16(count * 2 - searchRange);
  segments.forEach((s) => w.u16(s.end));
  w.u16(0);
  segments.forEach((s) => w.u16(s.start));
  segments.forEach((s) => w.u16(s.start === 0xffff ? 1 : (s.glyph - s.start + 0x10000) & 0xffff));
  segments.forEach(() => w.u16(0));
  return w.array();
}

export function buildTextLayerFont(codes: number[]): Uint8Array {
  const numGlyphs = codes.length + 1;
  const tables: Record<string, number[]> = {};

  let w = new Writer();
  w.u32(0x00010000); w.u32(0x00010000); w.u32(0); w.u32(0x5f0f3cf5);
  w.u16(0x000b); w.u16(UNITS);
  w.zeros(16); // created, modified
  w.i16(0); w.i16(-200); w.i16(UNITS); w.i16(800);
  w.u16(0); w.u16(8); w.i16(2); w.i16(0); w.i16(0);
  tables.head = w.array();

  w = new Writer();
  w.u32(0x00010000); w.i16(800); w.i16(-200); w.i16(0); w.u16(UNITS);
  w.i16(0); w.i16(0); w.i16(UNITS); w.i16(1); w.i16(0); w.i16(0);
  w.zeros(8); w.i16(0); w.u16(numGlyphs);
  tables.hhea = w.array();

  w = new Writer();
  w.u32(0x00010000); w.u16(numGlyphs); w.zeros(26);
  tables.maxp = w.array();

  w = new Writer();
  w.u16(UNITS / 2); w.i16(0);
  codes.forEach((code) => { w.u16(advanceOf(code)); w.i16(0); });
  tables.hmtx = w.array();

  w = new Writer();
  for (let i = 0; i <= numGlyphs; i++) w.u16(0); // every glyph empty
  tables.loca = w.array();
  tables.glyf = [0, 0, 0, 0];

  tables.cmap = cmapTable(codes);

  const psName = 'VelsorTextLayer';
  w = new Writer();
  w.u16(0); w.u16(1); w.u16(18);
  w.u16(1); w.u16(0); w.u16(0); w.u16(6); w.u16(psName.length); w.u16(0);
  w.tag(psName);
  tables.name = w.array();

  w = new Writer();
  w.u32(0x00030000); w.u32(0); w.i16(-100); w.i16(50); w.zeros(20);
  tables.post = w.array();

  w = new Writer();
  w.u16(3); w.i16(UNITS / 2); w.u16(400); w.u16(5); w.u16(0);
  w.zeros(20); // sub/superscript sizes and offsets
  w.i16(50); w.i16(250); w.i16(0);
  w.zeros(10); // panose
  w.zeros(16); // unicode ranges
  w.tag('VLSR');
  w.u16(0x40); w.u16(codes[0] ?? 0x20); w.u16(codes[codes.length - 1] ?? 0x20);
  w.i16(800); w.i16(-200); w.i16(0); w.u16(800); w.u16(200);
  w.zeros(8); // code page ranges
  w.i16(500); w.i16(700); w.u16(0); w.u16(32); w.u16(1);
  tables['OS/2'] = w.array();

  const tags = Object.keys(tables).sort();
  const out = new Writer();
  const count = tags.length;
  const searchRange = 16 * 2 ** Math.floor(Math.log2(count));
  out.u32(0x00010000); out.u16(count); out.u16(searchRange); out.u16(Math.log2(searchRange / 16)); out.u16(count * 16 - searchRange);
  let offset = 12 + count * 16;
  const padded = tags.map((tag) => {
    const data = tables[tag];
    const copy = data.concat(new Array((4 - (data.length % 4)) % 4).fill(0));
    return { tag, data, copy };
  });
  for (const { tag, data, copy } of padded) {
    let sum = 0;
    for (let i = 0; i < copy.length; i += 4) sum = (sum + ((copy[i] << 24) >>> 0) + (copy[i + 1] << 16) + (copy[i + 2] << 8) + copy[i + 3]) >>> 0;
    out.tag(tag); out.u32(sum); out.u32(offset); out.u32(data.length);
    offset += copy.length;
  }
  const bytes = out.array();
  for (const { copy } of padded) for (const b of copy) bytes.push(b);
  return new Uint8Array(bytes);
}

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
