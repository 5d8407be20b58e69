// Highlighting of find matches inside one search area. The original text
// nodes are kept and put back on clearing, so views that hold on to their
// text nodes keep working and the page returns exactly as it was.

import { findFolded, foldQuery, TextFolder, type FoldedText } from '../../shell/findText';

export const FIND_AREA_SELECTOR = '[data-find-area]';
export const CONTENT_COLUMN_SELECTOR = '[data-content-column]';
/** The content view's own wrapper, searched when no view marked its text. */
export const FIND_FALLBACK_SELECTOR = '[data-find-fallback]';

// Text fields, controls and decorations hidden from assistive technology (line
// numbers, for one) are no document text.
const SKIPPED = new Set(['TEXTAREA', 'INPUT', 'SELECT', 'BUTTON', 'SCRIPT', 'STYLE', 'NOSCRIPT']);

function skipped(element: Element): boolean {
  return SKIPPED.has(element.tagName) || element.getAttribute('aria-hidden') === 'true';
}

// Elements that start a line of their own: text is matched within one of
// these, across the inline elements inside it ("Click **Save**").
const BLOCKS = new Set([
  'ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'BODY', 'CAPTION', 'DD', 'DETAILS', 'DIALOG', 'DIV', 'DL', 'DT',
  'FIELDSET', 'FIGCAPTION', 'FIGURE', 'FOOTER', 'FORM', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI',
  'MAIN', 'NAV', 'OL', 'P', 'PRE', 'SECTION', 'SUMMARY', 'TABLE', 'TBODY', 'TD', 'TFOOT', 'TH', 'THEAD', 'TR', 'UL',
]);

interface Replacement {
  original: Text;
  pieces: Node[];
}

export interface FindHighlights {
  /** Every match's marks, in document order: one per text node the match covers. */
  matches: HTMLElement[][];
  restore: () => void;
}

/** The area a find bar searches: the marked view inside its own content column. */
export function findSearchArea(from: Element | null): HTMLElement | null {
  const column = from?.closest(CONTENT_COLUMN_SELECTOR) ?? null;
  const scope: ParentNode = column ?? document;
  return scope.querySelector<HTMLElement>(FIND_AREA_SELECTOR) ?? scope.querySelector<HTMLElement>(FIND_FALLBACK_SELECTOR);
}

/** A run of text one block shows: its text nodes in order, and the line breaks between them. */
interface BlockText {
  nodes: Text[];
  /** The position in the run's text where each node starts. */
  offsets: number[];
  folded: FoldedText;
}

function blockOf(node: Node, area: HTMLElement): Element {
  for (let parent = node.parentElement; parent && parent !== area; parent = parent.parentElement) {
    if (BLOCKS.has(parent.tagName)) return parent;
  }
  return area;
}

/** The area's text, block by block, as the page shows it; fields, controls and hidden parts left out. */
function blockTexts(area: HTMLElement): BlockText[] {
  const walker = area.ownerDocument.createTreeWalker(area, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
    acceptNode(node) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        if (skipped(node as Element)) return NodeFilter.FILTER_REJECT;
        return (node as Element).tagName === 'BR' ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
      }
      return NodeFilter.FILTER_ACCEPT;
    },
  });
  const blocks: BlockText[] = [];
  let block: Element | null = null;
  let folder = new TextFolder();
  let nodes: Text[] = [];
  let offsets: number[] = [];
  let length = 0;
  const close = () => {
    if (nodes.length > 0) blocks.push({ nodes, offsets, folded: folder.finish() });
    folder = new TextFolder();
    nodes = [];
    offsets = [];
    length = 0;
  };
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const owner = blockOf(node, area);
    if (owner !== block) {
      close();
      block = owner;
    }
    if (node.nodeType === Node.ELEMENT_NODE) {
      folder.appendBreak();
      continue;
    }
    const text = node as Text;
    nodes.push(text);
    offsets.push(length);
    folder.append(text.data);
    length += text.data.length;
  }
  close();
  return blocks;
}

function makeMark(doc: Document, text: string): HTMLElement {
  const mark = doc.createElement('mark');
  mark.setAttribute('data-find-highlight', 'true');
  mark.textContent = text;
  Object.assign(mark.style, { background: '#fbbf24', color: '#1c1917', borderRadius: '2px', padding: '0 1px' });
  return mark;
}

/** Replaces `node` by its text with the given ranges marked; each new mark goes to its match's list. */
function markNode(node: Text, ranges: { from: number; to: number; match: HTMLElement[] }[]): Replacement {
  const doc = node.ownerDocument;
  const text = node.data;
  const pieces: Node[] = [];
  let from = 0;
  for (const range of ranges) {
    if (range.from > from) pieces.push(doc.createTextNode(text.slice(from, range.from)));
    const mark = makeMark(doc, text.slice(range.from, range.to));
    pieces.push(mark);
    range.match.push(mark);
    from = range.to;
  }
  if (from < text.length) pieces.push(doc.createTextNode(text.slice(from)));
  const fragment = doc.createDocumentFragment();
  for (const piece of pieces) fragment.appendChild(piece);
  node.parentNode?.replaceChild(fragment, node);
  return { original: node, pieces };
}

export function highlightMatches(area: HTMLElement, query: string): FindHighlights {
  // A blank query finds nothing; any other is searched as typed, spaces included.
  const needle = foldQuery(query);
  const replacements: Replacement[] = [];
  const matches: HTMLElement[][] = [];
  if (needle) {
    for (const { nodes, offsets, folded } of blockTexts(area)) {
      const found = findFolded(folded, needle);
      if (found.length === 0) continue;
      // Each match cut into its parts per text node.
      const perNode = new Map<number, { from: number; to: number; match: HTMLElement[] }[]>();
      let index = 0;
      for (const { from, to } of found) {
        const match: HTMLElement[] = [];
        matches.push(match);
        while (index + 1 < nodes.length && offsets[index + 1] <= from) index++;
        for (let at = index; at < nodes.length && offsets[at] < to; at++) {
          const start = Math.max(from - offsets[at], 0);
          const end = Math.min(to - offsets[at], nodes[at].data.length);
          if (end <= start) continue;
          const list = perNode.get(at) ?? [];
          list.push({ from: start, to: end, match });
          perNode.set(at, list);
        }
      }
      for (const [at, ranges] of perNode) replacements.push(markNode(nodes[at], ranges));
    }
  }
  const restore = () => {
    for (const { original, pieces } of replacements.reverse()) {
      const first = pieces[0];
      const parent = first?.parentNode;
      // Re-rendered content took the highlights with it: nothing to restore.
      if (!parent || !pieces.every((piece) => piece.parentNode === parent)) continue;
      parent.insertBefore(original, first);
      for (const piece of pieces) parent.removeChild(piece);
    }
    replacements.length = 0;
  };
  return { matches: matches.filter((match) => match.length > 0), restore };
}

/** Makes the match at `index` the current one: its marks stand out and the first is scrolled to. */
export function setCurrentMark(matches: readonly HTMLElement[][], index: number): void {
  matches.forEach((match, i) => {
    for (const mark of match) mark.style.background = i === index ? '#f97316' : '#fbbf24';
  });
  const current = matches[index]?.[0];
  if (current && typeof current.scrollIntoView === 'function') current.scrollIntoView({ behavior: 'smooth', block: 'center' });
}
