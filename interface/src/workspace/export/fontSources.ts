// What the exports need of the page's bundled fonts to carry them into a
// document of their own: which characters a face covers, and a font file as a
// data address.

/** A run of code points, first and last included. */
export type CodeRange = [number, number];

/** The code point ranges of a unicode-range value ("U+0-FF, U+4E??"); none when it names none. */
export function parseUnicodeRange(value: string): CodeRange[] {
  const ranges: CodeRange[] = [];
  for (const part of value.split(',')) {
    const match = /U\+([0-9a-f?]+)(?:-([0-9a-f]+))?/i.exec(part.trim());
    if (!match) continue;
    if (match[1].includes('?')) {
      ranges.push([parseInt(match[1].replace(/\?/g, '0'), 16), parseInt(match[1].replace(/\?/g, 'f'), 16)]);
    } else {
      const start = parseInt(match[1], 16);
      ranges.push([start, match[2] ? parseInt(match[2], 16) : start]);
    }
  }
  return ranges;
}

/** Whether a face of these ranges draws the character; a face without ranges draws every one. */
export function covers(ranges: readonly CodeRange[], code: number): boolean {
  return ranges.length === 0 || ranges.some(([start, end]) => code >= start && code <= end);
}

/** Whether a face of these ranges draws any of the characters. */
export function reaches(ranges: readonly CodeRange[], codes: Iterable<number>): boolean {
  for (const code of codes) if (covers(ranges, code)) return true;
  return false;
}

/** The blob as a data address, encoded by the engine rather than a character at a time. */
export function blobAsData(blob: Blob): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('a part of the page could not be read'));
    reader.readAsDataURL(blob);
  });
}

/** The file at `url` as a data address; a failed read rejects and is tried again next time. */
export function fileAsData(url: string, known: Map<string, Promise<string>>): Promise<string> {
  let address = known.get(url);
  if (!address) {
    address = fetch(url)
      .then((reply) => {
        if (!reply.ok) throw new Error(`${url}: ${reply.status}`);
        return reply.blob();
      })
      .then(blobAsData);
    address.catch(() => known.delete(url));
    known.set(url, address);
  }
  return address;
}

// The interface's font files do not change while the program runs: each is read once.
const fontFiles = new Map<string, Promise<string>>();

/** A bundled font file as a data address. */
export function fontAsData(url: string): Promise<string> {
  return fileAsData(url, fontFiles);
}
