// Where each piece of text sits on the rendered page, for the PDF's invisible
// text layer: one piece per line fragment of a text node, in CSS px relative to
// the page container.

export interface TextPiece {
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  fontSize: number;
  /**
   * The line's whole box, every run on it included: a Chinese or bold run can
   * reach above or below the first run's box, and a page must not end inside it.
   */
  extentTop: number;
  extentBottom: number;
}

// The code points of Chinese and Japanese characters and their punctuation.
const CJK_RANGES = '\\u2e80-\\u9fff\\uf900-\\ufaff\\uff00-\\uffef\\u3000-\\u303f';
/** One Chinese or Japanese character (or its punctuation). */
export const CJK_CHARACTER = new RegExp(`[${CJK_RANGES}]`, 'u');
// Such characters break lines anywhere, so each is its own token; other text
// breaks at white space.
const TOKEN = new RegExp(`[${CJK_RANGES}]|[^\\s${CJK_RANGES}]+|\\s+`, 'gu');

interface Segment {
  text: string;
  left: number;
  right: number;
  top: number;
  height: number;
}

function sameLine(a: { top: number; height: number }, b: { top: number }): boolean {
  return Math.abs(a.top - b.top) < Math.max(2, a.height / 2);
}

/** The boxes a range draws, without the empty ones some engines add at a line's end. */
function boxes(range: Range): DOMRect[] {
  return Array.from(range.getClientRects()).filter((rect) => rect.width > 0 && rect.height > 0);
}

/** The segment of text whose boxes all lie on one line. */
function lineSegment(text: string, rects: DOMRect[], origin: DOMRect): Segment {
  const left = Math.min(...rects.map((rect) => rect.left));
  const right = Math.max(...rects.map((rect) => rect.right));
  return { text, left: left - origin.left, right: right - origin.left, top: rects[0].top - origin.top, height: rects[0].height };
}

/**
 * Where a token is drawn, one segment per line it lies on. A token wraps inside
 * itself at a hyphen or a slash; then each character is placed on its own line's
 * segment, so no segment runs back from one line's end to the next one's start.
 */
function tokenSegments(node: Text, start: number, token: string, range: Range, origin: DOMRect): Segment[] {
  range.setStart(node, start);
  range.setEnd(node, start + token.length);
  const rects = boxes(range);
  if (rects.length === 0) return [];
  if (rects.every((rect) => sameLine(rects[0], rect))) return [lineSegment(token, rects, origin)];
  const segments: Segment[] = [];
  let offset = start;
  for (const character of token) {
    range.setStart(node, offset);
    range.setEnd(node, offset + character.length);
    offset += character.length;
    const rect = boxes(range)[0];
    if (!rect) continue;
    const top = rect.top - origin.top;
    const last = segments[segments.length - 1];
    if (last && sameLine(last, { top }) && rect.right - origin.left >= last.right - 0.5) {
      last.text += character;
      last.right = rect.right - origin.left;
    } else {
      segments.push({ text: character, left: rect.left - origin.left, right: rect.right - origin.left, top, height: rect.height });
    }
  }
  return segments;
}

/**
 * The one segment of a text node's `value` (its text from `from` on) drawn on
 * a single line, or null when it spans lines or draws nothing. Measuring such
 * a node word by word (tens of thousands of ranges in a long document) only
 * joined the words again and took most of the export's layout time.
 */
function oneLineSegment(node: Text, from: number, value: string, range: Range, origin: DOMRect, pre: boolean): { segment: Segment; leading: string; trailing: string } | null {
  const [leading, trailing] = [/^\s*/.exec(value)![0], /\s*$/.exec(value)![0]];
  if (leading.length === value.length) return null;
  range.setStart(node, from + leading.length);
  range.setEnd(node, from + value.length - trailing.length);
  const rects = boxes(range);
  if (rects.length === 0 || !rects.every((rect) => sameLine(rects[0], rect))) return null;
  const inner = value.slice(leading.length, value.length - trailing.length);
  return { segment: lineSegment(pre ? inner : inner.replace(/\s+/g, ' '), rects, origin), leading, trailing };
}

