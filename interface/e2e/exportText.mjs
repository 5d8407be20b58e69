// Reading an exported file's words back against the document's own.

// Characters past the Basic Multilingual Plane (emoji, rare Chinese): the
// PDF's text layer font cannot carry them; the page images still show them.
const ASTRAL = /[\u{10000}-\u{10FFFF}]/gu;

/**
 * The words of `source` (white space apart) that `exported` does not hold in
 * the same order. White space is not compared: a page may wrap a line, and
 * a long word, anywhere. A word is looked for a little way past the one
 * before; one found further on counts when the next words follow it there
 * (a passage the file puts elsewhere), so a lost passage shows as its own
 * words, not as everything after it; letter case aside. With `astral` false, characters past
 * the Basic Multilingual Plane are left out of both.
 */
export function wordsMissing(source, exported, { reach = 4000, astral = true } = {}) {
  // Letter case is not compared either: a reading view's innerText follows
  // text-transform (upper-case table headers), a PDF's text layer the letters as written.
  const plain = (text) => (astral ? text : text.replace(ASTRAL, '')).toLowerCase();
  const text = plain(exported).replace(/\s+/g, '');
  const words = plain(source).split(/\s+/).filter(Boolean);
  const followed = (from, next) => {
    let at = from;
    for (const word of words.slice(next, next + 3)) {
      const found = text.indexOf(word, at);
      if (found < 0 || found - at > 200) return false;
      at = found + word.length;
    }
    return true;
  };
  const missing = [];
  let at = 0;
  words.forEach((word, i) => {
    const found = text.indexOf(word, at);
    if (found >= 0 && (found - at <= reach || followed(found + word.length, i + 1))) at = found + word.length;
    else missing.push(word);
  });
  return missing;
}

/**
 * The words a reading view shows, pictures left out, for page.evaluate on
 * the article: a picture the view does not load (a remote badge) shows its
 * alternative text in its place, which no export carries as text. A copy of the article is laid out beside it, so a collapsed
 * <details> still shows only its summary.
 */
export function shownWithoutPictures(article) {
  const copy = article.cloneNode(true);
  copy.querySelectorAll('img, .md-image-blocked').forEach((picture) => picture.remove());
  Object.assign(copy.style, { position: 'absolute', left: '-100000px', top: '0', width: `${article.clientWidth}px` });
  article.parentElement.appendChild(copy);
  try {
    return copy.innerText;
  } finally {
    copy.remove();
  }
}

/**
 * Every word of an article, hidden ones too (a collapsed <details>), for
 * page.evaluate: its text with a space at each block's edges, so that two
 * blocks' words never run together, while a word split by inline formatting
 * (**bold**ly) stays whole.
 */
export function articleWords(article) {
  const copy = article.cloneNode(true);
  const blocks = 'address, article, aside, blockquote, br, caption, dd, details, div, dl, dt, figcaption, figure, footer, h1, h2, h3, h4, h5, h6, header, hr, li, nav, ol, p, pre, section, summary, table, tr, td, th, ul';
  for (const block of copy.querySelectorAll(blocks)) {
    block.before(' ');
    block.after(' ');
  }
  return copy.textContent.split(/\s+/).filter(Boolean);
}

const WORD = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';

/**
 * The paragraphs of a Word file's document XML in order, each as its text (a
 * hard break as a line break), its style, its list level and whether it
 * stands in a table cell.
 */
export async function wordParagraphs(file) {
  const [{ default: JSZip }, { JSDOM }, { readFileSync }] = await Promise.all([import('jszip'), import('jsdom'), import('node:fs')]);
  const zip = await JSZip.loadAsync(readFileSync(file));
  const { document } = new JSDOM(await zip.file('word/document.xml').async('string'), { contentType: 'text/xml' }).window;
  const all = (node, tag) => Array.from(node.getElementsByTagNameNS(WORD, tag));
  return all(document, 'p').map((p) => ({
    text: all(p, 'r')
      .map((run) => Array.from(run.childNodes, (node) => (node.localName === 'br' ? '\n' : node.localName === 't' ? node.textContent : '')).join(''))
      .join(''),
    style: all(p, 'pStyle')[0]?.getAttributeNS(WORD, 'val') ?? '',
    level: all(p, 'ilvl')[0]?.getAttributeNS(WORD, 'val'),
    inTable: p.parentNode?.localName === 'tc',
  }));
}
