// The page's side of the article's worker (backgroundWork.ts): it sends a long
// document's text and hands out each block's HTML, joined from the worker's
// top-level blocks, once all of it has arrived. Every piece of it is still
// sanitised on the page before it shows.
import type { MarkdownBlock } from './blocks';
import type { RenderAnswer, RenderRequest } from './backgroundWork';
import { canonicalLanguage, isLanguageLoaded } from './highlight';
import { markdown } from './markdownEngine';

/** The part of a worker the article uses. */
export interface WorkerPort {
  postMessage(message: RenderRequest): void;
  onmessage: ((event: MessageEvent<RenderAnswer>) => void) | null;
  onerror: ((event: Event) => void) | null;
  terminate(): void;
}

export interface BackgroundListener {
  /** More HTML has arrived, or none will: what waited for it may go on. */
  more(): void;
}

/** What `htmlOf` answers for a block whose HTML is still being made. */
export const LATER = Symbol('later');

/** The language a fence's code is coloured in, as markdown-it hands it to the highlighter. */
function fenceLanguage(info: string): string {
  return markdown.utils.unescapeAll(info).trim().split(/\s+/)[0] ?? '';
}

/** One text's top-level blocks' HTML from the worker, as it comes. */
export class BackgroundText {
  private readonly starts: number[] = [];
  private readonly ends: number[] = [];
  private readonly htmls: string[] = [];
  private languages = new Set<string>();
  /** More HTML may come. */
  private live = true;

  constructor(
    private readonly listener: BackgroundListener,
    private readonly release: () => void,
  ) {}

  receive(answer: RenderAnswer): void {
    if (!this.live) return;
    if (answer.kind === 'failed') return this.lost();
    this.starts.push(...answer.starts);
    this.ends.push(...answer.ends);
    this.htmls.push(...answer.htmls);
    this.languages = new Set(answer.languages);
    if (answer.last) this.stop();
    this.listener.more();
  }

  /**
   * The block's HTML, joined from the top-level blocks it spans in the text;
   * LATER while they are still being made; undefined where the page renders
   * it itself: a block the worker's blocks do not tile exactly, or code the
   * worker coloured with other languages than the page has now.
   */
  htmlOf(block: MarkdownBlock): string | typeof LATER | undefined {
    const end = block.start + block.size;
    let at = this.firstFrom(block.start);
    if (at === this.starts.length) return this.live ? LATER : undefined;
    if (this.starts[at] !== block.start || (block.hasFence && !this.coloursAgree(block))) return undefined;
    let html = '';
    for (; ; at++) {
      if (at === this.starts.length) return this.live ? LATER : undefined;
      html += this.htmls[at];
      if (this.ends[at] === end) return html;
      if (this.ends[at] > end) return undefined;
    }
  }

  /** The worker is gone: nothing more comes, and what waits is done on the page. */
  lost(): void {
    if (!this.live) return;
    this.stop();
    this.listener.more();
  }

  /** No longer wanted. */
  cancel(): void {
    this.stop();
  }

  private stop(): void {
    if (!this.live) return;
    this.live = false;
    this.release();
  }

  /** Index of the first top-level block starting at or after the offset. */
  private firstFrom(offset: number): number {
    let low = 0;
    let high = this.starts.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.starts[middle] < offset) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  private coloursAgree(block: MarkdownBlock): boolean {
    return block.tokens.every((token) => {
      if (token.type !== 'fence') return true;
      const language = fenceLanguage(token.info);
      const name = canonicalLanguage(language);
      return isLanguageLoaded(language) === (name !== undefined && this.languages.has(name));
    });
  }
}

/** Sends texts to one worker, started on the first text, and routes its answers. */
export class BackgroundRenderer {
  private port: WorkerPort | null | undefined;
  private readonly texts = new Map<number, BackgroundText>();
  private next = 1;

  constructor(private readonly connect: () => WorkerPort | null) {}

  /** Starts the text's work; null where no worker runs (the page does the work). */
  render(text: string, listener: BackgroundListener): BackgroundText | null {
    const port = this.portOrNull();
    if (!port) return null;
    const id = this.next++;
    const work = new BackgroundText(listener, () => {
      // Once released, a text's answers are dropped, so none reaches a later document.
      if (this.texts.delete(id)) port.postMessage({ id, cancel: true });
    });
    this.texts.set(id, work);
    port.postMessage({ id, text });
    return work;
  }

  private portOrNull(): WorkerPort | null {
    if (this.port !== undefined) return this.port;
    try {
      this.port = this.connect();
    } catch {
      this.port = null;
    }
    const port = this.port;
    if (!port) return null;
    port.onmessage = ({ data }) => this.texts.get(data.id)?.receive(data);
    // A worker that cannot load (or has died) answers nothing more: from now on the page does the work.
    port.onerror = () => {
      port.terminate();
      this.port = null;
      const stranded = Array.from(this.texts.values());
      this.texts.clear();
      for (const work of stranded) work.lost();
    };
    return port;
  }
}

/** The worker every article shares. */
export const articleWorker = new BackgroundRenderer(() =>
  typeof Worker === 'undefined' ? null : (new Worker(new URL('./backgroundWorker.ts', import.meta.url), { type: 'module' }) as unknown as WorkerPort),
);
