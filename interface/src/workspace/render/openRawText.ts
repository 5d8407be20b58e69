// Raw HTML that would swallow the rest of the document. The HTML reader takes
// everything after a start tag of a raw-text element (<script>, <style>,
// <textarea>, <title>, <xmp>…) up to its end tag as that element's text, and
// everything after an unclosed comment as the comment; the sanitiser then
// drops the element and the reading view, and every export, would end there.
// Prose about web pages names these tags all the time ("the replacement is
// "<script>""), so a start tag that its own Markdown block does not close
// is shown as the text it is; the blocks after it read as they stand.
import type { MarkdownIt, StateBlock, StateCore, Token } from 'markdown-it';

/**
 * Elements whose content the HTML reader takes as text up to their end tag.
 * <plaintext> has no end tag at all: it is always text.
 */
const RAW_TEXT = ['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext'];
const RAW_START = new RegExp(`<(${RAW_TEXT.join('|')})(?=[\\s/>])[^>]*>`, 'gi');
const RAW_START_WHOLE = new RegExp(`^<(${RAW_TEXT.join('|')})(?=[\\s/>])[^>]*>$`, 'i');

function endTag(name: string): RegExp {
  return new RegExp(`</${name}[\\s>/]`, 'i');
}

/** Start tags in `html` that nothing after them in `html` closes, with comments that never end. */
function escapeUnclosed(html: string): string {
  let out = '';
  let from = 0;
  for (const match of html.matchAll(RAW_START)) {
    const at = match.index;
    const name = match[1].toLowerCase();
    const rest = html.slice(at + match[0].length);
    if (name !== 'plaintext' && endTag(name).test(rest)) continue;
    out += html.slice(from, at) + '&lt;';
    from = at + 1;
  }
  out += html.slice(from);
  // A comment open at the block's end hides everything after the block.
  const comment = out.lastIndexOf('<!--');
  if (comment >= 0 && !out.includes('-->', comment + 4)) out = `${out.slice(0, comment)}&lt;${out.slice(comment + 1)}`;
  return out;
}

/**
 * Inline: an html_inline start tag whose end tag is no later html_inline of
 * the same block becomes text. Inline comments and CDATA are only ever read
 * as HTML when they close, so they need nothing here.
 */
function inlineRule(state: StateCore): void {
  for (const block of state.tokens) {
    if (block.type !== 'inline' || !block.children) continue;
    const children = block.children;
    children.forEach((token: Token, index: number) => {
      if (token.type !== 'html_inline') return;
      const start = RAW_START_WHOLE.exec(token.content);
      if (!start) return;
      const name = start[1].toLowerCase();
      const end = endTag(name);
      const closed = name !== 'plaintext' && children.slice(index + 1).some((later) => later.type === 'html_inline' && end.test(`${later.content} `));
      if (closed) return;
      token.type = 'text';
    });
  }
}

/** What opens an HTML block that runs until its end marker, or else to the end of its container. */
const LONG_BLOCKS: [RegExp, RegExp][] = [
  // An unclosed <pre> only keeps its text preformatted: it hides nothing, and stays as Markdown reads it.
  [/^<(script|style|textarea)(?=\s|>|$)/i, /<\/(script|pre|style|textarea)>/i],
  [/^<!--/, /-->/],
  [/^<\?/, /\?>/],
  [/^<![A-Z]/, />/],
  [/^<!\[CDATA\[/, /\]\]>/],
];

/** Set on the env of a parse of a piece that more text follows. */
export const TEXT_GOES_ON = Symbol('text goes on');

type BlockRule = (state: StateBlock, startLine: number, endLine: number, silent: boolean) => boolean;

/**
 * An HTML block that opens as <script>, <!-- or <![CDATA[ and never meets
 * its end marker would take the rest of its container, the document's rest
 * at the top level: it is no HTML block then, and its line reads as a
 * paragraph (where the inline rule shows the tag as text).
 */
function guardLongBlocks(original: BlockRule): BlockRule {
  return (state, startLine, endLine, silent) => {
    const pos = state.bMarks[startLine] + state.tShift[startLine];
    const line = state.src.slice(pos, state.eMarks[startLine]);
    const kind = LONG_BLOCKS.find(([open]) => open.test(line));
    if (kind) {
      const end = state.eMarks[Math.max(startLine, endLine - 1)];
      const within = state.src.slice(pos, end);
      // In a piece of a longer text the marker may still come: the block runs
      // on to the piece's end, and the parse of the next piece decides.
      const undecided = (state.env as Record<symbol, unknown> | undefined)?.[TEXT_GOES_ON] === true && state.src.slice(end).trim() === '';
      if (!undecided && !kind[1].test(within)) return false;
    }
    const found = original(state, startLine, endLine, silent);
    if (found && !silent) {
      const token = state.tokens[state.tokens.length - 1];
      if (token?.type === 'html_block') token.content = escapeUnclosed(token.content);
    }
    return found;
  };
}

/** Installs both rules on the document's markdown-it. */
export function showOpenRawTextAsText(md: MarkdownIt): void {
  const rules = md.block.ruler as unknown as { __rules__: { name: string; fn: BlockRule; alt: string[] }[] };
  const html = rules.__rules__.find((rule) => rule.name === 'html_block');
  if (!html) throw new Error('markdown-it has no html_block rule');
  md.block.ruler.at('html_block', guardLongBlocks(html.fn), { alt: html.alt });
  // Last, so the tag keeps its own quotes and dashes as the file holds them.
  md.core.ruler.push('open_raw_text', inlineRule);
}
