// PDF export figures for real documents, as a user exports them: the toolbar's
// Export menu, the save dialog, the file written. Beside each figure the anchor
// of the same run: WebKitGTK's own print of the same document's HTML export to
// PDF (workspace_print.c, built here with gcc), and for the file's size the
// converters a user might pick instead (wkhtmltopdf and weasyprint, from
// Debian's packages: bench/export_peers.sh installs them), the print and the
// converters given the same HTML export with no network, as this machine has
// none.
//   node bench/workspace_export.mjs [sizes in KB, default 25,200]
// RUNS (default 3) exports of each size alternate with the print; each figure
// is given as min / median / max, with the ratios of the medians. PEERS=0
// leaves the converters out (for pairs of builds run in turn). The last PDF
// of each size is broken down by bytes a page and where they go.
// In the real window (WebKitGTK, under Xvfb) with VELSOR_AUTOMATION_BIN, the
// save dialog answered with real keys; with MODE=serve through --serve
// (VELSOR_BIN) in Chromium instead.
// Times run from the dialog's answer to the file written; the page's busy time
// (its event loop held up more than 50 ms at a stretch) is given apart, during
// the export and after the write, and so is where the bands' time went. CPU seconds are read from /proc for the
// program (found as the child of the process this script started) and its web
// process.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { realDocument } from '../interface/e2e/realDocument.mjs';
import { emptyPdfPages } from '../interface/e2e/pdfPages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sizes = (process.argv[2] ?? '25,200').split(',').map(Number);
const runs = Math.max(1, Number(process.env.RUNS ?? 3));
const mode = process.env.MODE ?? 'window';
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function until(check, what, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// ---- processes --------------------------------------------------------------

function children(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number),
    );
  } catch {
    return [];
  }
}

function cpuSeconds(pid) {
  if (!pid) return NaN;
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return NaN;
  }
}

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

/** The processes below `pid`, nearest first. */
function descendants(pid) {
  const found = [];
  for (let next = children(pid); next.length > 0; next = next.flatMap(children)) found.push(...next);
  return found;
}

/**
 * The program and its web process, from the pid of the process this script
 * started: the driver starts the program, maybe through a helper, and the
 * web process may come from a helper of the program's too.
 */
function programProcesses(startedPid, programIsChild) {
  const program = programIsChild ? descendants(startedPid).find((pid) => commandOf(pid) === 'velsor') : startedPid;
  const web = program ? descendants(program).find((pid) => commandOf(pid).startsWith('WebKitWebProces')) : undefined;
  return { program, web };
}

// ---- the page, in the window or in Chromium ----------------------------------

const PROBE = `
  if (window.__busy) return true;
  window.__busy = [];
  let last = Date.now();
  setInterval(() => {
    const now = Date.now();
    if (now - last > 50) window.__busy.push([last, now]);
    last = now;
  }, 10);
  return true;`;

const CLICK_EXPORT = `
  document.querySelector('[aria-label="Export"]').click();
  return true;`;
const CLICK_FORMAT = `
  const item = [...document.querySelectorAll('.toolbar-export-item')].find((b) => b.querySelector('.toolbar-export-badge').textContent === arguments[0]);
  if (!item) return false;
  item.click();
  return true;`;
const MARKS = `return performance.getEntriesByType('mark').filter((m) => (m.name.startsWith('velsor:pdf') || m.name.startsWith('velsor:export'))).map((m) => [m.name, performance.timeOrigin + m.startTime]);`;

async function windowSession(docs) {
  const { answerDialog, startDriver } = await import('../interface/e2e/webdriver.mjs');
  const binary = resolve(process.env.VELSOR_AUTOMATION_BIN ?? 'build/velsor-automation');
  const driver = await startDriver({ binary, args: [docs], env: { HOME: join(docs, '..'), XDG_DATA_HOME: join(docs, '..', '..', 'data'), GSETTINGS_BACKEND: 'memory' } });
  return {
    processes: () => programProcesses(driver.pid, true),
    script: (source, args) => driver.script(source, args),
    waitFor: (source, timeout) => driver.waitFor(source, timeout),
    /** Accepts the GTK save dialog (its name is already the suggested one) with the Enter key. */
    answerDialog,
    close: () => driver.quit(),
  };
}

