import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { writeImageBomb, writeLongSheet, writeRefusedFiles } from '../interface/e2e/fixtures/expanding.mjs';
import { answerDialog, startWindow, windowRoot } from '../interface/e2e/webdriver.mjs';
import { pictureWordFile } from '../interface/e2e/fixtures/pictureDocuments.mjs';

// Run on its own, in the real window: small files that expand without bound
// (Word and spreadsheet zip bombs, a sheet whose range runs far past its
// cells, a picture of 400 million pixels, the same picture inside a Markdown
// document (shown, and exported to PDF), an HTML page and a Word document) and a sheet of 100,000 rows, each opened from the file tree of a
// fresh window, with the web process's memory sampled every 250 ms. Prints,
// per file, the web process before the click and at its peak, how long until
// the outcome (a toast, the sheet shown), and the outcome. A sample past
// CAP_MB ends that file's run: the window is closed, the file counts as
// taking the window's memory. A document holding the picture is sampled for 5 s more once
// shown: the engine decodes a picture when it first paints it.
//   VELSOR_AUTOMATION_BIN=build-automation/velsor xvfb-run -a -s "-screen 0 1280x800x24" node bench/viewer_bounds.mjs [seconds]

const SECONDS = Number(process.argv[2] ?? 40);
const CAP_MB = 3000;

/** Resident memory of the web processes in the driver's session, in MB. */
function webProcessMb(driverPid) {
  const stat = (pid) => {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), fields: text.slice(text.lastIndexOf(')') + 2).split(' ') };
  };
  let session;
  try {
    session = stat(driverPid).fields[3];
  } catch {
    return 0;
  }
  let kb = 0;
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const { name, fields } = stat(pid);
      if (fields[3] !== session || !name.startsWith('WebKitWebProces')) continue;
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return Math.round(kb / 1024);
}

const OUTCOME = `
  const toasts = [...document.querySelectorAll('.velsor-toast')].map((t) => t.textContent.replace(/×$/, '').trim()).filter(Boolean);
  const sheet = document.querySelector('.excel-table');
  const docx = document.querySelector('.docx-preview');
  const name = document.querySelector('[data-testid=toolbar-filename]')?.textContent ?? '';
  const loading = !!document.querySelector('[data-testid=loading-overlay]');
  const picture = document.querySelector('.image-view-picture');
  const image = picture?.complete && picture.style.display !== 'none' ? picture.naturalWidth : -1;
  const notice = document.querySelector('.viewer-notice')?.textContent ?? '';
  const inDocument = document.querySelector('article.md-body img, .docx-preview img[alt="The plan"]');
  const refused = document.querySelector('article.md-body .md-image-refused, .docx-preview .md-image-refused')?.textContent ?? '';
  const documentPicture = refused ? 'stand-in: ' + refused : inDocument?.complete ? 'picture: ' + inDocument.naturalWidth + ' px wide' : '';
  const frame = document.querySelector('iframe[title="HTML Preview"]') ? 'page shown in its frame' : '';
  return { toasts, name, loading, cells: sheet ? sheet.querySelectorAll('td').length : -1, rows: sheet ? sheet.querySelectorAll('tbody tr:not(.excel-spacer)').length : -1, docx: docx ? docx.textContent.length : -1, image, notice: notice || documentPicture || frame };`;

const FILES = ['bomb.png', 'bomb-in.md', 'bomb-export.md', 'bomb-page.html', 'bomb-picture.docx', 'bomb.docx', 'tiny-paragraphs.docx', 'deep.docx', 'strings.xlsx', 'range.xlsx', 'whole-sheet.xlsx', 'long.xlsx'];

