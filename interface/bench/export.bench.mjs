// Export benchmark: builds the bytes of a generated ~200 KB Markdown document in
// every format inside headless Chromium (the interface served by Vite's dev
// server, so the exporters run exactly as the page loads them) and prints the
// time per format. Run by hand: node bench/export.bench.mjs [sizeKB] [runs]
import { createServer } from 'vite';
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const sizeKb = Number(process.argv[2] ?? 200);
const runs = Number(process.argv[3] ?? 3);

function documentOf(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 1; size < bytes; i++) {
    const section = [
      `## Section ${i} 第${i}节`,
      '',
      `Paragraph ${i} with **bold**, *italics*, \`code\` and a [link](https://example.com/${i}). 这是一段中文文字，用于测试导出。`,
      '',
      '- first item',
      '  - nested item 嵌套',
      '- second item',
      '',
      '| Key | 值 |',
      '|-----|----|',
      `| k${i} | v${i} |`,
      '',
      '```js',
      `function f${i}(x) { return x * ${i}; } // 注释`,
      '```',
      '',
    ].join('\n');
    parts.push(section);
    size += new TextEncoder().encode(section).length;
  }
  return `# Benchmark 基准\n\n${parts.join('\n')}`;
}

const server = await createServer({
  root,
  logLevel: 'error',
  server: { port: 0, host: '127.0.0.1' },
  // Found up front, so the dev server never reloads the page in the middle of a run.
  optimizeDeps: { include: ['docx', 'jspdf', 'html2canvas-pro', 'pptxgenjs', 'markdown-it', 'highlight.js', 'dompurify'] },
});
await server.listen();
const url = server.resolvedUrls.local[0];
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  await page.goto(url);
  await page.waitForLoadState('networkidle');
  const text = documentOf(sizeKb * 1024);
  console.log(`document: ${(new TextEncoder().encode(text).length / 1024).toFixed(0)} KB, ${runs} runs per format`);
  for (const format of ['HTML', 'PDF', 'DOCX', 'PPTX']) {
    const result = await page.evaluate(
      async ({ format, text, runs }) => {
        const { buildExportBytes } = await import('/src/workspace/export/exportDocument.ts');
        const times = [];
        let size = 0;
        let pages = 0;
        for (let i = 0; i < runs; i++) {
          const start = performance.now();
          const bytes = await buildExportBytes({ format, text, themeId: 'github', dark: false, title: 'bench', base: 'bench.md' });
          times.push(performance.now() - start);
          size = bytes.length;
          if (format === 'PDF') pages = (new TextDecoder('latin1').decode(bytes).match(/\/Type \/Page[^s]/g) ?? []).length;
        }
        return { times, size, pages };
      },
      { format, text, runs },
    );
    const sorted = [...result.times].sort((a, b) => a - b);
    console.log(
      `${format.padEnd(5)} median ${(sorted[Math.floor(sorted.length / 2)] / 1000).toFixed(2)} s, ` +
        `first ${(result.times[0] / 1000).toFixed(2)} s, output ${(result.size / 1024).toFixed(0)} KB` +
        (result.pages ? `, ${result.pages} A4 pages` : ''),
    );
  }
} finally {
  await browser.close();
  await server.close();
}
