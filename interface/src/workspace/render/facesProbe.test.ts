import { afterEach, describe, expect, it, vi } from 'vitest';
import { charactersOf, probeFaces } from './facesProbe';
import { ArticleRenderer, HEAD_PARSE_CHARS } from './articleRenderer';

// A painted frame is the next timer here.
vi.mock('../../shell/nextPaint', () => ({ afterNextPaint: (callback: () => void) => setTimeout(callback, 0) }));
vi.mock('../../shell/platform', () => ({ convertFileSrc: (path: string) => path }));

const probes = () => document.querySelectorAll('[data-faces-probe]');

afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('the probe of a document’s faces', () => {
  it('holds each character once beside the printable ASCII ones and those drawn for the text, and none of the line ends', () => {
    const characters = charactersOf('中文 — 中文\n\tcafé\r\n😀 ok');
    expect(characters.startsWith(' !"#')).toBe(true);
    // The typographer's quotes and the bullets of nested lists are drawn, though the text has none.
    for (const drawn of ['“', '’', '•', '◦', '▪']) expect(characters).toContain(drawn);
    expect(Array.from(characters).filter((character) => character === '—')).toHaveLength(1);
    expect(Array.from(characters).slice(-4)).toEqual(['中', '文', 'é', '😀']);
    expect(characters).not.toMatch(/[\n\r\t]/);
  });

  it('shows the characters as text in the article’s own classes, in every kind of element it styles, and hidden', () => {
    vi.useFakeTimers();
    const article = document.createElement('article');
    article.className = 'md-body theme-dark';
    document.body.appendChild(article);
    const remove = probeFaces(article, 'héllo <img src=x onerror="window.probed=1"> 中文');
    vi.runAllTimers();
    const [probe] = probes();
    expect(probe.className).toBe('md-body theme-dark');
    expect(probe.getAttribute('aria-hidden')).toBe('true');
    expect((probe as HTMLElement).style.visibility).toBe('hidden');
    // Markup in the text stays text.
    expect(probe.querySelector('img')).toBeNull();
    for (const selector of ['p', 'p > strong', 'p > em', 'p > code', 'h1', 'h2', 'blockquote', 'th', 'pre > code', 'pre > code > span.hljs-keyword']) {
      expect(probe.querySelector(selector)?.textContent, selector).toContain('é中文');
    }
    remove();
    expect(probes()).toHaveLength(0);
  });
});

describe('a long document’s article', () => {
  const text = `# 标题\n\n${Array.from({ length: 1500 }, (_, i) => `段落 ${i} ${'word '.repeat(10)}`).join('\n\n')}\n`;

  function start() {
    vi.useFakeTimers();
    const article = document.createElement('article');
    document.body.appendChild(article);
    vi.spyOn(article, 'getBoundingClientRect').mockImplementation(() => ({ bottom: article.children.length > 0 ? 10_000 : 0 }) as DOMRect);
    return { article, renderer: new ArticleRenderer(article) };
  }

  it('asks for its faces while it fills and leaves nothing behind once whole', () => {
    expect(text.length).toBeGreaterThan(HEAD_PARSE_CHARS);
    const { article, renderer } = start();
    renderer.update(text, '/docs/long.md');
    expect(article.dataset.rendered).toBe('partial');
    // Once the first screen is painted.
    vi.advanceTimersToNextTimer();
    expect(probes()).toHaveLength(1);
    expect(probes()[0].querySelector('p')?.textContent).toContain('标题段落');
    vi.runAllTimers();
    expect(article.dataset.rendered).toBe('complete');
    expect(probes()).toHaveLength(0);
    renderer.dispose();
  });

  it('takes the probe away with the article, or when another document replaces it', () => {
    const { renderer } = start();
    renderer.update(text, '/docs/long.md');
    vi.advanceTimersToNextTimer();
    expect(probes()).toHaveLength(1);
    renderer.update('short', '/docs/other.md');
    expect(probes()).toHaveLength(0);
    renderer.update(text, '/docs/long.md');
    vi.advanceTimersToNextTimer();
    expect(probes()).toHaveLength(1);
    renderer.dispose();
    expect(probes()).toHaveLength(0);
  });
});
