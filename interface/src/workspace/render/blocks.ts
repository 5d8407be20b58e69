// The article in blocks: the block parse runs over the whole text (so reference
// links and heading ids are the document's), inline parsing and rendering then
// run block by block, and sanitising takes a batch of blocks in one call.
// Together the blocks give exactly what the whole-text renderer gives.
import type { StateCore, Token } from 'markdown-it';
import { markdown, sanitizer, SANITIZE_CONFIG } from './markdownEngine';
import { assignHeadingIds, headingIdsRule } from './headingIds';
import { markupEndsClean } from './markupEnd';
import { TEXT_GOES_ON } from './openRawText';

export interface MarkdownBlock {
  /** What the block's output depends on: its source, its heading ids, and the references when it uses any. */
  key: string;
  tokens: Token[];
  /** The block holds a fenced code block, whose colours depend on the languages loaded. */
  hasFence: boolean;
  /** Length of its source. */
  size: number;
  /** Where its source starts in the text. */
  start: number;
  /** Its HTML, when the parse had to render it, and the references it was rendered with (see `referencesName`). */
  html?: { text: string; references: string };
}

/** A text with its blocks, and whether the block offsets are offsets into that very text. */
export interface ParsedText {
  text: string;
  blocks: MarkdownBlock[];
  env: Record<string, unknown>;
  /** False when the parser normalised the text (line ends, NUL), so its offsets do not match. */
  exactOffsets: boolean;
}

type CoreRule = (state: StateCore) => void;

function splitCoreRules(): { early: CoreRule[]; late: CoreRule[] } {
  const rules = markdown.core.ruler.getRules('') as CoreRule[];
  const at = rules.indexOf(headingIdsRule);
  return { early: rules.slice(0, at + 1), late: rules.slice(at + 1) };
}

// A key holds a short name for the document's references rather than their
// text: a document of many links would otherwise repeat kilobytes in each
// block's key. Equal references get the same name; names are never reused.
const referenceNames = new Map<string, string>();
let referenceCount = 0;
const REFERENCE_NAMES_KEPT = 16;

function referencesName(env: Record<string, unknown>): string {
  if (!env.references) return '';
  const text = JSON.stringify(env.references);
  let name = referenceNames.get(text);
  if (name === undefined) {
    name = `refs${++referenceCount}`;
    // A name dropped here only costs a block rendered again later.
    if (referenceNames.size >= REFERENCE_NAMES_KEPT) referenceNames.delete(referenceNames.keys().next().value!);
  } else {
    referenceNames.delete(text);
  }
  referenceNames.set(text, name);
  return name;
}

function blockKey(body: string, tokens: Token[], references: string): string {
  const ids = tokens.filter((token) => token.type === 'heading_open').map((token) => token.attrGet('id') ?? '');
  const usesReferences = references !== '' && body.includes('[');
  return `${body}\u0000${ids.join('\u0000')}\u0000${usesReferences ? references : ''}`;
}

/**
 * A paragraph longer than this (a log or a text without blank lines opened as
 * Markdown) is shown as consecutive paragraphs of whole lines, marked to show
 * as one, so that it is laid out and filled in pieces like any other text.
 * Its lines are cut apart only where no raw HTML could span the cut; an
 * emphasis or a link across a cut shows as its marks.
 */
export const PARAGRAPH_PIECE_CHARS = 16 * 1024;

function isLongPlainParagraph(tokens: Token[]): boolean {
  if (tokens.length !== 3 || tokens[0].type !== 'paragraph_open' || !tokens[0].map) return false;
  const content = tokens[1].content;
  // "<" before a letter, "/", "!" or "?" may open a tag, a comment or an autolink.
  return content.length > 4 * PARAGRAPH_PIECE_CHARS && !/<[A-Za-z/!?]/.test(content);
}

function copyToken(token: Token): Token {
  const copy = Object.assign(Object.create(Object.getPrototypeOf(token)), token) as Token;
  copy.attrs = token.attrs ? token.attrs.map(([name, value]) => [name, value]) : null;
  return copy;
}

