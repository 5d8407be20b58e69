// What the article's worker does for a long document: the HTML of its
// top-level blocks in text order, from a block parse of its own, handed over a
// run at a time while the page parses the text, sanitises and inserts. The
// page matches each of its blocks to the top-level blocks by where they stand
// in the text. Needs no page: where blocks may be cut (the HTML reader's
// verdict) and the sanitising stay on the page.
import { renderTokens, topBlocksOf } from './blocks';
import { fenceLanguages, hljs, loadLanguages } from './highlight';

export interface RenderRequest {
  id: number;
  /** Set instead of a text: the request of this id is no longer wanted. */
  cancel?: boolean;
  text?: string;
}

export type RenderAnswer =
  | {
      id: number;
      kind: 'html';
      /** Where each top-level block of the run starts in the text, and where its last line ends. */
      starts: number[];
      ends: number[];
      /** Their HTML, unsanitised. */
      htmls: string[];
      /** Every language the code was coloured with. */
      languages: string[];
      /** No more runs come. */
      last: boolean;
    }
  | { id: number; kind: 'failed'; error: string };

/** A run of HTML takes about this long to make. */
const RUN_MS = 20;
/** How long the worker works before it reads its messages (a cancel): a pause costs a few milliseconds. */
const PAUSE_EVERY_MS = 60;

/**
 * Answers one request. `wanted` tells whether it is still the one to work
 * on; `pause` lets the worker read its messages between runs.
 */
export async function renderInBackground(
  request: RenderRequest,
  post: (answer: RenderAnswer) => void,
  wanted: () => boolean,
  pause: () => Promise<void>,
): Promise<void> {
  const { id } = request;
  const text = request.text ?? '';
  try {
    // The languages arrive while the text is parsed; the code is coloured as the page will colour it.
    const languages = loadLanguages(fenceLanguages(text));
    const env: Record<string, unknown> = {};
    const { source, tops } = topBlocksOf(text, env);
    const lineStarts = [0];
    for (let i = source.indexOf('\n'); i >= 0; i = source.indexOf('\n', i + 1)) lineStarts.push(i + 1);
    const offset = (line: number) => (line < 0 ? -1 : line < lineStarts.length ? lineStarts[line] : source.length);
    // Fences the quick look missed (inside lists, quotes) are asked for as the page asks for them.
    const named = tops.flatMap((top) => top.tokens.filter((token) => token.type === 'fence').map((token) => token.info.trim().split(/\s+/)[0] ?? ''));
    await Promise.all([languages, loadLanguages(named)]);
    const loaded = hljs.listLanguages();
    const made = new Map<string, string>();
    let paused = performance.now();
    let from = 0;
    do {
      if (performance.now() - paused > PAUSE_EVERY_MS) {
        await pause();
        paused = performance.now();
      }
      if (!wanted()) return;
      const until = performance.now() + RUN_MS;
      const answer: RenderAnswer = { id, kind: 'html', starts: [], ends: [], htmls: [], languages: loaded, last: false };
      for (; from < tops.length && (answer.htmls.length === 0 || performance.now() < until); from++) {
        const top = tops[from];
        const start = offset(top.firstLine);
        const end = offset(top.endLine);
        // A block's HTML follows from its source and its heading ids: a repeated one is made once.
        const ids = top.tokens.filter((token) => token.type === 'heading_open').map((token) => token.attrGet('id') ?? '');
        const key = `${source.slice(start, end)}\u0000${ids.join('\u0000')}`;
        let html = made.get(key);
        if (html === undefined) made.set(key, (html = renderTokens(top.tokens, env).html));
        answer.starts.push(start);
        answer.ends.push(end);
        answer.htmls.push(html);
      }
      answer.last = from >= tops.length;
      post(answer);
    } while (from < tops.length);
  } catch (error) {
    post({ id, kind: 'failed', error: error instanceof Error ? error.message : String(error) });
  }
}
