// A small picture in the real window under Xvfb, zoomed by its buttons: at
// every zoom its −, + and Reset buttons must stay in reach, or only the wheel
// could zoom back. A large picture zoomed to 500 % can be scrolled to each of
// its corners, and the buttons stay in view wherever it is scrolled. A sheet
// shows its cells in their number formats, and a long one draws only what is
// in view. Needs DISPLAY and a build that accepts --automation (VELSOR_AUTOMATION_BIN);
// skipped otherwise.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import * as XLSX from '@e965/xlsx';
import { writeLongSheet } from './fixtures/expanding.mjs';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window-viewers');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  execFileSync('convert', ['-size', '60x40', 'xc:tomato', join(workspace, 'small.png')]);
  // Wider than the view, so at 100 % it is fitted to the view's width.
  execFileSync('convert', ['-size', '1600x1000', 'gradient:navy-gold', join(workspace, 'large.png')]);
  // A sheet in its formats, as a spreadsheet program shows them.
  const formats = XLSX.utils.aoa_to_sheet([['Format', 'Shown']]);
  const rows = [
    ['percent', { t: 'n', v: 0.256, z: '0.00%' }],
    ['dollars', { t: 'n', v: 1234.5, z: '"$"#,##0.00' }],
    ['euros', { t: 'n', v: 1234.5, z: '[$€-407]#,##0.00' }],
    ['fraction', { t: 'n', v: 1.5, z: '# ?/?' }],
    ['negative in red', { t: 'n', v: -1234, z: '#,##0;[Red]-#,##0' }],
    ['General', { t: 'n', v: 0.1 + 0.2 }],
    ['long number', { t: 'n', v: 1234567890123 }],
    ['boolean', { t: 'b', v: true }],
    ['error', { t: 'e', v: 0x07 }],
    ['formula without value', { t: 'n', f: 'SUM(B2:B4)' }],
  ];
  rows.forEach(([label, cell], r) => {
    formats[`A${r + 2}`] = { t: 's', v: label };
    formats[`B${r + 2}`] = cell;
  });
  formats['!ref'] = `A1:B${rows.length + 1}`;
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, formats, 'Formats');
  writeFileSync(join(workspace, 'formats.xlsx'), XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }));
  writeLongSheet(workspace);
  driver = await startWindow(root, { args: [join(workspace, 'small.png')] });
  await driver.waitFor('return document.querySelector(".image-view-picture")?.complete');
});

after(() => closeWindow(driver, root));

// The zoom shown, and for each button whether a press at its centre reaches it.
const controls = () =>
  driver.script(`
    const buttons = [...document.querySelectorAll('.image-view .viewer-controls button')];
    return { zoom: document.querySelector('.image-view .viewer-figure').textContent,
             reachable: buttons.map((b) => { const r = b.getBoundingClientRect();
               return r.width > 0 && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === b; }) };`);

test('the zoom buttons stay on top of a zoomed picture at every zoom, up to the largest and back', { skip }, async () => {
  const [minus, plus, reset] = await Promise.all(
    [1, 2, 3].map((n) => driver.find(`.image-view .viewer-controls button:nth-of-type(${n})`)),
  );
  const seen = [];
  for (;;) {
    const shown = await controls();
    assert.deepEqual(shown.reachable, [true, true, true], `every button in reach at ${shown.zoom}`);
    seen.push(shown.zoom);
    if (shown.zoom === '500%') break;
    await driver.click(plus);
  }
  await driver.keepScreenshot('velsor-window-viewers-zoomed');
  await driver.click(minus);
  assert.equal((await controls()).zoom, '475%');
  await driver.click(reset);
  assert.equal((await controls()).zoom, '100%');
  assert.ok(seen.includes('300%') && seen.includes('425%'), seen.join(' '));
});

