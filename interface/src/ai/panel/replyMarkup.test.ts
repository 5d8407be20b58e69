import { describe, expect, it } from 'vitest';
import { pythonTitle } from './pythonCode';
import { previewPath, replyMarkup } from './replyMarkup';

const link = (path: string, line: string, label = `${path}:${line}`) =>
  `<a class="reply-file-link" data-path="${path}" data-line="${line}" title="${label}">${label}</a>`;

describe('reply markup', () => {
  it.each([
    ['a reference', 'see docs/a.md:12 now', `see ${link('docs/a.md', '12')} now`],
    ['a line range', 'src/x.ts:3-9', link('src/x.ts', '3', 'src/x.ts:3-9')],
    ['a drive letter is left out of the path', 'C:\\w\\a.py:4', link('w\\a.py', '4')],
    ['right after a backtick', 'x`a.md:3 y', 'x`a.md:3 y'],
    ['glued to a word after', 'a.md:3x', 'a.md:3x'],
    ['inside backticks', '`a.md:3`', '<code>a.md:3</code>'],
    ['in angle brackets', '<a.md:3>', '&lt;a.md:3&gt;'],
    ['bold and inline code', '**big** and `x<y`', '<strong>big</strong> and <code>x&lt;y</code>'],
    ['bold across lines stays text', '**a\nb**', '**a\nb**'],
    ['a fence with a language line', '```js\nlet a = 1 < 2;\n```', '<pre class="reply-code"><code>let a = 1 &lt; 2;\n</code></pre>'],
    ['a fence without a line feed', '```a.md:3 **x**```', '<pre class="reply-code"><code>a.md:3 **x**</code></pre>'],
    ['markup in the text', '<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['a comparison', 'a<b>c', 'a&lt;b&gt;c'],
    ['markup inside a fence', '```\n<form action=x><input></form>```', '<pre class="reply-code"><code>&lt;form action=x&gt;&lt;input&gt;&lt;/form&gt;</code></pre>'],
  ])('%s', (_name, text, html) => {
    expect(replyMarkup(text)).toBe(html);
  });

  it('reads absolute references where they are, others inside the workspace', () => {
    expect([previewPath('/w', '/home/u/a.md'), previewPath('/w', 'a.md'), previewPath('', 'a.md')]).toStrictEqual(['/home/u/a.md', '/w/a.md', 'a.md']);
  });
});

describe('python block title', () => {
  it.each([
    ['the first comment', 'import os\n#!/usr/bin/env python\n  ## Load the data\nx = 1', 'Load the data'],
    ['the first line of code', 'import os\nfrom a import b\n\n   df = load("' + 'x'.repeat(80) + '")', ('df = load("' + 'x'.repeat(80)).slice(0, 60)],
    ['nothing suitable', 'import os\n\n', 'Python code'],
  ])('%s', (_name, code, title) => expect(pythonTitle(code)).toBe(title));
});
