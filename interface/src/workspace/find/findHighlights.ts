// Highlighting of find matches inside one search area. The original text
// nodes are kept and put back on clearing, so views that hold on to their
// text nodes keep working and the page returns exactly as it was.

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

interface Replacement {
  original: Text;
  pieces: Node[];
}

export interface FindHighlights {
  marks: HTMLElement[];
  restore: () => void;
}

/** The area a find bar searches: the marked view inside its own content column. */
export function findSearchArea(from: Element | null): HTMLElement | null {
  const column = from?.closest(CONTENT_COLUMN_SELECTOR) ?? null;
  const scope: ParentNode = column ?? document;
  return scope.querySelector<HTMLElement>(FIND_AREA_SELECTOR) ?? scope.querySelector<HTMLElement>(FIND_FALLBACK_SELECTOR);
}

function textNodesOf(area: HTMLElement): Text[] {
  const walker = area.ownerDocument.createTreeWalker(area, NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      for (let parent = node.parentElement; parent && parent !== area; parent = parent.parentElement) {
        if (skipped(parent)) return NodeFilter.FILTER_REJECT;
      }
      return NodeFilter.FILTER_ACCEPT;
    },
  });
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  return nodes;
}

function makeMark(doc: Document, text: string): HTMLElement {
  const mark = doc.createElement('mark');
  mark.setAttribute('data-find-highlight', 'true');
  mark.textContent = text;
  Object.assign(mark.style, { background: '#fbbf24', color: '#1c1917', borderRadius: '2px', padding: '0 1px' });
  return mark;
}

export function highlightMatches(area: HTMLElement, query: string): FindHighlights {
  // A blank query finds nothing; any other is searched as typed, spaces included.
  const needle = query.trim() ? query.toLowerCase() : '';
  const replacements: Replacement[] = [];
  const marks: HTMLElement[] = [];
  if (needle) {
    const doc = area.ownerDocument;
    for (const node of textNodesOf(area)) {
      const text = node.data;
      const lower = text.toLowerCase();
      let from = 0;
      let at = lower.indexOf(needle, from);
      if (at < 0) continue;
      const pieces: Node[] = [];
      while (at >= 0) {
        if (at > from) pieces.push(doc.createTextNode(text.slice(from, at)));
        const mark = makeMark(doc, text.slice(at, at + needle.length));
        pieces.push(mark);
        marks.push(mark);
        from = at + needle.length;
        at = lower.indexOf(needle, from);
      }
      if (from < text.length) pieces.push(doc.createTextNode(text.slice(from)));
      const fragment = doc.createDocumentFragment();
      for (const piece of pieces) fragment.appendChild(piece);
      node.parentNode?.replaceChild(fragment, node);
      replacements.push({ original: node, pieces });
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
  return { marks, restore };
}

export function setCurrentMark(marks: readonly HTMLElement[], index: number): void {
  marks.forEach((mark, i) => {
    mark.style.background = i === index ? '#f97316' : '#fbbf24';
  });
  const current = marks[index];
  if (!current || typeof current.scrollIntoView !== 'function') return;
  // A match screens away is jumped to: a long document's parts far from the
  // view stand at estimated heights, and a smooth scroll across them is
  // broken off as they take their real ones on the way.
  const { top } = current.getBoundingClientRect();
  const far = Math.abs(top - window.innerHeight / 2) > 2 * window.innerHeight;
  current.scrollIntoView({ behavior: far ? 'auto' : 'smooth', block: 'center' });
}
