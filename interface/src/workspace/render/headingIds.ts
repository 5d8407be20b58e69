// Heading ids by the common slug rule, unique per document, so in-document
// links ("#release-types") have somewhere to go.
import type { MarkdownIt, StateCore, Token } from 'markdown-it';

/** Lower case, punctuation dropped, each space a hyphen; letters of every script stay. */
export function slugify(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu, '')
    .replace(/ /g, '-');
}

/** The text a heading shows: its inline content without markup. */
function headingText(md: MarkdownIt, source: string, env: StateCore['env']): string {
  const children: Token[] = [];
  md.inline.parse(source, md, env, children);
  let text = '';
  const collect = (tokens: Token[]) => {
    for (const token of tokens) {
      if (token.type === 'text' || token.type === 'code_inline') text += token.content;
      else if (token.type === 'image') collect(token.children ?? []);
    }
  };
  collect(children);
  return text;
}

/**
 * Gives each heading of the tokens its id, counting the names in `used` (a
 * text parsed in pieces shares one): the second heading of a name gets "-1",
 * the third "-2", as the common rule has it.
 */
export function assignHeadingIds(tokens: Token[], md: MarkdownIt, env: StateCore['env'], used: Map<string, number>): void {
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type !== 'heading_open') continue;
    const inline = tokens[i + 1];
    if (!inline || inline.type !== 'inline') continue;
    const base = slugify(headingText(md, inline.content, env));
    if (base === '') continue;
    let slug = base;
    const count = used.get(base);
    if (count !== undefined) {
      slug = `${base}-${count}`;
      used.set(base, count + 1);
    } else {
      used.set(base, 1);
    }
    // The numbered form may itself be a heading's own name later on.
    while (used.has(slug) && slug !== base) slug = `${slug}-1`;
    if (slug !== base) used.set(slug, 1);
    tokens[i].attrSet('id', slug);
  }
}

/** Core rule run on the whole text after the block parse. */
export function headingIdsRule(state: StateCore): void {
  assignHeadingIds(state.tokens, state.md, state.env, new Map());
}