/** The block's tokens may hold raw HTML: an HTML block, or inline text that could hold a tag. */
function mayHoldMarkup(tokens: Token[]): boolean {
  return tokens.some((token) => token.type === 'html_block' || (token.type === 'inline' && token.content.includes('<')));
}

/**
 * Where a run of blocks holding raw HTML is tried for a clean end: after each
 * of its first blocks, then after 16, 32, 64… blocks, so a tag that never
 * closes costs reading the run about twice rather than once per block. A run
 * may so go on past its first clean end; it is then only a larger block.
 */
function isTryPoint(blocksInRun: number): boolean {
  return blocksInRun <= 8 || (blocksInRun & (blocksInRun - 1)) === 0;
}

/**
 * The text's top-level blocks with their tokens, block-parsed but not yet
 * inline-parsed. A block whose raw HTML leaves the HTML reader anywhere but
 * at a clean top level (an element or comment left open, a tag unfinished, a
 * link still open in its paragraph) is merged with the next ones until the
 * reader is clean again, so every border between blocks is one where the
 * whole text, read as one, would read on afresh. The decision depends on the
 * run's own text alone, so a part of a text parsed from one of its borders
 * gives the same blocks as the whole.
 */
export function parseBlocks(text: string, env: Record<string, unknown> = {}): { blocks: MarkdownBlock[]; env: Record<string, unknown> } {
  const state = new markdown.core.State(text, markdown, env);
  for (const rule of splitCoreRules().early) rule(state);
  const source = state.src;
  const lineStarts = [0];
  for (let i = source.indexOf('\n'); i >= 0; i = source.indexOf('\n', i + 1)) lineStarts.push(i + 1);
  const lineOffset = (line: number) => (line < lineStarts.length ? lineStarts[line] : source.length);
  const references = referencesName(env);

  const blocks: MarkdownBlock[] = [];
  let current: Token[] = [];
  let firstLine = 0;
  let lastLine = 0;
  // The HTML of the run's top-level blocks while its end is not known clean.
  let run: string[] | null = null;
  const flush = () => {
    const html = run;
    run = null;
    if (current.length === 0) return;
    const body = source.slice(lineOffset(firstLine), lineOffset(lastLine));
    const hasFence = current.some((token) => token.type === 'fence');
    // Code's colours depend on the languages loaded by the time it shows, and a
    // heading's id on the headings of the whole text: such blocks render again.
    const keepHtml = html !== null && !current.some((token) => token.type === 'fence' || token.type === 'heading_open');
    blocks.push({
      key: blockKey(body, current, references),
      tokens: current,
      hasFence,
      size: body.length,
      start: lineOffset(firstLine),
      html: keepHtml ? { text: html!.join(''), references } : undefined,
    });
    current = [];
  };

  /** A paragraph too long to lay out in one piece, as blocks of its lines (see PARAGRAPH_PIECE_CHARS). */
  const pushParagraphPieces = (tokens: Token[]) => {
    const [open, inline, close] = tokens;
    const lines = inline.content.split('\n');
    const first = open.map![0];
    let from = 0;
    while (from < lines.length) {
      let to = from;
      let chars = 0;
      while (to < lines.length && chars < PARAGRAPH_PIECE_CHARS) chars += lines[to++].length + 1;
      const pieceOpen = copyToken(open);
      const pieceInline = copyToken(inline);
      const map: [number, number] = [first + from, first + to];
      pieceOpen.map = map;
      pieceInline.map = map;
      pieceInline.content = lines.slice(from, to).join('\n').trim();
      if (from > 0) pieceOpen.attrSet('data-continued', '');
      if (to < lines.length) pieceOpen.attrSet('data-continues', '');
      const piece = [pieceOpen, pieceInline, close];
      const body = source.slice(lineOffset(map[0]), lineOffset(map[1]));
      blocks.push({ key: blockKey(body, piece, references), tokens: piece, hasFence: false, size: body.length, start: lineOffset(map[0]) });
      from = to;
    }
  };

  let depth = 0;
  let blockStart = 0;
  for (const token of state.tokens) {
    if (depth === 0) {
      if (current.length === 0 && token.map) firstLine = token.map[0];
      blockStart = current.length;
    }
    current.push(token);
    if (token.map) lastLine = Math.max(lastLine, token.map[1]);
    depth += token.nesting;
    if (depth !== 0) continue;
    const block = current.slice(blockStart);
    if (run === null && isLongPlainParagraph(block)) {
      current = [];
      pushParagraphPieces(block);
      continue;
    }
    if (run === null && !mayHoldMarkup(block)) {
      flush();
      continue;
    }
    const rendered = renderTokens(block, env);
    // Text such as "a < b" or an autolink holds no markup: nothing can be open after it.
    if (run === null && !rendered.raw) {
      run = [rendered.html];
      flush();
      continue;
    }
    const html: string[] = (run ??= []);
    html.push(rendered.html);
    if (isTryPoint(html.length) && markupEndsClean(html.join(''))) flush();
  }
  flush();
  return { blocks, env };
}