test('a large picture zoomed to 500 % can be scrolled to each of its corners, the buttons in reach at each', { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="large.png"]'));
  await driver.waitFor('const p = document.querySelector(".image-view-picture"); return p?.complete && p.src.includes("large.png");');
  const plus = await driver.find('.image-view .viewer-controls button:nth-of-type(2)');
  const fitted = await driver.script('return document.querySelector(".image-view-picture").getBoundingClientRect().width;');
  while ((await controls()).zoom !== '500%') await driver.click(plus);
  // Where the picture stands in the scrolling area, scrolled to a corner (0 its start, 1 its end each way).
  const corner = (x, y) =>
    driver.script(
      `const area = document.querySelector('.image-view-picture').closest('.viewer-scroll');
       area.scrollLeft = arguments[0] * area.scrollWidth;
       area.scrollTop = arguments[1] * area.scrollHeight;
       const a = area.getBoundingClientRect();
       const p = document.querySelector('.image-view-picture').getBoundingClientRect();
       const inner = { left: a.left, top: a.top, right: a.left + area.clientWidth, bottom: a.top + area.clientHeight };
       const hit = (px, py) => document.elementFromPoint(px, py) === document.querySelector('.image-view-picture');
       // A little inside the corner, past its rounding.
       const cx = arguments[0] ? p.right - 12 : p.left + 12;
       const cy = arguments[1] ? p.bottom - 12 : p.top + 12;
       return { width: p.width, inView: cx >= inner.left && cx <= inner.right && cy >= inner.top && cy <= inner.bottom && hit(cx, cy) };`,
      [x, y],
    );
  for (const [x, y] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
    const shown = await corner(x, y);
    assert.ok(shown.inView, `the picture's ${y ? 'lower' : 'upper'} ${x ? 'right' : 'left'} corner can be scrolled into view`);
    assert.ok(Math.abs(shown.width - fitted * 5) < 2, `the picture laid out at five times its fitted ${fitted} px: ${shown.width}`);
    assert.deepEqual((await controls()).reachable, [true, true, true], `every button in reach, scrolled to ${x}, ${y}`);
  }
  await driver.keepScreenshot('velsor-window-viewers-scrolled');
});

test('a sheet shows its cells in their formats, and a sheet of 100,000 rows draws only the rows in view, down to its last', { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="formats.xlsx"]'));
  await driver.waitFor('return document.querySelectorAll(".excel-table tbody tr").length === 11');
  const shown = await driver.script('return [...document.querySelectorAll(".excel-table tbody tr")].slice(1).map((tr) => tr.cells[2].textContent);');
  assert.deepEqual(shown, ['25.60%', '$1,234.50', '€1,234.50', '1 1/2', '-1,234', '0.3', '1.23457E+12', 'TRUE', '#DIV/0!', '=SUM(B2:B4)']);
  const red = await driver.script('return getComputedStyle(document.querySelector(".excel-table tbody tr:nth-child(6)").cells[2]).color;');
  assert.equal(red, 'rgb(255, 0, 0)', 'the negative section is drawn in red');
  await driver.keepScreenshot('velsor-window-viewers-sheet-formats');

  await driver.click(await driver.find('.file-tree-row[data-path="long.xlsx"]'));
  await driver.waitFor('return [...document.querySelectorAll(".excel-table td:not(.excel-row-num)")].some((td) => td.textContent === "35")', 30000);
  const drawn = await driver.script('return document.querySelectorAll(".excel-table td").length;');
  assert.ok(drawn < 1000, `${drawn} cells drawn`);
  await driver.script('const box = document.querySelector(".excel-scroll"); box.scrollTop = box.scrollHeight;');
  await driver.waitFor('return [...document.querySelectorAll(".excel-table td.excel-row-num")].some((td) => td.textContent === "100000")');
  // The last row sits at the bottom of the view, not past it nor above an empty band.
  const edges = await driver.script(`const box = document.querySelector('.excel-scroll').getBoundingClientRect();
    const last = [...document.querySelectorAll('.excel-table td.excel-row-num')].find((td) => td.textContent === '100000').getBoundingClientRect();
    return { gap: box.bottom - last.bottom, height: last.height };`);
  assert.ok(edges.gap >= -1 && edges.gap < edges.height + 20, `the last row ends ${edges.gap} px above the view's bottom`);
  await driver.keepScreenshot('velsor-window-viewers-sheet-long');
});
