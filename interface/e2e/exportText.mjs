// Reading an exported file's words back against the document's own.

/**
 * The words of `source` (white space apart) that `exported` does not hold in
 * the same order. White space is not compared: a page may wrap a line, and
 * a long word, anywhere. A word is looked for a little way past the one
 * before, so a lost passage shows as its words, not as everything after it.
 */
export function wordsMissing(source, exported, reach = 4000) {
  const text = exported.replace(/\s+/g, '');
  const missing = [];
  let at = 0;
  for (const word of source.split(/\s+/).filter(Boolean)) {
    const found = text.indexOf(word, at);
    if (found < 0 || found - at > reach) missing.push(word);
    else at = found + word.length;
  }
  return missing;
}