export function parseText(text: string): ParsedText {
  return { text, ...parseBlocks(text), exactOffsets: !/[\r\0]/.test(text) };
}

/** A piece of a text parsed in several tasks; its last block may go on past it. */
export const PARSE_PIECE_CHARS = 32 * 1024;

/**
 * Parses a long text a piece at a time, so no single task holds the page for
 * the whole parse. Each piece ends at a blank line; its last block is parsed
 * again with the next piece, since it may go on past the cut, and the blocks
 * before it are final (a block the parser has left is complete). Heading ids
 * count the headings of every earlier piece. Reference definitions gather in
 * one env across the pieces; the blocks known before the last piece may miss
 * those defined further down, and the result settles them.
 */
export class PieceParser {
  private from = 0;
  private readonly blocks: MarkdownBlock[] = [];
  private readonly used = new Map<string, number>();
  readonly env: Record<string, unknown> = {};
  done = false;

  constructor(
    readonly text: string,
    private readonly pieceChars = PARSE_PIECE_CHARS,
  ) {}

  /** Normalised text (line ends, NUL) moves the offsets: such texts are parsed whole. */
  static suits(text: string): boolean {
    return !/[\r\0]/.test(text);
  }

  /** Parses the next piece and gives the blocks known so far. */
  step(): MarkdownBlock[] {
    const text = this.text;
    for (let size = this.pieceChars; !this.done; size *= 2) {
      const cut = this.from + size >= text.length ? -1 : text.lastIndexOf('\n\n', this.from + size);
      const last = cut <= this.from;
      // A definition in the piece's last block is found again with the next
      // piece; the first definition of a label wins, as in the whole parse.
      (this.env as Record<symbol, unknown>)[TEXT_GOES_ON] = !last;
      const piece = parseBlocks(last ? text.slice(this.from) : text.slice(this.from, cut), this.env).blocks;
      delete (this.env as Record<symbol, unknown>)[TEXT_GOES_ON];
      // A piece of one block (raw HTML left open, a long list) says nothing yet: take more.
      if (!last && piece.length < 2) continue;
      const kept = last ? piece : piece.slice(0, -1);
      const tokens = kept.flatMap((block) => (block.tokens.some((token) => token.type === 'heading_open') ? block.tokens : []));
      if (tokens.length > 0) assignHeadingIds(tokens, markdown, this.env, this.used);
      for (const block of kept) {
        block.start += this.from;
        if (block.tokens.some((token) => token.type === 'heading_open')) block.key = blockKey(text.slice(block.start, block.start + block.size), block.tokens, '');
        this.blocks.push(block);
      }
      if (last) this.done = true;
      else this.from += piece[piece.length - 1].start;
      break;
    }
    return this.blocks;
  }

  /** How far `settle` has come: its headings to name again (null until it starts), then its blocks. */
  private renaming: { headings: MarkdownBlock[]; next: number; used: Map<string, number> } | null = null;
  private settled = 0;
  private references = '';

