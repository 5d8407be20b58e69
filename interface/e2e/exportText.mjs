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