async function serveSession(docs, dialogs) {
  const { openPage, startVelsor } = await import('../interface/e2e/harness.mjs');
  const app = await startVelsor({ root: join(docs, '..', '..'), args: [docs], dialogs, binary: resolve(process.env.VELSOR_BIN ?? 'build/velsor') });
  const view = await openPage(app);
  const wrap = (source) => new Function(source.replace(/arguments\[0\]/g, 'arguments[0][0]'));
  return {
    processes: () => programProcesses(app.process.pid, false),
    script: (source, args = []) => view.page.evaluate(wrap(source), args),
    waitFor: (source, timeout) => view.page.waitForFunction(wrap(source), [], { timeout, polling: 100 }).then((h) => h.jsonValue()),
    // Serve mode answers from the list given at start, at once.
    answerDialog: async () => Date.now(),
    async close() {
      await view.close();
      await app.stop();
    },
  };
}

// ---- one run ----------------------------------------------------------------

const root = mkdtempSync(join(tmpdir(), 'velsor-bench-export-'));
const docs = join(root, 'home', 'docs');
mkdirSync(docs, { recursive: true });
mkdirSync(join(root, 'data'), { recursive: true });
const dialogs = [];
for (const kb of sizes) {
  writeFileSync(join(docs, `doc${kb}.md`), realDocument(kb * 1024));
  dialogs.push(join(docs, `doc${kb}.html`), ...Array(runs).fill(join(docs, `doc${kb}.pdf`)));
}
const printer = join(root, 'workspace_print');
execFileSync('bash', ['-c', `gcc -O1 -o ${printer} ${join(here, 'workspace_print.c')} $(pkg-config --cflags --libs webkit2gtk-4.1)`]);

