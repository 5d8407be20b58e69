import { describe, expect, it } from 'vitest';
import { monospaceBeforeFallback } from './html';
import { inlineLocalPictures, picturesLeftNotice, type PictureReader } from './htmlPictures';

describe('code faces of the HTML page', () => {
  it.each([
    [
      'the theme rule: the generic face before the Chinese serif',
      `.md-body.theme-github code { font-family: "JetBrains Mono", "Fira Code", "Noto Serif SC", monospace; }`,
      `.md-body.theme-github code { font-family: "JetBrains Mono", "Fira Code", monospace, "Noto Serif SC"; }`,
    ],
    ['kept important', `pre { font-family: 'Noto Serif SC', monospace !important; color: red; }`, `pre { font-family: monospace, 'Noto Serif SC' !important; color: red; }`],
    ['already in order', `code { font-family: "JetBrains Mono", monospace, "Noto Serif SC"; }`, null],
    ['a text face, not code', `p { font-family: "DM Sans", "Noto Serif SC", sans-serif; }`, null],
    ['no serif fallback', `code { font-family: "Fira Code", monospace; }`, null],
  ])('%s', (_, rule, expected) => {
    expect(monospaceBeforeFallback(rule)).toBe(expected ?? rule);
  });
});

describe('pictures of the HTML page', () => {
  const files: Record<string, string> = { '/docs/pics/red.png': 'RED', '/docs/big.png': 'B'.repeat(50), '/shared/blue.png': 'BLUE' };
  const reads: string[] = [];
  const reader: PictureReader = {
    size: async (path) => {
      if (!(path in files)) throw new Error('File not found');
      return files[path].length;
    },
    read: async (path) => {
      reads.push(path);
      return new Blob([files[path]], { type: 'image/png' });
    },
  };

  it('writes in the pictures of the document folder once each, leaves remote ones, and names those it could not take', async () => {
    const body = [
      '<p><img src="pics/red.png" alt="a"><img src="./pics/red.png" alt="again" srcset="pics/red@2x.png 2x"></p>',
      '<p><img src="../shared/blue.png" alt="b"><img src="https://example.com/x.png" alt="remote"></p>',
      '<p><img src="pics/gone.png" alt="gone"><img src="big.png" alt="big"></p>',
    ].join('');
    const { html, left } = await inlineLocalPictures(body, '/docs/guide.md', reader, { each: 20, total: 100 });
    const page = document.createElement('div');
    page.innerHTML = html;
    const src = (alt: string) => page.querySelector(`img[alt="${alt}"]`)!.getAttribute('src');
    expect(src('a')).toBe(`data:image/png;base64,${btoa('RED')}`);
    expect(src('again')).toBe(src('a'));
    expect(page.querySelector('img[alt="again"]')!.hasAttribute('srcset')).toBe(false);
    expect(src('b')).toBe(`data:image/png;base64,${btoa('BLUE')}`);
    expect(src('remote')).toBe('https://example.com/x.png');
    expect([src('gone'), src('big')]).toEqual(['pics/gone.png', 'big.png']);
    expect(left.map(({ address }) => address)).toEqual(['pics/gone.png', 'big.png']);
    expect(reads.sort()).toEqual(['/docs/pics/red.png', '/shared/blue.png']);
    expect(picturesLeftNotice(left)).toMatch(/^2 pictures were not put into the HTML file.*pics\/gone\.png \(File not found\), big\.png \(larger than/);
  });

  it('stops writing pictures in once they reach the page cap', async () => {
    const body = '<img src="pics/red.png" alt="a"><img src="../shared/blue.png" alt="b">';
    const { left } = await inlineLocalPictures(body, '/docs/guide.md', reader, { each: 20, total: 5 });
    expect(left.map(({ address }) => address)).toEqual(['../shared/blue.png']);
    expect(picturesLeftNotice([])).toBeNull();
  });
});
