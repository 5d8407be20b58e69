// Asks for every web font face a long document will draw with before its
// article has filled in. The faces come in subsets by character range, and
// WebKit fetches a subset when a layout first meets one of its characters;
// met block by block as the article fills, every subset that arrives has the
// whole article laid out again, up to a second each at a megabyte, on and on
// after the last block is in. A hidden copy of each character the text holds,
// in each kind of element the article styles its own way (so in each family,
// weight and style it may ask for), meets them all at its first layout, while
// the article is still short.

import { afterNextPaint } from '../../shell/nextPaint';

/** The characters a first screen does not always hold: the other faces of plain text still come in subsets. */
const PRINTABLE_ASCII = Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).join('');

/** Drawn though not in the text: the typographer's quotes and dashes, list bullets, the disclosure triangles of details. */
const DRAWN_CHARACTERS = '“”‘’–—…©®™±•◦▪▶▼';

/** Each kind of element the article draws in a face of its own (the themes' and the code colours' rules). */
const SHAPES: string[][] = [['p'], ['p', 'strong'], ['p', 'em'], ['p', 'code'], ['p', 'a'], ['h1'], ['h2'], ['blockquote'], ['table', 'tbody', 'tr', 'th'], ['pre', 'code'], ['pre', 'code', 'span.hljs-keyword'], ['pre', 'code', 'span.hljs-section'], ['pre', 'code', 'span.hljs-emphasis']];

/** The distinct characters of the text beyond plain ASCII, with every printable ASCII one and those drawn for it. */
export function charactersOf(text: string): string {
  const found = new Set<string>();
  for (const match of text.matchAll(/[^\x00-\x7f]+/g)) for (const character of match[0]) found.add(character);
  for (const character of DRAWN_CHARACTERS) found.delete(character);
  return PRINTABLE_ASCII + DRAWN_CHARACTERS + Array.from(found).join('');
}

/**
 * Places the probe beside the article (same classes, so the same rules) and
 * returns its removal. Text content only: no markup of the document's is read.
 * A kind of element goes in each painted frame: meeting every face of a text
 * of many scripts at once (each character looked up in the fallback faces)
 * takes the engine longer than a frame may.
 */
export function probeFaces(article: HTMLElement, text: string): () => void {
  const doc = article.ownerDocument;
  const probe = doc.createElement('div');
  probe.className = article.className;
  probe.setAttribute('aria-hidden', 'true');
  probe.dataset.facesProbe = '';
  // Laid out (so its characters are met) but never seen, and nothing around
  // it moves; a line each, since breaking thousands of characters into lines
  // would cost more than all the rest.
  Object.assign(probe.style, { position: 'fixed', left: '0', top: '0', width: '1px', height: '1px', overflow: 'hidden', visibility: 'hidden', contain: 'strict', pointerEvents: 'none', whiteSpace: 'nowrap' });
  const characters = charactersOf(text);
  let removed = false;
  const add = (at: number) => {
    if (removed || at >= SHAPES.length) return;
    let parent: HTMLElement = probe;
    for (const name of SHAPES[at]) {
      const [tag, className] = name.split('.');
      const element = doc.createElement(tag);
      if (className) element.className = className;
      parent.appendChild(element);
      parent = element;
    }
    parent.textContent = characters;
    afterNextPaint(() => add(at + 1));
  };
  doc.body.appendChild(probe);
  add(0);
  return () => {
    removed = true;
    probe.remove();
  };
}