const session = mode === 'serve' ? await serveSession(docs, dialogs) : await windowSession(docs);
console.log(`PDF export in ${mode === 'serve' ? 'Chromium through --serve' : 'the WebKitGTK window'}; load at start ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);

async function exportAs(format, file) {
  await session.script(CLICK_EXPORT);
  await until(() => session.script(CLICK_FORMAT, [format]), 'the export menu', 10000);
  const answered = await session.answerDialog(`Export ${format}`);
  const before = session.processes();
  const cpu = [cpuSeconds(before.program), cpuSeconds(before.web)];
  await until(() => existsSync(file), file, 600000);
  const written = Date.now();
  const used = [cpuSeconds(before.program) - cpu[0], cpuSeconds(before.web) - cpu[1]];
  await session.waitFor(`return !document.querySelector('[data-testid=loading-overlay]')`, 120000);
  return { answered, written, used };
}

// A band's marks in the order the page sets them, each ending the stage named beside it.
// A picture is made of a copy of several bands' part of the page; each band is
// then drawn from it (or by html2canvas, where the engine's pictures cannot be
// read back), and its image encoded and placed.
const PICTURE_STAGES = [
  ['velsor:pdf-picture', null],
  ['velsor:pdf-picture-copied', 'copy'],
  ['velsor:pdf-picture-made', 'layout and fonts'],
];
const BAND_STAGES = [
  ['velsor:pdf-band', null],
  ['velsor:pdf-band-cloned', 'html2canvas copy'],
  ['velsor:pdf-band-parsed', 'styles and text boxes'],
  ['velsor:pdf-band-painted', 'painting'],
  ['velsor:pdf-band-handed', 'image to the encoder'],
  ['velsor:pdf-band-placed', 'waiting for earlier images'],
];

/** How many times the first of `stages` was passed, and the time of each later one, summed. */
function stageTimes(markList, stages) {
  const sums = new Map(stages.filter(([, stage]) => stage).map(([, stage]) => [stage, 0]));
  let count = 0;
  let previous = null;
  for (const [name, at] of [...markList].sort((a, b) => a[1] - b[1])) {
    const index = stages.findIndex(([mark]) => mark === name);
    if (index < 0) continue;
    if (index === 0) count++;
    else if (previous && previous.index < index) sums.set(stages[index][1], sums.get(stages[index][1]) + at - previous.at);
    previous = { index, at };
  }
  return { count, stages: [...sums] };
}

/** Milliseconds of [from, to) during which the page's loop was held up. */
function busyWithin(spans, from, to) {
  return spans.reduce((sum, [start, end]) => sum + Math.max(0, Math.min(end, to) - Math.max(start, from)), 0);
}

const pages = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
const kilobytes = (file) => statSync(file).size / 1024;

/**
 * Where a PDF's bytes go: its page images by kind (palette images by bits a
 * pixel, JPEG) and everything else (the text layer, fonts, the file's own
 * structure), in KB, read from its objects (the export writes no object streams).
 */
function pdfParts(file) {
  const data = readFileSync(file).toString('latin1');
  const parts = new Map();
  let images = 0;
  for (const match of data.matchAll(/\d+ 0 obj\s*<<([\s\S]*?)>>\s*stream\r?\n/g)) {
    const length = Number(/\/Length (\d+)/.exec(match[1])?.[1] ?? 0);
    if (!match[1].includes('/Subtype /Image')) continue;
    const kind = match[1].includes('/DCTDecode') ? 'JPEG' : `${/\/BitsPerComponent (\d+)/.exec(match[1])?.[1]}-bit palette`;
    const [count, bytes] = parts.get(kind) ?? [0, 0];
    parts.set(kind, [count + 1, bytes + length]);
    images += length;
  }
  const kinds = [...parts].sort().map(([kind, [count, bytes]]) => `${count} ${kind} ${(bytes / 1024).toFixed(0)} KB`);
  return `page images ${(images / 1024).toFixed(0)} KB (${kinds.join(', ')}), text layer and the rest ${((data.length - images) / 1024).toFixed(0)} KB`;
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
/** min / median / max of the values, each with `digits` decimals. */
const spread = (values, digits = 2) => [Math.min(...values), median(values), Math.max(...values)].map((v) => v.toFixed(digits)).join(' / ');
const cpuText = (seconds, what) => (Number.isFinite(seconds) ? `${what} ${seconds.toFixed(2)} s` : `${what} not found`);

// The converters, each run on the HTML export without network (a page that
// names remote pictures would otherwise wait out their time-outs here), with
// their wall time. A converter that is not installed is named, not guessed.
const offline = (() => {
  try {
    execFileSync('unshare', ['-n', 'true'], { stdio: 'ignore' });
    return ['unshare', '-n'];
  } catch {
    return [];
  }
})();
const PEERS = [
  ['wkhtmltopdf', (html, pdf) => ['wkhtmltopdf', '--quiet', '--page-size', 'A4', '--enable-local-file-access', '--load-error-handling', 'ignore', '--load-media-error-handling', 'ignore', html, pdf]],
  ['weasyprint', (html, pdf) => ['weasyprint', '--quiet', html, pdf]],
];
// wkhtmltopdf has been seen to hang on a page for good, deaf to SIGTERM.
const PEER_LIMIT_S = 120;
function runPeer(name, command, html, pdf) {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
  } catch {
    return { missing: 'not installed (bench/export_peers.sh installs it)' };
  }
  const started = Date.now();
  try {
    const [program, ...args] = [...offline, ...command(html, pdf)];
    execFileSync(program, args, { stdio: 'ignore', timeout: PEER_LIMIT_S * 1000, killSignal: 'SIGKILL' });
  } catch (error) {
    if (error.signal === 'SIGKILL') return { missing: `stopped after ${PEER_LIMIT_S} s without a file` };
    // wkhtmltopdf ends with 1 when a picture could not load, the file written all the same
  }
  return existsSync(pdf) ? { seconds: (Date.now() - started) / 1000, kb: kilobytes(pdf), pages: pages(pdf) } : { missing: 'wrote no file' };
}

try {
  await session.waitFor(`return document.querySelector('.file-tree-row')`, 30000);
  console.log(`${runs} runs a size; print and peers ${offline.length ? 'without network (unshare -n)' : 'with the machine network as it is'}`);
  for (const kb of sizes) {
    await session.script(`[...document.querySelectorAll('.file-tree-row')].find((r) => r.dataset.path === arguments[0]).click(); return true;`, [`doc${kb}.md`]);
    await session.waitFor(`return document.querySelector('.md-body')?.getAttribute('data-rendered') === 'complete' && document.querySelector('.md-body h1')?.textContent === 'Benchmark document'`, 120000);
    const html = join(docs, `doc${kb}.html`);
    await exportAs('HTML', html);
    const pdf = join(docs, `doc${kb}.pdf`);
    const figures = { seconds: [], kb: [], print: [], printKb: [], cpuProgram: [], cpuWeb: [] };
    for (let run = 1; run <= runs; run++) {
      // A file there already would make the dialog ask before replacing it.
      rmSync(pdf, { force: true });
      await session.script(PROBE);
      await session.script('window.__busy.length = 0; performance.clearMarks(); return true;');
      const { answered, written, used } = await exportAs('PDF', pdf);
      // The page is watched until it has been free for a second after the write.
      await until(async () => {
        const spans = await session.script('return window.__busy');
        const lastEnd = spans.length ? spans.at(-1)[1] : written;
        return Date.now() - Math.max(lastEnd, written) > 1000;
      }, 'the page to settle', 60000);
      const spans = await session.script('return window.__busy');
      const markList = await session.script(MARKS);
      const marks = Object.fromEntries(markList);
      const load = loadavg()[0].toFixed(2);
      const anchorPdf = join(root, `print${kb}.pdf`);
      // Offline as the converters are: the remote pictures fail at once instead of waiting on the resolver.
      const [printProgram, ...printArgs] = [...offline, printer, html, anchorPdf];
      const [loadMs, printMs] = execFileSync(printProgram, printArgs, { encoding: 'utf8' }).trim().split(/\s+/).filter((_, i) => i % 2).map(Number);
      const seconds = (written - answered) / 1000;
      const anchor = printMs / 1000;
      figures.seconds.push(seconds);
      figures.kb.push(kilobytes(pdf));
      figures.print.push(anchor);
      figures.printKb.push(kilobytes(anchorPdf));
      figures.cpuProgram.push(used[0]);
      figures.cpuWeb.push(used[1]);
      const phases = [
        ['target chosen', marks['velsor:export-target-chosen']],
        ['started', marks['velsor:pdf-started']],
        ['fonts ready', marks['velsor:pdf-fonts-ready']],
        ['laid out', marks['velsor:pdf-laid-out']],
        ['first band', markList.find(([name]) => name === 'velsor:pdf-band')?.[1]],
        ['drawn', marks['velsor:pdf-drawn']],
        ['built', marks['velsor:pdf-built']],
        ['write answered', marks['velsor:export-written']],
      ]
        .filter(([, at]) => at)
        .map(([name, at]) => `${name} ${((at - answered) / 1000).toFixed(1)}`)
        .join(', ');
      const bands = stageTimes(markList, BAND_STAGES);
      const pictures = stageTimes(markList, PICTURE_STAGES);
      console.log(
        `${kb} KB, run ${run}: PDF ${seconds.toFixed(2)} s to the file written (${pages(pdf)} pages, ${emptyPdfPages(pdf).length} drawn empty, ${kilobytes(pdf).toFixed(0)} KB; ${phases} s)` +
          ` | anchor: WebKitGTK print ${anchor.toFixed(2)} s (+ load ${(loadMs / 1000).toFixed(2)} s, ${pages(anchorPdf)} pages, ${kilobytes(anchorPdf).toFixed(0)} KB) | ratio ${(seconds / anchor).toFixed(1)}x` +
          ` | page busy ${(busyWithin(spans, answered, written) / 1000).toFixed(2)} s during, ${(busyWithin(spans, written, Infinity) / 1000).toFixed(2)} s after the write` +
          ` | CPU to the write: ${cpuText(used[0], 'program')}, ${cpuText(used[1], mode === 'serve' ? 'web process (Chromium: not counted)' : 'web process')} | load ${load}`,
      );
      const stageList = ({ stages }) => stages.map(([name, ms]) => `${name} ${(ms / 1000).toFixed(2)}`).join(', ');
      console.log(`  ${pictures.count} pictures, seconds in all: ${stageList(pictures)}`);
      const onPage = markList.filter(([name]) => name === 'velsor:pdf-band-encoded-on-page').length;
      console.log(`  ${bands.count} bands, seconds in all: ${stageList(bands)}; ${onPage} encoded on the page for want of the worker`);
    }
    const peers = process.env.PEERS === '0' ? [] : PEERS.map(([name, command]) => [name, runPeer(name, command, html, join(root, `${name}${kb}.pdf`))]);
    const ours = median(figures.kb);
    console.log(`${kb} KB, ${runs} runs (min / median / max):`);
    console.log(`  time: PDF export ${spread(figures.seconds)} s, WebKitGTK print ${spread(figures.print)} s, ratio of the medians ${(median(figures.seconds) / median(figures.print)).toFixed(2)}x`);
    const cpuSpread = (values) => (values.every(Number.isFinite) ? `${spread(values)} s` : 'not found (the process is looked for by its name, velsor)');
    console.log(`  CPU to the write: program ${cpuSpread(figures.cpuProgram)}, web process ${cpuSpread(figures.cpuWeb)}`);
    console.log(`  size: PDF export ${spread(figures.kb, 0)} KB; WebKitGTK print ${median(figures.printKb).toFixed(0)} KB (${(ours / median(figures.printKb)).toFixed(2)}x)`);
    console.log(`  the last PDF: ${(kilobytes(pdf) / pages(pdf)).toFixed(1)} KB a page; ${pdfParts(pdf)}`);
    for (const [name, peer] of peers) {
      console.log(
        !peer.missing
          ? `  peer ${name}: ${peer.kb.toFixed(0)} KB, ${peer.pages} pages, ${peer.seconds.toFixed(2)} s; size ratio ${(ours / peer.kb).toFixed(2)}x`
          : `  peer ${name}: ${peer.missing}`,
      );
    }
  }
} finally {
  await session.close();
  if (!process.env.KEEP) rmSync(root, { recursive: true, force: true });
  else console.log(`files kept in ${docs}`);
}
