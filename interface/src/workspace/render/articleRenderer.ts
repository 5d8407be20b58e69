// Fills a document article progressively: the first screen is inserted before
// the page paints, the rest follows in slices of about 30 ms so the window
// stays responsive, and an edit inserts only the blocks that changed. Blocks
// already rendered are kept by their source and reused.
import { PARSE_PIECE_CHARS, PieceParser, parseBlocks, parseText, referencesOf, renderBlock, reparseEdit, sanitizeBatch, type MarkdownBlock, type ParsedText } from './blocks';
import { resolveDocumentPictures } from './documentAddresses';
import { languagesRegistered, onLanguagesLoaded, loadLanguages } from './highlight';
import { probeFaces } from './facesProbe';
import { afterNextPaint } from '../../shell/nextPaint';

export const SLICE_MS = 30;
/** Enough text for a screen or two; more costs time before the first paint. */
const FIRST_BATCH_CHARS = 6000;
/**
 * A new document longer than this shows its first screen from a parse of its
 * start alone; the whole text is parsed in the next task. (The block parse of
 * a megabyte takes a few hundred milliseconds before anything could show.)
 */
export const HEAD_PARSE_CHARS = 2 * PARSE_PIECE_CHARS;

interface ShownBlock {
  key: string;
  /** Null while the block waits for its turn to be rendered. */
  nodes: Node[] | null;
}

/**
 * Rendered blocks by key, for one document path (pictures are resolved against
 * it). A view may keep one across the articles it shows, so a mode switch
 * renders nothing again.
 */
export class BlockCache {
  documentPath = '';
  readonly blocks = new Map<string, Node[]>();
  /** The last parse of the document's text: a mode switch or an edit starts from it. */
  parsed: ParsedText | null = null;
}

export interface ArticleRendererOptions {
  /** Called whenever every block of the text is in the article. */
  onComplete?: () => void;
  cache?: BlockCache;
  /** How much text one parse task takes; a document over twice this is parsed in pieces. */
  pieceChars?: number;
}

function fenceLanguagesOf(blocks: MarkdownBlock[]): Set<string> {
  const languages = new Set<string>();
  for (const block of blocks) {
    if (!block.hasFence) continue;
    for (const token of block.tokens) if (token.type === 'fence') languages.add(token.info.trim().split(/\s+/)[0] ?? '');
  }
  languages.delete('');
  return languages;
}

/** A shown block's nodes and where its source lies in the parsed text (see ParsedText.exactOffsets). */
export interface PlacedBlock {
  nodes: readonly Node[];
  start: number;
  end: number;
}

const renderers = new WeakMap<Element, ArticleRenderer>();

/** The renderer that owns an article's content, for the views that place the reader in it. */
export function rendererOf(article: Element): ArticleRenderer | undefined {
  return renderers.get(article);
}

export class ArticleRenderer {
  private shown: ShownBlock[] = [];
  /** The source blocks `shown` stands for, index by index. */
  private shownSource: MarkdownBlock[] = [];
  private readonly store: BlockCache;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private documentPath = '';
  /** What is shown comes from a document's start (see `update`). */
  private startShown = false;
  private readonly unsubscribe: () => void;
  private readonly pieceChars: number;
  private readonly headChars: number;
  /** Removes the probe asking for a long document's faces (see facesProbe.ts), while it is there. */
  private removeProbe: (() => void) | null = null;

  constructor(
    private readonly article: HTMLElement,
    private readonly options: ArticleRendererOptions = {},
  ) {
    renderers.set(article, this);
    this.store = options.cache ?? new BlockCache();
    this.pieceChars = options.pieceChars ?? PARSE_PIECE_CHARS;
    this.headChars = 2 * this.pieceChars;
    // An article left by an earlier renderer is started afresh.
    article.replaceChildren();
    this.unsubscribe = onLanguagesLoaded(() => {
      // Only the code blocks change: their keys do, and the parse is reused.
      if (this.store.parsed) this.show(this.store.parsed.blocks, this.store.parsed.env);
    });
  }

  /**
   * Renders the text; the first screen is in the article when this returns.
   * A `partial` text is the start of a document whose rest is still arriving:
   * only its first screen shows, from the blocks that cannot change.
   */
  update(text: string, documentPath: string, partial = false): void {
    performance.mark('velsor:render');
    if (documentPath !== this.store.documentPath) {
      this.store.blocks.clear();
      this.store.parsed = null;
      this.store.documentPath = documentPath;
    }
    if (documentPath !== this.documentPath) {
      this.article.replaceChildren();
      this.shown = [];
      this.endProbe();
    }
    this.documentPath = documentPath;
    const afterStart = this.startShown;
    this.startShown = partial;
    if (partial) return this.showStart(text);
    // The whole after its start goes on in pieces too: the start's blocks stay.
    if ((this.shown.length === 0 || afterStart) && text.length > this.headChars && !this.store.parsed) {
      this.startProbe(text);
      if (PieceParser.suits(text)) this.showInPieces(text);
      else this.showHead(text);
      return;
    }
    this.showParsed(text);
  }

