import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { ArticleRenderer } from './articleRenderer';
import { BackgroundRenderer, type WorkerPort } from './backgroundRender';
import { renderInBackground, type RenderAnswer, type RenderRequest } from './backgroundWork';
import { loadLanguages } from './highlight';
import { OPEN_HTML } from './markdownExamples.fixture';
import { renderMarkdown } from './renderMarkdown';

vi.mock('../../shell/platform', () => ({ convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}` }));

// The worker's code shares this thread's highlighter, so its colours are loaded first.
beforeAll(() => loadLanguages(['js', 'ruby']));

/**
 * The worker's own code behind a port, on this thread: messages are copied
 * as a worker's are, and its answers wait until `deliver`, so a test decides
 * what the page has heard by when. `fail` is a worker that has died.
 */
function worker() {
  const held: (() => void)[] = [];
  let current = 0;
  const port: WorkerPort & { requests: RenderRequest[]; deliver(): void; fail(): void } = {
    requests: [],
    onmessage: null,
    onerror: null,
    terminate: () => undefined,
    postMessage(request) {
      port.requests.push(request);
      if (request.cancel) {
        if (current === request.id) current = 0;
        return;
      }
      current = request.id;
      const copy = structuredClone(request);
      setTimeout(() => {
        void renderInBackground(
          copy,
          (answer: RenderAnswer) => {
            const sent = structuredClone(answer);
            held.push(() => port.onmessage?.({ data: sent } as MessageEvent<RenderAnswer>));
          },
          () => current === copy.id,
          () => new Promise((resolve) => setTimeout(resolve, 0)),
        );
      }, 0);
    },
    deliver: () => held.splice(0).forEach((answer) => answer()),
    fail: () => port.onerror?.(new Event('error')),
  };
  return port;
}

let article: HTMLElement;
let renderer: ArticleRenderer;

function start(port: WorkerPort) {
  vi.useFakeTimers();
  article = document.createElement('article');
  document.body.appendChild(article);
  vi.spyOn(article, 'getBoundingClientRect').mockImplementation(() => ({ bottom: article.children.length > 3 ? 10_000 : 0 }) as DOMRect);
  renderer = new ArticleRenderer(article, { pieceChars: 512, background: new BackgroundRenderer(() => port) });
}

afterEach(() => {
  renderer?.dispose();
  article?.remove();
  vi.useRealTimers();
});

const filler = (from: number, count: number) => Array.from({ length: count }, (_, i) => `Paragraph ${from + i} with *some* "quoted" words.`).join('\n\n');

// References defined at the end, repeated headings and blocks, coloured and
// plain code, and raw HTML left open across blocks.
const LONG = [
  '# Start',
  filler(0, 100),
  'See [the guide][g] and [other].',
  '```js\nconst a = "<b>";\n```',
  '## Start',
  filler(100, 100),
  ...OPEN_HTML.map(([, html]) => html),
  '```ruby\nputs 1\n```',
  filler(0, 100),
  '## Start',
  '- a list [g]\n- of two',
  '[g]: https://example.com/guide "Guide"\n[other]: ./other.md',
].join('\n\n');

const whole = (text: string) => {
  const holder = document.createElement('article');
  holder.innerHTML = renderMarkdown(text);
  return holder.innerHTML;
};

describe('a long document rendered with the worker', () => {
  it('waits for the worker’s HTML and ends as the whole-text rendering, also after an edit', async () => {
    const port = worker();
    start(port);
    renderer.update(LONG, '/docs/long.md');
    expect(article.querySelector('h1')?.textContent).toBe('Start');
    await vi.runAllTimersAsync();
    expect(article.dataset.rendered).toBe('partial');
    port.deliver();
    await vi.runAllTimersAsync();
    expect(article.dataset.rendered).toBe('complete');
    expect(article.innerHTML).toBe(whole(LONG));
    expect(article.querySelector('pre.hljs .hljs-keyword')?.textContent).toBe('const');

    const edited = LONG.replace('Paragraph 125', 'Paragraph one hundred and twenty-five');
    renderer.update(edited, '/docs/long.md');
    await vi.runAllTimersAsync();
    expect(article.innerHTML).toBe(whole(edited));
  });

  it('shows nothing of a document left while the worker was still on it', async () => {
    const port = worker();
    start(port);
    // The same length and the same places: only the text tells them apart.
    const other = LONG.replaceAll('Paragraph', 'Sentence_').replace('# Start', '# Other');
    renderer.update(LONG, '/docs/a.md');
    await vi.runAllTimersAsync();
    renderer.update(other, '/docs/b.md');
    await vi.runAllTimersAsync();
    // The first document's answers come after the switch.
    port.deliver();
    await vi.runAllTimersAsync();
    port.deliver();
    await vi.runAllTimersAsync();
    expect(article.dataset.rendered).toBe('complete');
    expect(article.innerHTML).toBe(whole(other));
  });

  it('is rendered on the page when the worker dies while the page waits for it', async () => {
    const port = worker();
    start(port);
    renderer.update(LONG, '/docs/long.md');
    await vi.runAllTimersAsync();
    expect(article.dataset.rendered).toBe('partial');
    port.fail();
    await vi.runAllTimersAsync();
    expect(article.dataset.rendered).toBe('complete');
    expect(article.innerHTML).toBe(whole(LONG));
    // The next document does not ask a worker that failed.
    const asked = port.requests.length;
    renderer.update(`${LONG}\n\nmore`, '/docs/next.md');
    await vi.runAllTimersAsync();
    expect(port.requests).toHaveLength(asked);
    expect(article.innerHTML).toBe(whole(`${LONG}\n\nmore`));
  });
});
