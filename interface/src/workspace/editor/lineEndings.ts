// Line endings as the file has them. The editor holds every line break as
// "\n" (it reads "\r\n" and a lone "\r" as breaks too), so its text goes back
// into the file's endings before the document compares it with the file or
// writes it: a break the user did not touch keeps its bytes, a new one takes
// the ending most of the file's breaks have. A file of one ending needs no
// more than that; a mixed one is mapped break by break.

/** Ending kinds, as indices into ENDINGS. */
const LF = 0;
const CRLF = 1;
const CR = 2;
const ENDINGS = ['\n', '\r\n', '\r'];

/**
 * Lines a mixed file's changed region may differ by and still be aligned line
 * by line; beyond it the region's new breaks take the dominant ending. Keeps
 * a report's cost near linear in the region.
 */
const MAX_ALIGN_DIFFERENCE = 256;

/** The text with every line ending as "\n", as the editor holds it. */
export function editorText(text: string): string {
  return text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text;
}

/** Block sizes texts are compared in: slices compare natively, far faster than char by char. */
const COMPARE_BLOCKS = [4096, 256, 16, 1];

/** Length of the common start and the common end of two texts (the end never overlaps the start). */
export function commonEnds(a: string, b: string): { prefix: number; suffix: number } {
  const limit = Math.min(a.length, b.length);
  let prefix = 0;
  for (const size of COMPARE_BLOCKS) {
    while (prefix + size <= limit && a.slice(prefix, prefix + size) === b.slice(prefix, prefix + size)) prefix += size;
  }
  let suffix = 0;
  const room = limit - prefix;
  for (const size of COMPARE_BLOCKS) {
    while (suffix + size <= room && a.slice(a.length - suffix - size, a.length - suffix) === b.slice(b.length - suffix - size, b.length - suffix)) {
      suffix += size;
    }
  }
  return { prefix, suffix };
}

/** A file's breaks: where each is in the editor's text and which ending it has. */
interface FileBreaks {
  file: string;
  /** The file as the editor holds it. */
  text: string;
  /** Offset of each break's "\n" in `text`. */
  at: number[];
  kind: number[];
  /** How many "\r\n" breaks come before break i (one entry more than breaks). */
  crlfBefore: number[];
  dominant: number;
  uniform: boolean;
}

function scanBreaks(file: string): FileBreaks {
  const at: number[] = [];
  const kind: number[] = [];
  const crlfBefore: number[] = [0];
  const counts = [0, 0, 0];
  let crlf = 0;
  let nextLf = file.indexOf('\n');
  let nextCr = file.indexOf('\r');
  while (nextLf >= 0 || nextCr >= 0) {
    const crFirst = nextCr >= 0 && (nextLf < 0 || nextCr < nextLf);
    const position = crFirst ? nextCr : nextLf;
    const ending = !crFirst ? LF : nextLf === nextCr + 1 ? CRLF : CR;
    at.push(position - crlf);
    kind.push(ending);
    counts[ending]++;
    if (ending === CRLF) crlf++;
    crlfBefore.push(crlf);
    const after = position + ENDINGS[ending].length;
    if (nextLf >= 0 && nextLf < after) nextLf = file.indexOf('\n', after);
    if (nextCr >= 0 && nextCr < after) nextCr = file.indexOf('\r', after);
  }
  // A tie goes to the first break's ending.
  let dominant = kind.length > 0 ? kind[0] : LF;
  for (const ending of [LF, CRLF, CR]) if (counts[ending] > counts[dominant]) dominant = ending;
  const uniform = counts[dominant] === kind.length;
  return { file, text: editorText(file), at, kind, crlfBefore, dominant, uniform };
}

// Every report of an edit maps against the same saved text: read it once.
let lastScan: FileBreaks | null = null;

function breaksOf(file: string): FileBreaks {
  if (lastScan?.file !== file) lastScan = scanBreaks(file);
  return lastScan;
}

/** Index of the first break at or after `offset` of the editor's text. */
function firstBreakFrom(breaks: FileBreaks, offset: number): number {
  let low = 0;
  let high = breaks.at.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (breaks.at[middle] < offset) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Offset in the file of `offset` in the editor's text, `index` being the first break at or after it. */
function fileOffset(breaks: FileBreaks, offset: number, index: number): number {
  return offset + breaks.crlfBefore[index];
}

/** Lines `length` long that are equal in both texts, from line `old` and line `new`. */
interface EqualRun {
  old: number;
  new: number;
  length: number;
}

/**
 * The runs of equal lines of `a` and `b` in order (a longest common
 * subsequence, by Myers' method), or null when they differ by more than
 * `limit` lines.
 */
function equalRuns(a: string[], b: string[], limit: number): EqualRun[] | null {
  const n = a.length;
  const m = b.length;
  const max = Math.min(n + m, limit);
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  const trace: Int32Array[] = [];
  for (let d = 0; d <= max; d++) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) return backtrack(trace, offset, n, m);
    }
  }
  return null;
}

