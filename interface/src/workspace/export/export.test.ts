import { describe, expect, it, vi } from 'vitest';
import JSZip from 'jszip';
import { renderMarkdown } from '../render';
import { docxParagraphs } from './docxModel';
import { buildDocx } from './docx';
import { buildPptx } from './pptx';
import { markdownToSlides } from './slides';
import { buildHtmlPage, escapeHtmlText } from './html';
import { exportNames, suggestedTarget } from './formats';
import { exportDocument, type BuildInput } from './exportDocument';
import { pageCssHeight, pageSlices, renderBands, MAX_BAND_CANVAS_HEIGHT } from './pdfLayout';
import type { ExportIo } from './nativeWrite';

describe('names', () => {
  it.each([
    ['C:\\docs\\guide.md', 'PDF', 'C:\\docs\\guide.pdf', 'guide'],
    ['/home/u/notes/week.1.md', 'HTML', '/home/u/notes/week.1.html', 'week.1'],
    ['README', 'DOCX', 'README.docx', 'README'],
    ['', 'PPTX', 'document.pptx', 'document'],
    [null, 'PDF', 'document.pdf', 'document'],
    ['a/说明.md', 'PDF', 'a/说明.pdf', '说明'],
  ] as const)('%s as %s', (source, format, target, title) => {
    expect(suggestedTarget(source, format)).toBe(target);
    expect(exportNames(source).title).toBe(title);
  });
});

describe('slides', () => {
  it('starts a slide per # and ##, keeps fences out of the bullets', () => {
    const text = [
      'intro line',
      '# First',
      '- one **bold** and `code`',
      '    - deep',
      '      - deeper',
      '  1. second level',
      '### minor',
      '```js',
      'let a = 1;',
      '- not a bullet',
      '```',
      'after the block',
      '| a | b |',
      '---',
      '## 第二页',
      '```',
      '```',
    ].join('\n');
    expect(markdownToSlides(text)).toEqual([
      { title: '', bullets: [{ text: 'intro line', level: 0 }], code: '' },
      {
        title: 'First',
        bullets: [
          { text: 'one bold and code', level: 0 },
          { text: 'deep', level: 2 },
          { text: 'deeper', level: 2 },
          { text: 'second level', level: 1 },
          { text: 'minor', level: 0 },
          { text: 'after the block', level: 0 },
        ],
        code: 'let a = 1;\n- not a bullet',
      },
      { title: '第二页', bullets: [], code: '' },
    ]);
  });

  it('joins several code blocks of one slide and tolerates an unclosed fence', () => {
    expect(markdownToSlides('# T\n```\na\n```\n```\nb').at(0)?.code).toBe('a\nb');
  });
});

const FIXTURE = [
  '# 标题 Title',
  '',
  '- parent item',
  '  - child item',
  '    - grandchild',
  '- second',
  '',
  '| Name | 值 |',
  '|------|----|',
  '| a | 一 |',
  '',
  '```python',
  'print("你好")',
  '',
  'x = 1',
  '```',
  '',
  '> quoted **strong**',
  '',
  '---',
  '',
  'Plain *em* [link](https://example.com) `code`.',
].join('\n');

describe('word document model', () => {
  const paragraphs = docxParagraphs(renderMarkdown(FIXTURE));
  const texts = paragraphs.map((p) => p.runs.map((r) => r.text).join(''));

  it('gives each list item its own text once, nested items deeper', () => {
    const items = paragraphs.filter((p) => p.kind === 'listItem');
    expect(items.map((p) => p.runs.map((r) => r.text).join(''))).toEqual([
      '• parent item',
      '• child item',
      '• grandchild',
      '• second',
    ]);
    expect(items.map((p) => p.indentLeft)).toEqual([720, 1440, 2160, 720]);
  });

  it('writes table rows, code lines, rule and runs as the document has them', () => {
    expect(paragraphs[0]).toMatchObject({ kind: 'heading1', runs: [{ text: '标题 Title' }] });
    expect(texts).toContain('Name  |  值');
    expect(texts).toContain('a  |  一');
    const code = paragraphs.filter((p) => p.kind === 'code');
    expect(code.map((p) => p.runs[0].text)).toEqual(['print("你好")', ' ', 'x = 1']);
    expect(code[0].runs[0]).toMatchObject({ font: 'Courier New', size: 20 });
    expect(paragraphs.find((p) => p.kind === 'quote')?.runs).toEqual([
      { text: 'quoted ' },
      { text: 'strong', bold: true },
    ]);
    expect(paragraphs.some((p) => p.kind === 'rule')).toBe(true);
    const last = paragraphs.at(-1)!;
    expect(last.runs).toEqual([
      { text: 'Plain ' },
      { text: 'em', italics: true },
      { text: ' ' },
      { text: 'link', color: '2563EB', underline: true },
      { text: ' ' },
      { text: 'code', font: 'Courier New', size: 20 },
      { text: '.' },
    ]);
  });

  it('packs into a .docx whose document.xml holds the text once', async () => {
    const bytes = await buildDocx('t', paragraphs);
    const xml = await (await JSZip.loadAsync(bytes)).file('word/document.xml')!.async('string');
    expect(xml).toContain('标题 Title');
    expect(xml.split('child item').length - 1).toBe(1);
    expect(xml).toContain('print("你好")'.replace(/"/g, '&quot;'));
  });
});

describe('presentation', () => {
  it('writes one slide per heading with the Chinese text intact', async () => {
    const bytes = await buildPptx('deck', markdownToSlides(FIXTURE + '\n## 第二页\n- 要点'));
    const zip = await JSZip.loadAsync(bytes);
    const slides = Object.keys(zip.files).filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name));
    expect(slides).toHaveLength(2);
    const second = await zip.file('ppt/slides/slide2.xml')!.async('string');
    expect(second).toContain('第二页');
    expect(second).toContain('要点');
  });
});

