// Fills a document article progressively: the first screen is inserted before
// the page paints, the rest follows in slices of about 30 ms so the window
// stays responsive, and an edit inserts only the blocks that changed. Blocks
// already rendered are kept by their source and reused.
//
// The blocks go into groups of a few screens each, and the engine lays out
// and paints only the groups near the view (content-visibility in index.css);
// the others keep an estimated height, or the one they last had. So filling a
// long article costs about what it holds near the view, while every block
// stays in the page for find, links to headings and scrolling anywhere.
// (Kept out of layout one by one, tens of thousands of blocks cost the
// engine more per frame than laying them all out.)
import { PARSE_PIECE_CHARS, PieceParser, parseBlocks, parseText, referencesOf, renderBlock, reparseEdit, sanitizeBatch, type MarkdownBlock, type ParsedText } from './blocks';
import { resolveDocumentPictures } from './documentAddresses';
import { languagesRegistered, onLanguagesLoaded, loadLanguages } from './highlight';
import { probeFaces } from './facesProbe';
import { afterNextPaint } from '../../shell/nextPaint';
import { keepPlace } from './keepPlace';

export const SLICE_MS = 30;
/**
 * How long a task of the parse takes: it changes nothing in the page, so the
 * frame after it costs the engine next to nothing, and longer tasks spend
 * less of a long text's parse waiting for frames.
 */
const PARSE_TASK_MS = 2 * SLICE_MS;
/** Source characters a slice of the fill takes at the most. */
const SLICE_SOURCE_CHARS = 96 * 1024;
/** The longest a slice waits for a frame: a window that draws none still fills. */
const FRAME_WAIT_MS = 100;
/** Enough text for a screen or two; more costs time before the first paint. */
const FIRST_BATCH_CHARS = 6000;
/**
 * A new document longer than this shows its first screen from a parse of its
 * start alone; the whole text is parsed in the next task. (The block parse of
 * a megabyte takes a few hundred milliseconds before anything could show.)
 */
export const HEAD_PARSE_CHARS = 2 * PARSE_PIECE_CHARS;

/** Source characters a group holds before the next one may start: a few screens. */
const GROUP_CHARS = 24 * 1024;
export const GROUP_ATTRIBUTE = 'data-blocks';
export const GROUP_HEIGHT = '--blocks-height';
/**
 * Marks the groups of a short document, which is always laid out whole: the
 * engine decides which groups are near the view only when it draws, and
 * until then takes a new group at its estimated height, so that what is
 * measured right after it is shown (a reading position placed again, the
 * document's height, its text as laid out) would be off for no gain.
 */
export const SHORT_ATTRIBUTE = 'data-short';
const SHORT_CHARS = 2 * GROUP_CHARS;
/**
 * A group starts only before a block whose first element has no top margin
 * in the article's styles: a group's margins never collapse with those of
 * its neighbours, and these blocks' spacing stays what it would be anyway.
 */
const GROUP_STARTS = new Set(['P', 'UL', 'OL', 'TABLE', 'BLOCKQUOTE', 'PRE', 'DIV']);
const LINE_PX = 26;
const CHARS_PER_LINE = 90;
const BLOCK_GAP_PX = 16;

/** A block's height before it is laid out, from its source: its lines, a long one taking several. */
export function estimatedHeight(block: MarkdownBlock): number {
  let first = Infinity;
  let last = 0;
  for (const token of block.tokens) {
    if (!token.map) continue;
    first = Math.min(first, token.map[0]);
    last = Math.max(last, token.map[1]);
  }
  const lines = Math.max(1, last - first, Math.ceil(block.size / CHARS_PER_LINE));
  return Math.round(lines * LINE_PX + BLOCK_GAP_PX);
}

interface BatchItem {
  index: number;
  /** The node the block goes before; null: at the article's end. */
  anchor: Node | null;
  html?: string;
}