  /**
   * Brings the blocks to the whole text, once every piece is done, working
   * until `until` (a performance.now time) and then as far as the next few
   * blocks: true once it is all done. With references, a heading's id and a
   * block's key depend on definitions anywhere in the text, so they are
   * settled here against all of them; for a long text of many headings and
   * links that is a few hundred milliseconds, so it may take several tasks.
   */
  settle(until = Infinity): boolean {
    if (!this.env.references) return true;
    if (!this.renaming) {
      this.references = referencesName(this.env);
      const headings = this.blocks.filter((block) => block.tokens.some((token) => token.type === 'heading_open'));
      // Only a heading naming a reference can read differently now, and with its name the ids after it.
      const renamed = headings.some((block) => block.tokens.some((token, at) => token.type === 'inline' && block.tokens[at - 1]?.type === 'heading_open' && token.content.includes('[')));
      this.renaming = { headings: renamed ? headings : [], next: 0, used: new Map() };
    }
    const renaming = this.renaming;
    // The ids count the names of every earlier heading (in `used`): they are given in text order.
    while (renaming.next < renaming.headings.length) {
      const block = renaming.headings[renaming.next++];
      // A heading whose name comes out empty now has no id at all.
      for (const token of block.tokens) if (token.type === 'heading_open') token.attrs = token.attrs?.filter(([name]) => name !== 'id') ?? null;
      assignHeadingIds(block.tokens, markdown, this.env, renaming.used);
      // Its key holds the new ids, whether it uses references or not.
      block.key = blockKey(this.text.slice(block.start, block.start + block.size), block.tokens, this.references);
      if ((renaming.next & 15) === 0 && performance.now() >= until) return false;
    }
    const blocks = this.blocks;
    while (this.settled < blocks.length) {
      const block = blocks[this.settled++];
      const body = this.text.slice(block.start, block.start + block.size);
      if (body.includes('[')) block.key = blockKey(body, block.tokens, this.references);
      if ((this.settled & 63) === 0 && performance.now() >= until) break;
    }
    return this.settled >= blocks.length;
  }

  /** The whole parse, once every piece is done (see `settle`). */
  result(): ParsedText {
    this.settle();
    return { text: this.text, blocks: this.blocks, env: this.env, exactOffsets: true };
  }
}

/** The inline source of each heading of the blocks, in order. */
function headingSources(blocks: MarkdownBlock[]): string[] {
  const sources: string[] = [];
  for (const block of blocks) {
    block.tokens.forEach((token, at) => {
      if (token.type === 'heading_open') sources.push(block.tokens[at + 1]?.content ?? '');
    });
  }
  return sources;
}

