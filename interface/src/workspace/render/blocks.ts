// The article in blocks: the block parse runs over the whole text (so reference
// links and heading ids are the document's), inline parsing and rendering then
// run block by block, and sanitising takes a batch of blocks in one call.
// Together the blocks give exactly what the whole-text renderer gives.
import type { StateCore, Token } from 'markdown-it';
import { markdown, sanitizer, SANITIZE_CONFIG } from './markdownEngine';
import { headingIdsRule } from './headingIds';

export interface MarkdownBlock {
  /** What the block's output depends on: its source, its heading ids, and the references when it uses any. */
  key: string;
  tokens: Token[];
  /** The block holds a fenced code block, whose colours depend on the languages loaded. */
  hasFence: boolean;
  /** Length of its source. */
  size: number;
}

type CoreRule = (state: StateCore) => void;

function splitCoreRules(): { early: CoreRule[]; late: CoreRule[] } {
  const rules = markdown.core.ruler.getRules('') as CoreRule[];
  const at = rules.indexOf(headingIdsRule);
  return { early: rules.slice(0, at + 1), late: rules.slice(at + 1) };
}

const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);
const TAG = /<!--[\s\S]*?-->|<(\/?)([a-zA-Z][\w-]*)\b[^>]*?(\/?)>/g;

/** Element names still open after the raw HTML, given those open before it. */
function openElementsAfter(html: string, open: string[]): string[] {
  const stack = [...open];
  for (const match of html.matchAll(TAG)) {
    const name = match[2]?.toLowerCase();
    if (!name || VOID_ELEMENTS.has(name) || match[3] === '/') continue;
    if (match[1] === '/') {
      const at = stack.lastIndexOf(name);
      if (at >= 0) stack.length = at;
    } else {
      stack.push(name);
    }
  }
  return stack;
}

/**
 * The text's top-level blocks with their tokens, block-parsed but not yet
 * inline-parsed. Blocks whose raw HTML leaves an element open are merged with
 * the next ones until it closes, so no block is ever sanitised half-open.
 */
export function parseBlocks(text: string, env: Record<string, unknown> = {}): { blocks: MarkdownBlock[]; env: Record<string, unknown> } {
  const state = new markdown.core.State(text, markdown, env);
  for (const rule of splitCoreRules().early) rule(state);
  const source = state.src;
  const lineStarts = [0];
  for (let i = source.indexOf('\n'); i >= 0; i = source.indexOf('\n', i + 1)) lineStarts.push(i + 1);
  const lineOffset = (line: number) => (line < lineStarts.length ? lineStarts[line] : source.length);
  const references = env.references ? JSON.stringify(env.references) : '';

  const blocks: MarkdownBlock[] = [];
  let current: Token[] = [];
  let firstLine = 0;
  let lastLine = 0;
  let open: string[] = [];
  const flush = () => {
    if (current.length === 0) return;
    const ids = current.filter((token) => token.type === 'heading_open').map((token) => token.attrGet('id') ?? '');
    const body = source.slice(lineOffset(firstLine), lineOffset(lastLine));
    const usesReferences = references !== '' && body.includes('[');
    blocks.push({
      key: `${body}\u0000${ids.join('\u0000')}\u0000${usesReferences ? references : ''}`,
      tokens: current,
      hasFence: current.some((token) => token.type === 'fence'),
      size: body.length,
    });
    current = [];
  };

  let depth = 0;
  for (const token of state.tokens) {
    if (depth === 0 && current.length === 0 && token.map) firstLine = token.map[0];
    current.push(token);
    if (token.type === 'html_block') open = openElementsAfter(token.content, open);
    if (token.map) lastLine = Math.max(lastLine, token.map[1]);
    depth += token.nesting;
    if (depth === 0 && open.length === 0) flush();
  }
  flush();
  return { blocks, env };
}

/** The block's HTML, unsanitised: inline parsing and the late core rules run on its tokens alone. */
export function renderBlock(block: MarkdownBlock, env: Record<string, unknown>): string {
  const state = new markdown.core.State('', markdown, env);
  // Inline parsing fills the tokens' children; a copy keeps the block reusable.
  state.tokens = block.tokens.map((token) => {
    const copy = Object.assign(Object.create(Object.getPrototypeOf(token)), token) as Token;
    if (token.type === 'inline') copy.children = [];
    return copy;
  });
  for (const rule of splitCoreRules().late) rule(state);
  return markdown.renderer.render(state.tokens, markdown.options, env);
}

// Marks the borders between blocks inside one sanitised batch. The nonce keeps
// a document from forging a border; the markers never reach the page.
const SEPARATOR_NONCE = Math.random().toString(36).slice(2);
const SEPARATOR = `<hr data-velsor-block="${SEPARATOR_NONCE}">`;

function isSeparator(node: Node): boolean {
  return node.nodeType === Node.ELEMENT_NODE && (node as Element).getAttribute('data-velsor-block') === SEPARATOR_NONCE;
}

/**
 * Sanitises the blocks' HTML in one call and hands back each block's nodes.
 * Should markup still span a border, the batch's nodes all go to its first
 * block and the others get none: the page is right, only less is reused.
 */
export function sanitizeBatch(htmls: string[]): Node[][] {
  const fragment = sanitizer.sanitize(htmls.join(SEPARATOR), { ...SANITIZE_CONFIG, RETURN_DOM_FRAGMENT: true });
  const parts: Node[][] = [[]];
  const nodes = Array.from(fragment?.childNodes ?? []);
  for (const node of nodes) {
    if (isSeparator(node)) parts.push([]);
    else parts[parts.length - 1].push(node);
  }
  if (parts.length === htmls.length) return parts;
  const all = nodes.filter((node) => !isSeparator(node));
  for (const node of all) if (node.nodeType === Node.ELEMENT_NODE) (node as Element).querySelectorAll(`[data-velsor-block="${SEPARATOR_NONCE}"]`).forEach((marker) => marker.remove());
  return htmls.map((_, index) => (index === 0 ? all : []));
}