/** The last group of the article, which blocks added at the end go into while it has room. */
interface OpenGroup {
  element: HTMLElement;
  chars: number;
  height: number;
}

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
  private openGroup: OpenGroup | null = null;
  /** The fill's next slice, while it waits for a frame (see afterFrame). */
  private nextSlice: (() => void) | null = null;
  private readonly place = keepPlace();
  /** The text shown is short (see SHORT_ATTRIBUTE). */
  private short = false;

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
      this.openGroup = null;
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
      // Pieces take a few milliseconds each: a task of one piece would spend
      // as long waiting for its turn as parsing, so a task parses pieces for
      // a while.
      const until = performance.now() + PARSE_TASK_MS;
      while (!parser.done && performance.now() < until) parser.step();
      // Settling the whole parse and starting the fill from it each cost
      // about a slice or more for a long text: each gets tasks of its own.
      // A frame goes between any two: tasks queued back to back would hold
      // off the engine's drawing for several of them.
      this.afterFrame(parser.done ? settle : step);
    };
    const settle = () => {
      if (!parser.settle(performance.now() + PARSE_TASK_MS)) {
        this.afterFrame(settle);
        return;
      }
      this.store.parsed = parser.result();
      void loadLanguages(fenceLanguagesOf(this.store.parsed.blocks));
      this.afterFrame(fill);
    };
    const fill = () => {
      const parsed = this.store.parsed!;
      this.show(parsed.blocks, parsed.env);
    };
    if (parser.done) {
      this.store.parsed = parser.result();
      void loadLanguages(fenceLanguagesOf(this.store.parsed.blocks));
      this.show(this.store.parsed.blocks, this.store.parsed.env);
    } else this.afterFrame(step);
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
    const emptied = new Set<ParentNode>();
    for (const old of this.shown) {
      if (kept.has(old) || !old.nodes) continue;
      for (const node of old.nodes) {
        const parent = node.parentNode;
        if (!parent) continue;
        parent.removeChild(node);
        if (!parent.firstChild) emptied.add(parent);
      }
    }
    for (const group of emptied) if (group !== this.article) (group as Element).remove();

    // Each missing block goes in before the next block that stays.
    const pending: BatchItem[] = [];
    let anchor: Node | null = null;
    for (let index = next.length - 1; index >= 0; index--) {
      const nodes = next[index].nodes;
      if (nodes) anchor = nodes.find((node) => node.parentNode !== null) ?? anchor;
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
      const batch: BatchItem[] = [];
      let chars = 0;
      do {
        const item = pending[done++];
        const key = keys[item.index];
        if (!this.store.blocks.has(key)) item.html = renderBlock(blocks[item.index], env, references);
        // A block rendered before costs only its inserting and styling, about a third.
        chars += item.html === undefined ? blocks[item.index].size / 3 : blocks[item.index].size;
        batch.push(item);
      } while (done < pending.length && chars < sourceChars && performance.now() < until);
      this.insert(batch, keys, blocks);
    };
    // The first screen before the page paints; small edits end here too.
    const last = blocks[blocks.length - 1];
    this.short = last.start + last.size <= SHORT_CHARS;
    do insertBatch(FIRST_BATCH_CHARS, Infinity);
    while (done < pending.length && !this.fillsTheScreen());
    performance.mark('velsor:first-screen');
    if (extent === 'first screen') return;
    if (done >= pending.length) return finish();

    const slice = () => {
      this.timer = null;
      // About half of a slice goes to rendering, the rest to sanitising and
      // inserting it; blocks rendered before (a repeated block, a mode switch)
      // cost only their inserting, which the source bound keeps in a slice,
      // as it keeps the styling of what the slice inserted in a frame.
      insertBatch(SLICE_SOURCE_CHARS, performance.now() + SLICE_MS / 2);
      if (done < pending.length) this.afterFrame(slice);
      else finish();
    };
    this.afterFrame(slice);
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
    this.place.disconnect();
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
    this.nextSlice = null;
  }

  /**
   * Runs the next task of the parse or the fill once a frame has been drawn
   * since the last: the engine styles what a slice inserted in that frame,
   * and tasks run back to back would hold it off for several of them.
   */
  private afterFrame(run: () => void): void {
    const slice = () => {
      if (this.nextSlice !== slice) return;
      this.nextSlice = null;
      run();
    };
    this.nextSlice = slice;
    afterNextPaint(slice, FRAME_WAIT_MS);
  }

  private fillsTheScreen(): boolean {
    const bottom = this.article.getBoundingClientRect().bottom;
    const viewport = this.article.ownerDocument.defaultView?.innerHeight ?? 0;
    return bottom > viewport;
  }

  private insert(batch: BatchItem[], keys: string[], blocks: MarkdownBlock[]): void {
    const rendered = batch.filter((item) => item.html !== undefined);
    if (rendered.length > 0) {
      const parts = sanitizeBatch(rendered.map((item) => item.html!));
      rendered.forEach((item, at) => this.store.blocks.set(keys[item.index], resolveDocumentPictures(parts[at], this.documentPath)));
    }
    const doc = this.article.ownerDocument;
    // Consecutive blocks before the same anchor go in together; so do those
    // of one group at the end.
    let fragment = doc.createDocumentFragment();
    const flush = (anchor: Node | null) => {
      if (!fragment.firstChild) return;
      if (anchor) anchor.parentNode!.insertBefore(fragment, anchor);
      else this.openGroup!.element.appendChild(fragment);
      fragment = doc.createDocumentFragment();
    };
    batch.forEach((item, at) => {
      // A block's nodes are reused while they are out of the page; a second
      // block of the same source gets a copy.
      let nodes = this.store.blocks.get(keys[item.index])!;
      if (nodes.some((node) => node.isConnected || node.parentNode === fragment)) nodes = nodes.map((node) => node.cloneNode(true));
      this.shown[item.index] = { key: keys[item.index], nodes };
      if (item.anchor === null) {
        const block = blocks[item.index];
        const group = this.groupAtEnd(nodes, block.size);
        if (group !== this.openGroup) {
          flush(null);
          this.openGroup = group;
        }
        group.chars += block.size;
        group.height += estimatedHeight(block);
      }
      for (const node of nodes) fragment.appendChild(node);
      if (at === batch.length - 1 || batch[at + 1].anchor !== item.anchor) flush(item.anchor);
    });
    if (this.openGroup) this.openGroup.element.style.setProperty(GROUP_HEIGHT, `${this.openGroup.height}px`);
  }

  /** The group that a block added at the article's end goes into: the last one, or a new one when that is full. */
  private groupAtEnd(nodes: Node[], size: number): OpenGroup {
    const open = this.openGroup;
    const last = this.article.lastElementChild;
    if (open && open.element === last) {
      const first = nodes.find((node): node is Element => node.nodeType === Node.ELEMENT_NODE);
      if (open.chars + size <= GROUP_CHARS || !first || !GROUP_STARTS.has(first.tagName)) return open;
      open.element.style.setProperty(GROUP_HEIGHT, `${open.height}px`);
    }
    const element = this.article.ownerDocument.createElement('div');
    element.setAttribute(GROUP_ATTRIBUTE, '');
    if (this.short) element.setAttribute(SHORT_ATTRIBUTE, '');
    this.article.appendChild(element);
    this.place.watch(element);
    return { element, chars: 0, height: 0 };
  }

  // Keeps what the text shows now, and a document's worth of what it showed
  // before, so undoing an edit finds its blocks again.
  private pruneCache(keys: string[]): void {
    if (this.store.blocks.size <= 2 * keys.length + 64) return;
    const wanted = new Set(keys);
    for (const key of this.store.blocks.keys()) if (!wanted.has(key)) this.store.blocks.delete(key);
  }
}
