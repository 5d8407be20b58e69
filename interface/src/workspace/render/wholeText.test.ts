import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { ArticleRenderer } from './articleRenderer';
import { PieceParser, parseText, renderBlock } from './blocks';
import { loadLanguages } from './highlight';
import { markdown, sanitizer, SANITIZE_CONFIG } from './markdownEngine';
import { MARKDOWN_EXAMPLES, OPEN_HTML } from './markdownExamples.fixture';

vi.mock('../../shell/platform', () => ({ convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}` }));

beforeAll(() => loadLanguages(['js']));

/** The nodes the sanitiser makes of the HTML, serialised as an article holding them shows them. */
function sanitised(html: string): string {
  const holder = document.createElement('article');
  holder.append(sanitizer.sanitize(html, { ...SANITIZE_CONFIG, RETURN_DOM_FRAGMENT: true })!);
  return holder.innerHTML;
}

/** The whole text rendered in one piece. */
const whole = (text: string) => sanitised(markdown.render(text));

const filler = (from: number, count: number) => Array.from({ length: count }, (_, i) => `Paragraph ${from + i} with *some* words.`).join('\n\n');

/** The snippet between paragraphs, a list and a heading, so pieces of any size cut around and inside it. */
const around = (snippet: string) => `# Start\n\n${filler(0, 4)}\n\n${snippet}\n\n${filler(4, 3)}\n\n- a list\n- after it\n\n## End\n\n${filler(7, 2)}\n`;

const CASES = [...MARKDOWN_EXAMPLES, ...OPEN_HTML.map(([name, html]): [string, string] => [`open HTML: ${name}`, html])];

describe('a text cut into blocks', () => {
  // Piece sizes that put a piece border before, inside and after the snippet.
  it.each(CASES)('is cut only where the whole reads on afresh: %s', (_, snippet) => {
    const text = around(snippet);
    const expected = whole(text);
    const spans = (blocks: { start: number; size: number }[]) => blocks.map((block) => `${block.start}+${block.size}`);
    const parsed = parseText(text);
    for (const pieceChars of [40, 120, 300]) {
      const parser = new PieceParser(text, pieceChars);
      while (!parser.done) parser.step();
      expect(spans(parser.result().blocks)).toEqual(spans(parsed.blocks));
    }
    // Each block sanitised on its own gives the whole text's rendering.
    expect(parsed.blocks.map((block) => sanitised(renderBlock(block, parsed.env))).join('')).toBe(expected);
  });
});

let article: HTMLElement;
let renderer: ArticleRenderer;

afterEach(() => {
  renderer?.dispose();
  article?.remove();
  vi.useRealTimers();
});

/** The article's blocks as the whole-text rendering would give them: the groups they are kept in left out. */
function shownHtml(article: HTMLElement): string {
  return Array.from(article.children, (group) => {
    expect(group.hasAttribute('data-blocks')).toBe(true);
    return group.innerHTML;
  }).join('');
}

function startRenderer(pieceChars: number) {
  vi.useFakeTimers();
  article = document.createElement('article');
  document.body.appendChild(article);
  renderer = new ArticleRenderer(article, { pieceChars });
}

function show(text: string): string {
  renderer.update(text, '');
  vi.runAllTimers();
  expect(article.dataset.rendered).toBe('complete');
  return shownHtml(article);
}

/** A small generator of the same numbers every run. */
function numbers(seed: number) {
  let state = seed;
  return (below: number) => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return state % below;
  };
}

// A document a few pieces long with every snippet in it, each at a place of its own.
const LONG = CASES.map(([, snippet], at) => `${filler(at * 3, 2)}\n\n${snippet}`).join('\n\n') + '\n';

describe('the article of a long document', () => {
  it('equals the whole-text rendering with open HTML at the piece borders', () => {
    for (const [name, snippet] of OPEN_HTML) {
      startRenderer(256);
      const text = `# Start\n\n${filler(0, 12)}\n\n${snippet}\n\n${filler(12, 40)}\n`;
      expect(show(text), name).toBe(whole(text));
      renderer.dispose();
    }
  });

  it('equals the whole-text rendering through edits and their undoing', () => {
    startRenderer(2048);
    const random = numbers(41);
    const inserts = [...OPEN_HTML.map(([, html]) => html), '</div>', '-->', '</a>', '\n\n', '```\n', 'x', '</pre>', '# H\n\n'];
    let text = LONG;
    expect(show(text)).toBe(whole(text));
    for (let round = 0; round < 12; round++) {
      // A few edits, each checked, then undone one by one, each checked again.
      const history: string[] = [];
      for (let edit = 0; edit < 4; edit++) {
        history.push(text);
        const at = random(text.length);
        text = random(3) === 0 ? text.slice(0, at) + text.slice(at + 1 + random(200)) : text.slice(0, at) + inserts[random(inserts.length)] + text.slice(at);
        expect(show(text), `edit ${round}.${edit}`).toBe(whole(text));
      }
      while (history.length > 0) {
        text = history.pop()!;
        expect(show(text), `undo in round ${round}`).toBe(whole(text));
      }
    }
  });
});
