// Whether a run of a document's HTML, read from a clean start, leaves the
// reader clean again: no element open, no formatting element waiting to be
// carried into what follows, not inside a tag, a comment or raw text. Only
// there may the article cut the document into pieces that are sanitised
// apart, since only there does the whole text read on as a fresh one would.

// A document cannot name the probe, so it cannot stand in for it.
const PROBE = `velsor-end-${Math.random().toString(36).slice(2)}`;

let reader: HTMLElement | null = null;

/**
 * True when an element placed after the HTML would land at the top level, as
 * the last thing there. Inside an open element it lands in that element, an
 * open table puts it before the table, a formatting element still listed
 * (an `<a>` left open in a paragraph) is opened again around it, and inside a
 * tag, a comment or raw text it is no element at all.
 */
export function markupEndsClean(html: string): boolean {
  // Read as the sanitiser reads: a document without a doctype (the same
  // quirks), with scripting off, where nothing loads.
  reader ??= new DOMParser().parseFromString('', 'text/html').body;
  reader.innerHTML = `${html}<${PROBE}></${PROBE}>`;
  const clean = reader.lastChild?.nodeName.toLowerCase() === PROBE;
  reader.replaceChildren();
  return clean;
}