async function measure(name) {
  const root = windowRoot('viewer-bounds');
  const ws = join(root, 'home', 'docs');
  mkdirSync(ws, { recursive: true });
  writeRefusedFiles(ws);
  writeLongSheet(ws);
  await writeImageBomb(ws);
  writeFileSync(join(ws, 'start.md'), '# Start\n');
  writeFileSync(join(ws, 'bomb-in.md'), '# A plan\n\n![The plan](bomb.png)\n\nText after the picture.\n');
  writeFileSync(join(ws, 'bomb-export.md'), '# A plan\n\n![The plan](bomb.png)\n\nText after the picture.\n');
  writeFileSync(join(ws, 'bomb-picture.docx'), await pictureWordFile(readFileSync(join(ws, 'bomb.png'))));
  writeFileSync(join(ws, 'bomb-page.html'), '<!DOCTYPE html><html><body><p>A page with a picture in it, shown in its frame.</p><img src="bomb.png" alt="The plan"></body></html>');
  const driver = await startWindow(root, { args: [ws] });
  try {
    await driver.waitFor(`return !!document.querySelector('.file-tree-row[data-path="${name}"]')`, 30000);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const before = webProcessMb(driver.pid);
    let peak = before;
    const row = await driver.find(`.file-tree-row[data-path="${name}"]`);
    const clicked = Date.now();
    await driver.click(row);
    let outcome = null;
    let ended = 'timed out';
    while (Date.now() - clicked < SECONDS * 1000) {
      peak = Math.max(peak, webProcessMb(driver.pid));
      if (peak > CAP_MB) {
        ended = `over ${CAP_MB} MB`;
        break;
      }
      outcome = await Promise.race([driver.script(OUTCOME), new Promise((resolve) => setTimeout(() => resolve(null), 2000))]);
      if (outcome && !outcome.loading && (outcome.toasts.length > 0 || outcome.cells > 0 || outcome.docx > 0 || outcome.image >= 0 || outcome.notice !== '')) {
        ended = 'shown';
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    if (name === 'bomb-export.md' && ended === 'shown') {
      // The document shown, then exported to PDF through the menu and the save dialog.
      await driver.script('document.querySelector("[aria-label=\\"Export\\"]").click(); return true;');
      await driver.waitFor(
        'const item = [...document.querySelectorAll(".toolbar-export-item")].find((b) => b.querySelector(".toolbar-export-badge").textContent === "PDF"); if (!item) return false; item.click(); return true;',
      );
      await answerDialog('Export PDF');
      ended = 'timed out';
      const exporting = Date.now();
      while (Date.now() - exporting < 120_000) {
        peak = Math.max(peak, webProcessMb(driver.pid));
        if (peak > CAP_MB) {
          ended = `over ${CAP_MB} MB`;
          break;
        }
        outcome = await Promise.race([driver.script(OUTCOME), new Promise((resolve) => setTimeout(() => resolve(null), 2000))]);
        if (outcome?.toasts.some((toast) => /^Exported as|Export failed|cancelled/.test(toast))) {
          ended = 'exported';
          break;
        }
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    }
    const seconds = ((Date.now() - clicked) / 1000).toFixed(1);
    // A little longer, for what the outcome still costs.
    const more = name.startsWith('bomb-') ? 20 : 8;
    for (let i = 0; i < more && ended === 'shown'; i++) {
      if (peak > CAP_MB) break;
      peak = Math.max(peak, webProcessMb(driver.pid));
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    const told = outcome?.toasts.join(' | ') || outcome?.notice || (outcome?.cells > 0 ? `sheet: ${outcome.rows} rows, ${outcome.cells} cells drawn` : outcome?.docx > 0 ? `document: ${outcome.docx} characters` : outcome?.image >= 0 ? `picture: ${outcome.image} px wide` : 'nothing');
    console.log(`${name.padEnd(22)} ${String(before).padStart(5)} MB -> peak ${String(peak).padStart(5)} MB  ${ended.padEnd(12)} ${seconds.padStart(5)} s  ${told}`);
  } finally {
    await driver.quit().catch(() => {});
  }
}

console.log(`file                   web process before -> peak, outcome within ${SECONDS} s (cap ${CAP_MB} MB)`);
for (const name of process.argv[3] ? process.argv[3].split(',') : FILES) await measure(name);
