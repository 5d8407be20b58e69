import { afterEach, describe, expect, it, vi } from 'vitest';
import { ArticleRenderer } from './articleRenderer';
import { sanitizeDocumentHtml } from './markdownEngine';
import { renderMarkdown } from './renderMarkdown';

vi.mock('../../shell/platform', () => ({ convertFileSrc: (path: string) => path }));

const HIDE = '.file-tree { display: none }';

// Every way a document's text could bring a style sheet into the page.
const HOSTILE: [string, string][] = [
  ['a style element after text', `Intro\n\n<style>${HIDE}</style>`],
  ['a style element inside a paragraph', `text <style>${HIDE}</style> more`],
  ['a style element as the text’s start', `<style>${HIDE}</style>\n\n# Title`],
  ['a style element inside other raw HTML', `Intro\n\n<div><p>x</p><style>${HIDE}</style></div>`],
  ['a style element inside details across blocks', `Intro\n\n<details>\n\n<style>\n${HIDE}\n</style>\n\n</details>`],
  ['a style element in an SVG picture', `Intro\n\n<svg><style>${HIDE}</style><circle r="2"/></svg>`],
  ['a style element in MathML', `Intro\n\n<math><mi><style>${HIDE}</style></mi></math>`],
  ['a style element in a table cell', `| a |\n|---|\n| <style>${HIDE}</style> |`],
  ['a style element in a list item', `- item <style>${HIDE}</style>`],
  ['a style sheet imported', 'Intro\n\n<style>@import url("asset://localhost/%2Fw%2Fx.css");</style>'],
  ['a linked style sheet', 'Intro\n\n<link rel="stylesheet" href="x.css">'],
  ['a linked style sheet inside a paragraph', 'text <link rel=stylesheet href=x.css> more'],
  ['a style element inside noscript', `Intro\n\n<noscript><style>${HIDE}</style></noscript>`],
  ['a style element inside a template', `Intro\n\n<template><style>${HIDE}</style></template>`],
];

let article: HTMLElement;
let renderer: ArticleRenderer | null = null;

afterEach(() => {
  renderer?.dispose();
  renderer = null;
  article?.remove();
});

/** The page's style sheets and style or link elements after the HTML was placed in it. */
function placed(fill: (article: HTMLElement) => void) {
  const sheets = document.styleSheets.length;
  article = document.createElement('article');
  document.body.appendChild(article);
  fill(article);
  return {
    sheetsAdded: document.styleSheets.length - sheets,
    elements: article.querySelectorAll('style, link').length,
    // The rule's text must not show as text either.
    text: article.textContent ?? '',
  };
}

describe('a document cannot style the page', () => {
  it.each(HOSTILE)('%s reaches neither the whole rendering nor the article', (_, markdown) => {
    const expected = { sheetsAdded: 0, elements: 0 };
    const asWhole = placed((into) => (into.innerHTML = renderMarkdown(markdown)));
    expect(asWhole).toMatchObject(expected);
    expect(asWhole.text).not.toContain('display');
    article.remove();
    const asArticle = placed((into) => {
      renderer = new ArticleRenderer(into);
      renderer.update(markdown, '');
    });
    expect(asArticle).toMatchObject(expected);
    expect(asArticle.text).not.toContain('display');
  });

  it('keeps a converted Word document’s content and drops its style sheets', () => {
    const html = sanitizeDocumentHtml(`<p>Kept</p><style>${HIDE}</style><link rel="stylesheet" href="x.css"><svg><style>${HIDE}</style></svg>`);
    const result = placed((into) => (into.innerHTML = html));
    expect(result).toMatchObject({ sheetsAdded: 0, elements: 0 });
    expect(result.text).toBe('Kept');
  });
});
