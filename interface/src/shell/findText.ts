// Text as a search compares it: case folded one character at a time and every
// run of white space (a line feed of a hard-wrapped paragraph, a no-break
// space, a tab) as one space, the way a page shows it. Each folded code unit
// remembers the stretch of the original it stands for, so a match lands on
// exactly the characters it covers: lower-casing a whole string at once moves
// positions ("İ" becomes two code units) and cannot be mapped back.

/** A code unit of white space as the page draws it: as a space, or as a break. */
function isWhiteSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0x85) return false;
  return (
    code === 0x85 ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/** One character's folded form; never longer than the character, so positions stay one to one. */
function foldCharacter(character: string): string {
  // "İ" lower-cases to "i" and a combining dot; the dot would keep "istanbul" from matching.
  if (character === '\u0130') return 'i';
  // The final sigma is a form of the one sigma.
  if (character === '\u03c2') return '\u03c3';
  const lower = character.toLowerCase();
  return lower.length === character.length ? lower : character;
}

/** The folded text with, for every code unit, where its original stretch starts and ends. */
export interface FoldedText {
  text: string;
  starts: Int32Array;
  ends: Int32Array;
}

/**
 * Builds a folded text piece by piece (the text nodes of one block, say), the
 * white space run going on across pieces. Positions are counted over all
 * pieces as if they were one string.
 */
export class TextFolder {
  private parts: string[] = [];
  private starts = new Int32Array(64);
  private ends = new Int32Array(64);
  private size = 0;
  private consumed = 0;
  private inSpace = false;

  /** Adds a piece of original text. */
  append(piece: string): void {
    // A folded text is never longer than its original (see foldCharacter).
    this.reserve(this.size + piece.length + 1);
    const base = this.consumed;
    for (let i = 0; i < piece.length; ) {
      const code = piece.charCodeAt(i);
      if (isWhiteSpace(code)) {
        if (this.inSpace) this.ends[this.size - 1] = base + i + 1;
        else this.push(' ', base + i, base + i + 1);
        this.inSpace = true;
        i++;
        continue;
      }
      this.inSpace = false;
      if (code < 0x80) {
        // A run of ASCII without white space folds as a whole, one unit for one.
        let end = i + 1;
        while (end < piece.length) {
          const next = piece.charCodeAt(end);
          if (next >= 0x80 || isWhiteSpace(next)) break;
          end++;
        }
        this.parts.push(piece.slice(i, end).toLowerCase());
        for (let at = i; at < end; at++) {
          this.starts[this.size] = base + at;
          this.ends[this.size++] = base + at + 1;
        }
        i = end;
        continue;
      }
      const width = code >= 0xd800 && code <= 0xdbff && i + 1 < piece.length ? 2 : 1;
      const folded = foldCharacter(piece.slice(i, i + width));
      for (let unit = 0; unit < folded.length; unit++) this.push(folded[unit], base + i, base + i + width);
      i += width;
    }
    this.consumed += piece.length;
  }

  /** A break drawn as white space between pieces (a `<br>`): it stands for no original character. */
  appendBreak(): void {
    if (this.inSpace) return;
    this.reserve(this.size + 1);
    this.push(' ', this.consumed, this.consumed);
    this.inSpace = true;
  }

  get length(): number {
    return this.size;
  }

  finish(): FoldedText {
    return { text: this.parts.join(''), starts: this.starts.slice(0, this.size), ends: this.ends.slice(0, this.size) };
  }

  private reserve(capacity: number): void {
    if (capacity <= this.starts.length) return;
    const grown = Math.max(capacity, this.starts.length * 2);
    const starts = new Int32Array(grown);
    const ends = new Int32Array(grown);
    starts.set(this.starts.subarray(0, this.size));
    ends.set(this.ends.subarray(0, this.size));
    this.starts = starts;
    this.ends = ends;
  }

  private push(unit: string, start: number, end: number): void {
    this.parts.push(unit);
    this.starts[this.size] = start;
    this.ends[this.size++] = end;
  }
}

export function foldText(text: string): FoldedText {
  const folder = new TextFolder();
  folder.append(text);
  return folder.finish();
}

/** The query as the search compares it; a blank query is empty and finds nothing. */
export function foldQuery(query: string): string {
  return query.trim() === '' ? '' : foldText(query).text;
}

/**
 * Where `needle` (from foldQuery) occurs in the folded text, never
 * overlapping, as ranges of the original text.
 */
export function findFolded(folded: FoldedText, needle: string): { from: number; to: number }[] {
  const ranges: { from: number; to: number }[] = [];
  if (!needle) return ranges;
  for (let at = folded.text.indexOf(needle); at >= 0; at = folded.text.indexOf(needle, at + needle.length)) {
    ranges.push({ from: folded.starts[at], to: folded.ends[at + needle.length - 1] });
  }
  return ranges;
}

/** Ranges of `text` that match `query`, by the rules above. */
export function findInText(text: string, query: string): { from: number; to: number }[] {
  return findFolded(foldText(text), foldQuery(query));
}