describe('html page', () => {
  it('marks the dark theme, escapes the title and inlines the given rules', () => {
    const page = buildHtmlPage({
      bodyHtml: '<p>x</p>',
      themeId: 'dark',
      dark: true,
      base: 'a<b>&"c".md',
      styleRules: ['.theme-dark h1{color:red}'],
    });
    const lines = page.split('\n');
    expect(lines[1]).toBe('<html lang="zh-CN" data-theme="dark">');
    expect(page).toContain(`<title>${escapeHtmlText('a<b>&"c".md')}</title>`);
    expect(page).toContain('<title>a&lt;b&gt;&amp;&quot;c&quot;.md</title>');
    expect(page).toContain('<article class="md-body theme-dark">\n<p>x</p>\n</article>');
    expect(page).toContain('.theme-dark h1{color:red}');
    const light = buildHtmlPage({ bodyHtml: '', themeId: 'github', dark: false, base: 'x', styleRules: [] });
    expect(light.split('\n')[1]).toBe('<html lang="zh-CN">');
    expect(light).not.toContain('--bg:#1a1918');
  });
});

describe('pdf layout', () => {
  it('cuts a tall page into A4 slices and bands below the canvas limit', () => {
    const page = pageCssHeight();
    expect(page).toBeCloseTo(1159.71, 1);
    const slices = pageSlices(page * 40 + 10);
    expect(slices).toHaveLength(41);
    expect(slices.at(-1)!.height).toBeCloseTo(10, 5);
    const bands = renderBands(slices);
    expect(bands.flat()).toEqual(slices);
    for (const band of bands) {
      const height = band.reduce((sum, s) => sum + s.height, 0) * 2;
      expect(height).toBeLessThanOrEqual(MAX_BAND_CANVAS_HEIGHT);
    }
    expect(pageSlices(0)).toHaveLength(1);
  });
});

describe('exportDocument', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  function fakeIo(path: string | null) {
    const io: ExportIo & { written: [string, Uint8Array][]; dialogs: unknown[] } = {
      written: [],
      dialogs: [],
      saveDialog: async (options) => {
        io.dialogs.push(options);
        return path;
      },
      writeFile: async (p, bytes) => {
        io.written.push([p, bytes]);
      },
    };
    return io;
  }
  const bytes = async () => new Uint8Array([1, 2, 3]);

  it('asks with the format title, filter and suggested path, then writes once', async () => {
    const io = fakeIo('/out/guide.pdf');
    const progress = vi.fn();
    const build = vi.fn<(input: BuildInput) => Promise<Uint8Array>>(bytes);
    const message = await exportDocument('PDF', '# hi', 'dark', '/docs/guide.md', progress, undefined, io, build);
    expect(message).toBe('Exported as PDF');
    expect(progress).toHaveBeenCalledWith('Rendering...');
    expect(io.dialogs).toEqual([{ title: 'Export PDF', defaultPath: '/docs/guide.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }]);
    expect(build.mock.calls[0][0]).toMatchObject({ dark: true, title: 'guide', base: 'guide.md' });
    expect(io.written).toEqual([['/out/guide.pdf', new Uint8Array([1, 2, 3])]]);
  });

  it.each([
    ['empty text', '   \n', 'HTML', null, 'Cannot export empty document'],
    ['unknown format', '# x', 'ODT', null, 'Unsupported format: ODT'],
    ['failed build', '# x', 'DOCX', new Error('boom'), 'Export failed, please retry'],
    ['empty result', '# x', 'DOCX', new Uint8Array(), 'Export failed, please retry'],
  ] as const)('%s fails with its message and writes nothing', async (_, text, format, outcome, expected) => {
    const io = fakeIo('/out/x');
    const build = async () => {
      if (outcome instanceof Error) throw outcome;
      return outcome ?? new Uint8Array([1]);
    };
    await expect(exportDocument(format, text, 'github', 'x.md', () => {}, undefined, io, build)).rejects.toThrow(expected);
    expect(io.written).toEqual([]);
  });

  it('writes nothing when the dialog is cancelled or the export aborted', async () => {
    const cancelled = fakeIo(null);
    await expect(exportDocument('HTML', '# x', 'github', 'x.md', () => {}, undefined, cancelled, bytes)).resolves.toBeNull();
    expect(cancelled.written).toEqual([]);

    const aborted = fakeIo('/out/x.pdf');
    const controller = new AbortController();
    const build = async () => {
      controller.abort();
      return new Uint8Array([1]);
    };
    await expect(exportDocument('PDF', '# x', 'github', 'x.md', () => {}, controller.signal, aborted, build)).rejects.toThrow(
      'Export cancelled',
    );
    expect(aborted.written).toEqual([]);
  });

  it('turns a refused write into the retry message', async () => {
    const io = fakeIo('/etc/shadow');
    io.writeFile = async () => {
      throw 'Access denied';
    };
    await expect(exportDocument('HTML', '# x', 'github', 'x.md', () => {}, undefined, io, bytes)).rejects.toThrow(
      'Export failed, please retry',
    );
  });
});