  private showParsed(text: string): void {
    const previous = this.store.parsed;
    let parsed = previous;
    if (!parsed || parsed.text !== text) {
      // An edit parses only the blocks around it where that gives the same blocks.
      parsed = (previous && reparseEdit(previous, text)) ?? parseText(text);
      this.store.parsed = parsed;
    }
    void loadLanguages(fenceLanguagesOf(parsed.blocks));
    this.show(parsed.blocks, parsed.env);
  }

  /**
   * The first screen from the first piece of the parse; the other pieces each
   * in a task of their own, then the whole article.
   */
  private showInPieces(text: string): void {
    const parser = new PieceParser(text, this.pieceChars);
    const head = parser.step();
    void loadLanguages(fenceLanguagesOf(head));
    if (!parser.done) this.show(head, parser.env, 'first screen');
    const step = () => {
      this.timer = null;
      // Pieces take a few milliseconds each: a task of one piece would spend
      // as long waiting for its turn (timers nested this deep are clamped) as
      // parsing, so a task parses pieces for a slice's time.
      const until = performance.now() + SLICE_MS;
      while (!parser.done && performance.now() < until) parser.step();
      if (!parser.done) {
        this.timer = setTimeout(step, 0);
        return;
      }
      this.store.parsed = parser.result();
      void loadLanguages(fenceLanguagesOf(this.store.parsed.blocks));
      this.show(this.store.parsed.blocks, this.store.parsed.env);
    };
    if (parser.done) step();
    else this.timer = setTimeout(step, 0);
  }

  private showStart(text: string): void {
    this.store.parsed = null;
    const parser = new PieceParser(text, this.pieceChars);
    const head = parser.step();
    // The text's last block may go on past what has arrived.
    const final = parser.done ? head.slice(0, -1) : head;
    void loadLanguages(fenceLanguagesOf(final));
    this.show(final, parser.env, 'first screen');
  }

  /**
   * The first screen from the text's start, then the whole. Heading ids count
   * only earlier headings, so the start's blocks are those of the whole text
   * (and are kept), except its last one, which may go on past the cut, and
   * blocks using references defined further down (rendered again).
   */
  private showHead(text: string): void {
    // The whole parse replaces this one; nothing may show the last document's meanwhile.
    this.store.parsed = null;
    const cut = text.lastIndexOf('\n\n', this.headChars);
    const head = parseBlocks(text.slice(0, cut > 0 ? cut : this.headChars));
    // A start of one block (a long first paragraph) gives nothing to show early.
    if (head.blocks.length < 2) return this.showParsed(text);
    void loadLanguages(fenceLanguagesOf(head.blocks));
    this.show(head.blocks.slice(0, -1), head.env, 'first screen');
    this.timer = setTimeout(() => {
      this.timer = null;
      this.showParsed(text);
    }, 0);
  }