interface Token {
  start: number;
  end: number;
  text: string;
}

/**
 * A text node's `value` (its text from `from` on) that spans lines, as the
 * white space between its words and, for each line, one segment holding the
 * words on it (a word that wraps inside itself is placed character by character). The words of a line are measured
 * together: its length is guessed from the line before and the guess checked,
 * a few ranges a line where measuring every word took most of the export's
 * layout time. In preformatted text a line break always ends a line.
 */
function* lineRuns(node: Text, from: number, value: string, pre: boolean, range: Range, origin: DOMRect): Generator<string | Segment> {
  const tokens: Token[] = Array.from(value.matchAll(TOKEN), (match) => ({ start: from + match.index!, end: from + match.index! + match[0].length, text: match[0] }));
  const spaces = tokens.map((token) => /^\s/.test(token.text));
  // The words, and for each the end (in words) of the stretch it is in: a
  // line never runs past a hard line break.
  const words: number[] = [];
  const stretchEnds: number[] = [];
  let stretchStart = 0;
  const endStretch = () => {
    for (let i = stretchStart; i < words.length; i++) stretchEnds[i] = words.length;
    stretchStart = words.length;
  };
  tokens.forEach((token, i) => {
    if (!spaces[i]) words.push(i);
    else if (pre && token.text.includes('\n')) endStretch();
  });
  endStretch();
  let guess = 8;
  let at = 0;
  let word = 0;
  while (at < tokens.length) {
    if (spaces[at]) {
      yield tokens[at].text;
      at++;
      continue;
    }
    const first = word;
    const count = stretchEnds[first] - first;
    // The boxes of the line's words up to `last` when they lie on one line, else null.
    const oneLine = (last: number): DOMRect[] | null => {
      range.setStart(node, tokens[words[first]].start);
      range.setEnd(node, tokens[words[first + last]].end);
      const rects = boxes(range);
      return rects.length > 0 && rects.every((rect) => sameLine(rects[0], rect)) ? rects : null;
    };
    // The last word on the line: `fits` is known to, `over` known not to.
    let fits = -1;
    let fitting: DOMRect[] | null = null;
    let over = count;
    let probe = Math.min(guess, count) - 1;
    for (let step = 1; probe > fits && probe < over; ) {
      const rects = oneLine(probe);
      if (!rects) {
        over = probe;
        break;
      }
      fits = probe;
      fitting = rects;
      probe = Math.min(fits + step, count - 1);
      step *= 2;
    }
    while (over - fits > 1) {
      const middle = (fits + over) >> 1;
      const rects = oneLine(middle);
      if (rects) {
        fits = middle;
        fitting = rects;
      } else over = middle;
    }
    const token = tokens[at];
    if (fits < 0 || !fitting) {
      // The first word alone spans lines: it wraps inside itself.
      yield* tokenSegments(node, token.start, token.text, range, origin);
      at++;
      word++;
      continue;
    }
    const text = node.data.slice(token.start, tokens[words[first + fits]].end);
    yield lineSegment(pre ? text : text.replace(/\s+/g, ' '), fitting, origin);
    guess = fits + 1;
    at = words[first + fits] + 1;
    word = first + fits + 1;
  }
}

type Line = Segment & { fontSize: number; block: Element; extentTop: number; extentBottom: number };

/** The nearest ancestor that is not laid out inline: runs of one line in it read as one piece. */
function blockOf(element: Element, blocks: Map<Element, Element>): Element {
  const known = blocks.get(element);
  if (known) return known;
  let block = element;
  while (block.parentElement && getComputedStyle(block).display.startsWith('inline')) block = block.parentElement;
  blocks.set(element, block);
  return block;
}

/**
 * Whether the page shows the element's text: not inside a collapsed
 * <details> (past its summary), nor hidden by its styles. Search, copy and
 * screen readers get only the words a reader sees, where they are seen.
 */
