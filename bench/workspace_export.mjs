// Export figures: time, size and pages per format for real documents, through
// the real program (--serve) and its toolbar in Chromium, as a user exports.
//   node bench/workspace_export.mjs [build/velsor] [sizes in KB, default 25,200]

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { openPage, startVelsor, waitFor } from '../interface/e2e/harness.mjs';
import { realDocument } from './workspace_documents.mjs';

process.env.VELSOR_BIN = resolve(process.argv[2] ?? 'build/velsor');
const sizes = (process.argv[3] ?? '25,200').split(',').map(Number);
const only = process.env.FORMATS?.split(',');
const FORMATS = [
  ['PDF', 'pdf', 'Export as PDF'],
  ['DOCX', 'docx', 'Export as Word'],
  ['HTML', 'html', 'Export as HTML'],
  ['PPTX', 'pptx', 'Export as PPT'],
].filter(([format]) => !only || only.includes(format));

const root = mkdtempSync(join(tmpdir(), 'velsor-bench-export-'));
const docs = join(root, 'home', 'docs');
mkdirSync(docs, { recursive: true });
const dialogs = [];
for (const kb of sizes) {
  writeFileSync(join(docs, `doc${kb}.md`), realDocument(kb * 1024));
  for (const [, ext] of FORMATS) dialogs.push(join(docs, `doc${kb}.${ext}`));
}
const app = await startVelsor({ root, args: [docs], dialogs });
const view = await openPage(app);
const { page } = view;
const errors = [];
page.on('console', (message) => {
  if (message.type() === 'error') errors.push(message.text());
});
try {
  await page.locator('.file-tree-row').first().waitFor({ timeout: 20000 });
  for (const kb of sizes) {
    await page.getByText(`doc${kb}.md`, { exact: true }).first().click();
    await page.locator('.md-body h1', { hasText: 'Benchmark document' }).waitFor({ timeout: 60000 });
    await page.waitForFunction(() => document.querySelector('.md-body')?.getAttribute('data-rendered') === 'complete', null, { timeout: 120000 });
    for (const [format, ext, label] of FORMATS) {
      const file = join(docs, `doc${kb}.${ext}`);
      const started = Date.now();
      await page.getByRole('button', { name: /^Export/ }).first().click();
      await page.getByRole('menuitem', { name: new RegExp(`${label}$`) }).click();
      await waitFor(async () => {
        if ((await page.getByText('Export failed, please retry').count()) > 0) throw new Error(`${format} export failed: ${errors.join('\n')}`);
        // written in one call at the end, and the overlay goes when the export is over
        return existsSync(file) && (await page.locator('[data-testid=loading-overlay]').count()) === 0;
      }, `${file}`, 600000);
      const seconds = (Date.now() - started) / 1000;
      const bytes = statSync(file).size;
      let pages = '';
      if (format === 'PDF') {
        const count = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
        pages = `, ${count} pages, ${(bytes / 1024 / count).toFixed(0)} KB and ${((seconds * 1000) / count).toFixed(0)} ms per page`;
      }
      console.log(`${kb} KB document as ${format}: ${seconds.toFixed(1)} s, ${(bytes / 1024).toFixed(0)} KB${pages}`);
    }
  }
} finally {
  await view.close();
  await app.stop();
  if (!process.env.KEEP) rmSync(root, { recursive: true, force: true });
  else console.log(`files kept in ${docs}`);
}
