// Rendering benchmark: renders a generated Markdown document (default 1 MB)
// with the interface's own renderer inside headless Chromium (modules served by
// Vite's dev server, exactly as the page loads them), and highlights a
// generated code file (default 5 MB of JSON, and its first 256 KB, the largest
// that is still coloured) the way the code viewer does.
// Prints the median and the worst of the runs. Run by hand:
//   node bench/render.bench.mjs [markdownKB] [codeKB] [runs]
import { createServer } from 'vite';
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const markdownKb = Number(process.argv[2] ?? 1024);
const codeKb = Number(process.argv[3] ?? 5120);
const runs = Number(process.argv[4] ?? 5);

function markdownOf(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 1; size < bytes; i++) {
    const section = [
      `## Section ${i}`,
      '',
      `Paragraph ${i} with **bold**, *italics*, ~~struck~~, \`code\`, a [link](https://example.com/${i}) and a bare https://example.org/${i} address. "Quoted" text -- with dashes... 中文段落。`,
      '',
      '- first item',
      '  - nested item',
      '- [ ] task item',
      '',
      '> A quotation that spans',
      '> two lines.',
      '',
      '| Key | Value | Note |',
      '|-----|-------|------|',
      `| k${i} | v${i} | n${i} |`,
      `| k${i + 1} | v${i + 1} | n${i + 1} |`,
      '',
      '```ts',
      `export function f${i}(x: number): number {`,
      `  const y = x * ${i}; // comment`,
      '  return y > 10 ? y : -y;',
      '}',
      '```',
      '',
      '```python',
      `def g${i}(items):`,
      '    return [i ** 2 for i in items if i % 2]',
      '```',
      '',
      '<details><summary>More</summary>Raw HTML block</details>',
      '',
    ].join('\n');
    parts.push(section);
    size += new TextEncoder().encode(section).length;
  }
  return `# Benchmark\n\n${parts.join('\n')}`;
}

function jsonOf(bytes) {
  const rows = [];
  let size = 2;
  for (let i = 0; size < bytes; i++) {
    const row = JSON.stringify({ id: i, name: `item ${i}`, price: i * 1.25, tags: ['a', 'b'], ok: i % 2 === 0 });
    rows.push(row);
    size += row.length + 2;
  }
  return `[\n${rows.join(',\n')}\n]`;
}

const server = await createServer({
  root,
  logLevel: 'error',
  server: { port: 0, host: '127.0.0.1' },
  optimizeDeps: { include: ['markdown-it', 'highlight.js', 'dompurify'] },
});
await server.listen();
const url = server.resolvedUrls.local[0];
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  await page.goto(url);
  await page.waitForLoadState('networkidle');

  const markdown = markdownOf(markdownKb * 1024);
  const code = jsonOf(codeKb * 1024);
  const result = await page.evaluate(
    async ({ markdown, code, runs }) => {
      const { renderMarkdown } = await import('/src/workspace/render/renderMarkdown.ts');
      const { highlightCode, CODE_HIGHLIGHT_LIMIT: limit } = await import('/src/workspace/viewers/CodeView.tsx');
      const time = (work) => {
        const figures = [];
        let output = '';
        for (let i = 0; i < runs; i++) {
          const start = performance.now();
          output = work();
          figures.push(performance.now() - start);
        }
        figures.sort((a, b) => a - b);
        return { median: figures[Math.floor(figures.length / 2)], worst: figures[figures.length - 1], size: output.length };
      };
      renderMarkdown('# warm up\n\n```js\nlet a;\n```');
      const render = time(() => renderMarkdown(markdown));
      // Rendering plus placing the article in the page, as the Markdown view does.
      const article = document.createElement('article');
      article.className = 'md-body theme-github';
      document.body.appendChild(article);
      const place = time(() => {
        article.innerHTML = renderMarkdown(markdown);
        void article.offsetHeight;
        return article.innerHTML;
      });
      const highlight = time(() => highlightCode(code, 'json'));
      // The largest file that is still coloured.
      const atLimit = time(() => highlightCode(code.slice(0, limit), 'json'));
      return { render, place, highlight, atLimit };
    },
    { markdown, code, runs },
  );
  const line = (label, r) =>
    console.log(`${label.padEnd(44)} median ${(r.median / 1000).toFixed(3)} s   worst ${(r.worst / 1000).toFixed(3)} s   (${(r.size / 1024).toFixed(0)} KB out)`);
  console.log(`Markdown ${(markdown.length / 1024).toFixed(0)} KB, code ${(code.length / 1024).toFixed(0)} KB, ${runs} runs each (headless Chromium)`);
  line('renderMarkdown', result.render);
  line('renderMarkdown + placed in the page + layout', result.place);
  line(`highlightCode, ${codeKb} KB JSON (uncoloured above the limit)`, result.highlight);
  line('highlightCode, JSON at the highlighting limit', result.atLimit);
  console.log(`load average while measuring: ${(await import('node:os')).loadavg().map((v) => v.toFixed(1)).join(' ')}`);
} finally {
  await browser.close();
  await server.close();
}