/** Index of the first block for which `after` holds, the blocks being in text order. */
function firstBlock(blocks: MarkdownBlock[], after: (block: MarkdownBlock) => boolean): number {
  let low = 0;
  let high = blocks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (after(blocks[middle])) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * The new text's blocks from the previous parse, parsing again only the
 * blocks around the edit: from the block before the first one it touches to
 * the first untouched block after it, which must come out of that parse
 * unchanged (else the edit reaches further, as an opened fence does). Null
 * where only the whole text gives the right blocks: reference definitions
 * (they act on every block), a heading added, removed or renamed (ids count
 * all earlier headings), a normalised text.
 */
export function reparseEdit(previous: ParsedText, text: string): ParsedText | null {
  const old = previous.text;
  const blocks = previous.blocks;
  if (!previous.exactOffsets || blocks.length === 0 || previous.env.references) return null;
  const shorter = Math.min(old.length, text.length);
  let prefix = 0;
  while (prefix < shorter && old.charCodeAt(prefix) === text.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (suffix < shorter - prefix && old.charCodeAt(old.length - 1 - suffix) === text.charCodeAt(text.length - 1 - suffix)) suffix++;
  const changedEnd = old.length - suffix;
  const inserted = text.slice(prefix, text.length - suffix);
  if (/[\r\0]/.test(inserted)) return null;
  const delta = text.length - old.length;

  // A block ending where the edit starts may go on into it: start one block earlier.
  let first = Math.max(0, firstBlock(blocks, (block) => block.start + block.size >= prefix) - 1);
  // A piece of a long paragraph is parsed again from the paragraph's start, where its cuts are counted from.
  while (first > 0 && blocks[first].tokens[0].attrGet('data-continued') !== null) first--;
  const anchor = firstBlock(blocks, (block) => block.start > changedEnd);
  const from = first === 0 ? 0 : blocks[first].start;
  const to = anchor < blocks.length ? blocks[anchor].start + blocks[anchor].size + delta : text.length;
  const region = parseBlocks(text.slice(from, to), (to < text.length ? { [TEXT_GOES_ON]: true } : {}) as Record<string, unknown>);
  if (region.env.references) return null;
  const fresh = region.blocks.map((block) => ({ ...block, start: block.start + from }));
  if (anchor < blocks.length) {
    const again = fresh.pop();
    const was = blocks[anchor];
    // Its source lies past the edit: the same span means the same block (its ids aside, kept from before).
    if (!again || again.start !== was.start + delta || again.size !== was.size) return null;
  }
  // Heading ids count every earlier heading: the region's stay right only
  // while its headings are the same ones, which then keep their ids.
  const replaced = blocks.slice(first, anchor);
  const before = headingSources(replaced);
  const after = headingSources(fresh);
  if (before.length !== after.length || before.some((source, at) => source !== after[at])) return null;
  if (before.length > 0) {
    const ids = replaced.flatMap((block) => block.tokens.filter((token) => token.type === 'heading_open').map((token) => token.attrGet('id')));
    let next = 0;
    for (const block of fresh) {
      let headings = false;
      for (const token of block.tokens) {
        if (token.type !== 'heading_open') continue;
        headings = true;
        const id = ids[next++];
        if (id === null) token.attrs = (token.attrs ?? []).filter(([name]) => name !== 'id');
        else token.attrSet('id', id);
      }
      if (headings) block.key = blockKey(text.slice(block.start, block.start + block.size), block.tokens, '');
    }
  }
  const rest = delta === 0 ? blocks.slice(anchor) : blocks.slice(anchor).map((block) => ({ ...block, start: block.start + delta }));
  return { text, blocks: [...blocks.slice(0, first), ...fresh, ...rest], env: previous.env, exactOffsets: true };
}

/**
 * Inline parsing and the late core rules on a copy of the tokens, then their
 * HTML, unsanitised, and whether any of it is the document's own markup.
 */
function renderTokens(tokens: Token[], env: Record<string, unknown>): { html: string; raw: boolean } {
  const state = new markdown.core.State('', markdown, env);
  // Inline parsing fills the tokens' children; a copy keeps the block reusable.
  state.tokens = tokens.map((token) => {
    const copy = Object.assign(Object.create(Object.getPrototypeOf(token)), token) as Token;
    if (token.type === 'inline') copy.children = [];
    return copy;
  });
  for (const rule of splitCoreRules().late) rule(state);
  const raw = state.tokens.some((token) => token.type === 'html_block' || (token.type === 'inline' && token.children!.some((child) => child.type === 'html_inline')));
  return { html: markdown.renderer.render(state.tokens, markdown.options, env), raw };
}

/**
 * The block's HTML, unsanitised: inline parsing and the late core rules run
 * on its tokens alone. `references` names the references of `env`; HTML the
 * parse made with the same ones is used as it is.
 */
export function renderBlock(block: MarkdownBlock, env: Record<string, unknown>, references?: string): string {
  if (block.html && block.html.references === references) return block.html.text;
  return renderTokens(block.tokens, env).html;
}

/** The short name of the env's references that block HTML is kept under. */
export function referencesOf(env: Record<string, unknown>): string {
  return referencesName(env);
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
 * The blocks end where the HTML reader is clean (see parseBlocks), so every
 * border comes through; should one not, each block is sanitised on its own,
 * which is what the borders promise the whole would give.
 */
export function sanitizeBatch(htmls: string[]): Node[][] {
  const fragment = sanitizer.sanitize(htmls.join(SEPARATOR), { ...SANITIZE_CONFIG, RETURN_DOM_FRAGMENT: true });
  const parts: Node[][] = [[]];
  for (const node of Array.from(fragment?.childNodes ?? [])) {
    if (isSeparator(node)) parts.push([]);
    else parts[parts.length - 1].push(node);
  }
  if (parts.length === htmls.length) return parts;
  return htmls.map((html) => Array.from(sanitizer.sanitize(html, { ...SANITIZE_CONFIG, RETURN_DOM_FRAGMENT: true })?.childNodes ?? []));
}