  /**
   * Brings the article to the blocks: blocks whose key is shown already stay
   * where they are (in order), the others are rendered, the first screen at
   * once and the rest in slices.
   */
  private show(blocks: MarkdownBlock[], env: Record<string, unknown>, extent: 'all' | 'first screen' = 'all'): void {
    this.cancel();
    this.article.dataset.rendered = 'partial';
    // Code is kept by the languages there were to colour it: the cache outlives
    // this article, and a later one must not take code rendered plain before
    // its language arrived.
    const languages = languagesRegistered();
    const keys = blocks.map((block) => (block.hasFence ? `${block.key}\u0000${languages}` : block.key));

    // The shown blocks of each key in page order, and how far each list is used:
    // a document of many equal blocks (list items, rules) is matched in one pass.
    const shownByKey = new Map<string, { list: { index: number; block: ShownBlock }[]; next: number }>();
    this.shown.forEach((block, index) => {
      if (!block.nodes) return;
      const candidates = shownByKey.get(block.key);
      if (candidates) candidates.list.push({ index, block });
      else shownByKey.set(block.key, { list: [{ index, block }], next: 0 });
    });
    // Reuse in order only: a block that moved is inserted anew (from the cache).
    let lastIndex = -1;
    const next: ShownBlock[] = keys.map((key) => {
      const candidates = shownByKey.get(key);
      if (!candidates) return { key, nodes: null };
      const { list } = candidates;
      while (candidates.next < list.length && list[candidates.next].index <= lastIndex) candidates.next++;
      if (candidates.next >= list.length) return { key, nodes: null };
      const taken = list[candidates.next++];
      lastIndex = taken.index;
      return taken.block;
    });
    const kept = new Set(next);
    for (const old of this.shown) if (!kept.has(old) && old.nodes) for (const node of old.nodes) node.parentNode?.removeChild(node);

    // Each missing block goes in before the next block that stays.
    const pending: { index: number; anchor: Node | null }[] = [];
    let anchor: Node | null = null;
    for (let index = next.length - 1; index >= 0; index--) {
      const nodes = next[index].nodes;
      if (nodes) anchor = nodes.find((node) => node.parentNode === this.article) ?? anchor;
      else pending.push({ index, anchor });
    }
    pending.reverse();
    this.shown = next;
    this.shownSource = blocks;
    this.pruneCache(keys);

    if (pending.length === 0 && extent === 'first screen') return;
    const finish = () => {
      this.endProbe();
      this.article.dataset.rendered = 'complete';
      this.options.onComplete?.();
    };
    if (pending.length === 0) return finish();
    const references = referencesOf(env);
    let done = 0;
    /** Renders blocks until the batch holds `sourceChars` of text or the time is up, and inserts them with one sanitising. */
    const insertBatch = (sourceChars: number, until: number) => {
      const batch: { index: number; anchor: Node | null; html?: string }[] = [];
      let chars = 0;
      do {
        const item: { index: number; anchor: Node | null; html?: string } = pending[done++];
        const key = keys[item.index];
        if (!this.store.blocks.has(key)) item.html = renderBlock(blocks[item.index], env, references);
        chars += blocks[item.index].size;
        batch.push(item);
      } while (done < pending.length && chars < sourceChars && performance.now() < until);
      this.insert(batch, keys);
    };
    // The first screen before the page paints; small edits end here too.
    do insertBatch(FIRST_BATCH_CHARS, Infinity);
    while (done < pending.length && !this.fillsTheScreen());
    performance.mark('velsor:first-screen');
    if (extent === 'first screen') return;
    if (done >= pending.length) return finish();

    const slice = () => {
      this.timer = null;
      // About half of a slice goes to rendering, the rest to sanitising and inserting it.
      insertBatch(Infinity, performance.now() + SLICE_MS / 2);
      if (done < pending.length) this.timer = setTimeout(slice, 0);
      else finish();
    };
    this.timer = setTimeout(slice, 0);
  }

  /** The blocks in the article, in order, with the source each came from. */
  placedBlocks(): PlacedBlock[] {
    const placed: PlacedBlock[] = [];
    this.shown.forEach((block, index) => {
      const source = this.shownSource[index];
      if (block.nodes && source) placed.push({ nodes: block.nodes, start: source.start, end: source.start + source.size });
    });
    return placed;
  }

  dispose(): void {
    renderers.delete(this.article);
    this.cancel();
    this.unsubscribe();
    this.endProbe();
  }

  /** Once the first screen is painted: its own faces come first. */
  private startProbe(text: string): void {
    this.endProbe();
    let live = true;
    let remove: (() => void) | null = null;
    this.removeProbe = () => {
      live = false;
      remove?.();
    };
    afterNextPaint(() => {
      if (live) remove = probeFaces(this.article, text);
    });
  }

  private endProbe(): void {
    this.removeProbe?.();
    this.removeProbe = null;
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private fillsTheScreen(): boolean {
    const bottom = this.article.getBoundingClientRect().bottom;
    const viewport = this.article.ownerDocument.defaultView?.innerHeight ?? 0;
    return bottom > viewport;
  }

  private insert(batch: { index: number; anchor: Node | null; html?: string }[], keys: string[]): void {
    const rendered = batch.filter((item) => item.html !== undefined);
    if (rendered.length > 0) {
      const parts = sanitizeBatch(rendered.map((item) => item.html!));
      rendered.forEach((item, at) => this.store.blocks.set(keys[item.index], resolveDocumentPictures(parts[at], this.documentPath)));
    }
    // Consecutive blocks before the same anchor go in together.
    let fragment = this.article.ownerDocument.createDocumentFragment();
    batch.forEach((item, at) => {
      // A block's nodes are reused while they are out of the page; a second
      // block of the same source gets a copy.
      let nodes = this.store.blocks.get(keys[item.index])!;
      if (nodes.some((node) => node.isConnected || node.parentNode === fragment)) nodes = nodes.map((node) => node.cloneNode(true));
      for (const node of nodes) fragment.appendChild(node);
      this.shown[item.index] = { key: keys[item.index], nodes };
      if (at === batch.length - 1 || batch[at + 1].anchor !== item.anchor) {
        this.article.insertBefore(fragment, item.anchor);
        fragment = this.article.ownerDocument.createDocumentFragment();
      }
    });
  }

  // Keeps what the text shows now, and a document's worth of what it showed
  // before, so undoing an edit finds its blocks again.
  private pruneCache(keys: string[]): void {
    if (this.store.blocks.size <= 2 * keys.length + 64) return;
    const wanted = new Set(keys);
    for (const key of this.store.blocks.keys()) if (!wanted.has(key)) this.store.blocks.delete(key);
  }
}