function backtrack(trace: Int32Array[], offset: number, n: number, m: number): EqualRun[] {
  const runs: EqualRun[] = [];
  let x = n;
  let y = m;
  for (let d = trace.length - 1; d >= 0; d--) {
    const v = trace[d];
    const k = x - y;
    const previousK = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? k + 1 : k - 1;
    // The snake of this round ran from where the previous round's move ended.
    const startX = d === 0 ? 0 : v[offset + previousK];
    const startY = startX - previousK;
    const moveX = d === 0 ? 0 : previousK === k + 1 ? startX : startX + 1;
    const length = x - Math.max(moveX, 0);
    if (length > 0) runs.push({ old: x - length, new: y - length, length });
    x = startX;
    y = startY;
  }
  return runs.reverse();
}

/**
 * The old ending for each new break of a changed region, or the dominant one.
 * Equal lines keep their break; so does each line of a run of changed lines
 * that kept its length in lines (a line edited in place).
 */
function regionEndings(oldLines: string[], newLines: string[], oldKinds: number[], dominant: number): number[] {
  const oldBreaks = oldLines.length - 1;
  const newBreaks = newLines.length - 1;
  const kinds = new Array<number>(newBreaks).fill(dominant);
  const keep = (oldLine: number, newLine: number, count: number) => {
    for (let i = 0; i < count; i++) if (oldLine + i < oldBreaks && newLine + i < newBreaks) kinds[newLine + i] = oldKinds[oldLine + i];
  };
  if (oldBreaks === newBreaks) {
    keep(0, 0, newBreaks);
    return kinds;
  }
  // Only typed or pasted breaks, or only removed ones: nothing to pair.
  if (oldBreaks === 0 || newBreaks === 0) return kinds;
  const runs = equalRuns(oldLines, newLines, MAX_ALIGN_DIFFERENCE);
  if (!runs) return kinds;
  let oldLine = 0;
  let newLine = 0;
  for (const run of [...runs, { old: oldLines.length, new: newLines.length, length: 0 }]) {
    if (run.old - oldLine === run.new - newLine) keep(oldLine, newLine, run.old - oldLine);
    keep(run.old, run.new, run.length);
    oldLine = run.old + run.length;
    newLine = run.new + run.length;
  }
  return kinds;
}

/**
 * `before` followed by `after`. A lone "\r" ending `before` and a "\n"
 * starting `after` would read back as one "\r\n" where the editor holds two
 * breaks (an emptied line between a CR break and an LF one): that CR break is
 * written "\r\n" instead, which changes no other break, before or after it.
 */
function joinBreaks(before: string, after: string): string {
  return before.endsWith('\r') && after.startsWith('\n') ? before + '\n' + after : before + after;
}

/** The region of the editor's text between the untouched start and end, in the file's endings. */
function regionInFile(breaks: FileBreaks, oldRegion: string, newRegion: string, first: number, last: number): string {
  // A file of one ending gives every break that ending, whatever the lines.
  if (breaks.uniform) return newRegion.replace(/\n/g, ENDINGS[breaks.dominant]);
  const newLines = newRegion.split('\n');
  const kinds = regionEndings(oldRegion.split('\n'), newLines, breaks.kind.slice(first, last), breaks.dominant);
  let region = newLines[0];
  for (let line = 1; line < newLines.length; line++) region = joinBreaks(region, ENDINGS[kinds[line - 1]]) + newLines[line];
  return region;
}

/**
 * The editor's text `edited` with the line endings of `file`, the text the
 * document's file holds: untouched breaks keep their ending, new ones take the
 * file's dominant ending, and a text equal to the file's gives the file's
 * text itself.
 */
export function restoreLineEndings(file: string, edited: string): string {
  const lines = editorText(edited);
  if (!file.includes('\r')) return lines;
  const breaks = breaksOf(file);
  const old = breaks.text;
  if (lines === old) return file;
  const { prefix, suffix } = commonEnds(old, lines);
  // The changed region runs from the start of the line the change starts on
  // to where the common end begins; the breaks around it are untouched.
  const first = firstBreakFrom(breaks, prefix);
  const start = first === 0 ? 0 : breaks.at[first - 1] + 1;
  const oldEnd = old.length - suffix;
  const last = firstBreakFrom(breaks, oldEnd);
  const region = regionInFile(breaks, old.slice(start, oldEnd), lines.slice(start, lines.length - suffix), first, last);
  return joinBreaks(joinBreaks(file.slice(0, fileOffset(breaks, start, first)), region), file.slice(fileOffset(breaks, oldEnd, last)));
}
