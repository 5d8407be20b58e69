// Fills a document article progressively: the first screen is inserted before
// the page paints, the rest follows in slices of about 30 ms so the window
// stays responsive, and an edit inserts only the blocks that changed. Blocks
// already rendered are kept by their source and reused.
import { parseBlocks, renderBlock, sanitizeBatch, type MarkdownBlock } from './blocks';
import { resolveDocumentPictures } from './documentAddresses';
import { onLanguagesLoaded, loadLanguages } from './highlight';

export const SLICE_MS = 30;
const CHUNK_BLOCKS = 12;

interface ShownBlock {
  key: string;
  nodes: Node[];
}

/**
 * Rendered blocks by key, for one document path (pictures are resolved against
 * it). A view may keep one across the articles it shows, so a mode switch
 * renders nothing again.
 */
export class BlockCache {
  documentPath = '';
  readonly blocks = new Map<string, Node[]>();
}

export interface ArticleRendererOptions {
  /** Called whenever every block of the text is in the article. */
  onComplete?: () => void;
  cache?: BlockCache;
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

export class ArticleRenderer {
  private shown: ShownBlock[] = [];
  private readonly store: BlockCache;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private text = '';
  private documentPath = '';
  private languagesVersion = 0;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly article: HTMLElement,
    private readonly options: ArticleRendererOptions = {},
  ) {
    this.store = options.cache ?? new BlockCache();
    // An article left by an earlier renderer is started afresh.
    article.replaceChildren();
    this.unsubscribe = onLanguagesLoaded(() => {
      this.languagesVersion++;
      this.update(this.text, this.documentPath);
    });
  }

  /** Renders the text; the first screen is in the article when this returns. */
  update(text: string, documentPath: string): void {
    this.cancel();
    if (documentPath !== this.store.documentPath) {
      this.store.blocks.clear();
      this.store.documentPath = documentPath;
    }
    if (documentPath !== this.documentPath) {
      this.article.replaceChildren();
      this.shown = [];
    }
    this.text = text;
    this.documentPath = documentPath;
    this.article.dataset.rendered = 'partial';

    const { blocks, env } = parseBlocks(text);
    const keys = blocks.map((block) => (block.hasFence ? `${block.key}\u0000${this.languagesVersion}` : block.key));
    void loadLanguages(fenceLanguagesOf(blocks));

    let prefix = 0;
    while (prefix < keys.length && prefix < this.shown.length && keys[prefix] === this.shown[prefix].key) prefix++;
    let suffix = 0;
    while (
      suffix < keys.length - prefix &&
      suffix < this.shown.length - prefix &&
      keys[keys.length - 1 - suffix] === this.shown[this.shown.length - 1 - suffix].key
    ) {
      suffix++;
    }
    const kept = this.shown.slice(this.shown.length - suffix);
    for (const stale of this.shown.slice(prefix, this.shown.length - suffix)) for (const node of stale.nodes) node.parentNode?.removeChild(node);
    this.shown = this.shown.slice(0, prefix);
    const anchor = kept.find((block) => block.nodes.length > 0)?.nodes[0] ?? null;
    const pending = blocks.slice(prefix, blocks.length - suffix).map((block, index) => ({ block, key: keys[prefix + index] }));
    this.pruneCache(keys);

    const finish = () => {
      this.shown.push(...kept);
      this.article.dataset.rendered = 'complete';
      this.options.onComplete?.();
    };
    let next = 0;
    const insertChunk = () => {
      const chunk = pending.slice(next, next + CHUNK_BLOCKS);
      next += chunk.length;
      this.insert(chunk, env, anchor);
    };
    // The first screen before the page paints; small edits end here too.
    do insertChunk();
    while (next < pending.length && !this.fillsTheScreen());
    if (next >= pending.length) return finish();

    const slice = () => {
      this.timer = null;
      const deadline = performance.now() + SLICE_MS;
      while (next < pending.length && performance.now() < deadline) insertChunk();
      if (next < pending.length) this.timer = setTimeout(slice, 0);
      else finish();
    };
    this.timer = setTimeout(slice, 0);
  }

  dispose(): void {
    this.cancel();
    this.unsubscribe();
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

  private insert(chunk: { block: MarkdownBlock; key: string }[], env: Record<string, unknown>, anchor: Node | null): void {
    const missing = chunk.filter(({ key }) => !this.store.blocks.has(key));
    if (missing.length > 0) {
      const parts = sanitizeBatch(missing.map(({ block }) => renderBlock(block, env)));
      missing.forEach(({ key }, index) => this.store.blocks.set(key, resolveDocumentPictures(parts[index], this.documentPath)));
    }
    const fragment = this.article.ownerDocument.createDocumentFragment();
    for (const { key } of chunk) {
      // A block's nodes are reused while they are out of the page; a second
      // block of the same source gets a copy.
      let nodes = this.store.blocks.get(key)!;
      if (nodes.some((node) => node.isConnected || node.parentNode === fragment)) nodes = nodes.map((node) => node.cloneNode(true));
      for (const node of nodes) fragment.appendChild(node);
      this.shown.push({ key, nodes });
    }
    this.article.insertBefore(fragment, anchor);
  }

  // Keeps what the text shows now, and a document's worth of what it showed
  // before, so undoing an edit finds its blocks again.
  private pruneCache(keys: string[]): void {
    if (this.store.blocks.size <= 2 * keys.length + 64) return;
    const wanted = new Set(keys);
    for (const key of this.store.blocks.keys()) if (!wanted.has(key)) this.store.blocks.delete(key);
  }
}