function isShown(element: Element): boolean {
  const closed = element.closest('details:not([open])');
  if (closed && !element.closest('summary')?.parentElement?.isSameNode(closed)) return false;
  const check = (element as Element & { checkVisibility?: (options?: object) => boolean }).checkVisibility;
  return check ? check.call(element, { visibilityProperty: true, opacityProperty: false }) : true;
}

/**
 * One piece per line of a block's text, runs of other faces (bold, links)
 * included, so a viewer reads the words in order with the spaces between runs;
 * a change of size (inline code) starts a new piece at the next space.
 */
export function collectTextPieces(root: HTMLElement, origin: DOMRect): TextPiece[] {
  const pieces: TextPiece[] = [];
  const range = document.createRange();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const sizes = new Map<Element, number>();
  const preformatted = new Map<Element, boolean>();
  const blocks = new Map<Element, Element>();
  let line: Line | null = null;
  const flush = () => {
    if (line && line.text.trim() !== '') {
      const { text, left, right, top, height, fontSize, extentTop, extentBottom } = line;
      pieces.push({ text: text.replace(/\s+$/, ''), left, top, width: Math.max(right - left, 0.1), height, fontSize, extentTop, extentBottom });
    }
    line = null;
  };
  const shown = new Map<Element, boolean>();
  for (let next = walker.nextNode() as Text | null; next; next = walker.nextNode() as Text | null) {
    const node = next;
    const value = node.data;
    const parent = node.parentElement;
    if (!parent) continue;
    let visible = shown.get(parent);
    if (visible === undefined) {
      visible = isShown(parent);
      shown.set(parent, visible);
    }
    if (!visible) continue;
    let fontSize = sizes.get(parent);
    if (fontSize === undefined) {
      const style = getComputedStyle(parent);
      fontSize = parseFloat(style.fontSize) || 16;
      sizes.set(parent, fontSize);
      preformatted.set(parent, style.whiteSpace.startsWith('pre') || style.whiteSpace === 'break-spaces');
    }
    const pre = preformatted.get(parent)!;
    const block = blockOf(parent, blocks);
    const space = (token: string) => {
      if (pre && token.includes('\n')) flush();
      else if (line) (line as Line).text += pre ? token : ' ';
    };
    const place = (segment: Segment) => {
      const current = line as Line | null;
      // A piece only grows to the right: reading order and a positive width.
      if (current && sameLine(current, segment) && segment.right >= current.right - 0.5) {
        current.text += segment.text;
        current.right = segment.right;
        current.extentTop = Math.min(current.extentTop, segment.top);
        current.extentBottom = Math.max(current.extentBottom, segment.top + segment.height);
      } else {
        flush();
        line = { ...segment, fontSize, block, extentTop: segment.top, extentBottom: segment.top + segment.height };
      }
    };
    /** The node's text from `from` on: `text`. */
    const placeText = (from: number, text: string) => {
      const whole = pre && text.includes('\n') ? null : oneLineSegment(node, from, text, range, origin, pre);
      if (whole) {
        if (whole.leading) space(whole.leading);
        place(whole.segment);
        if (whole.trailing) space(whole.trailing);
        return;
      }
      for (const part of lineRuns(node, from, text, pre, range, origin)) {
        if (typeof part === 'string') space(part);
        else place(part);
      }
    };
    let rest = 0;
    const open = line as Line | null;
    if (open && open.block === block && open.fontSize !== fontSize && /\S$/.test(open.text) && /^\S/.test(value)) {
      // A word that runs on from a run of another size (`DocumentFragment`s)
      // stays whole in that run's piece: two pieces with a gap between them
      // read as two words.
      rest = value.search(/\s/);
      if (rest < 0) rest = value.length;
      placeText(0, value.slice(0, rest));
    }
    if (rest === value.length) continue;
    const current = line as Line | null;
    if (current && (current.block !== block || current.fontSize !== fontSize)) flush();
    placeText(rest, value.slice(rest));
  }
  flush();
  range.detach();
  return pieces;
}
