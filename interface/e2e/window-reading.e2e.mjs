// Documents in the real window under Xvfb: a document's own markup cannot
// style the window, and a long document parsed in pieces shows every
// paragraph once, in order, whatever raw HTML it leaves open, also after an
// edit in the split view and its undoing. The screenshots are kept in
// VELSOR_SHOTS when it is set, to look at. Needs DISPLAY and a build that
// accepts --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';

const HOSTILE = `# Styled

Some text first, then sheets that would hide the tree.

<style>.file-tree-row, aside { display: none !important } body { background: #c00 !important }</style>

<div><p>inside</p><style>@import url("x.css"); .file-tree-row { visibility: hidden !important }</style></div>

<svg width="20" height="20"><style>.file-tree-row { opacity: 0 !important }</style><circle r="5"/></svg>

<link rel="stylesheet" href="x.css">

<div class="fixed inset-0" style="position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; z-index: 2147483647; background: #c00">a cover over the window</div>

Last paragraph.
`;

// Raw HTML left open well past the first pieces of the parse (32 KB each): an
// unfinished tag, which takes every later paragraph into its element, and a
// link left open, which the HTML reader opens again around every later text.
const PARAGRAPHS = 2600;
const UNFINISHED_AFTER = 500;
const OPEN_LINK_AFTER = 1300;

function longDocument() {
  const parts = [];
  for (let n = 0; n < PARAGRAPHS; n++) {
    parts.push(`Paragraph ${n} of the long document, with *some* words to fill it out a little.`);
    if (n === UNFINISHED_AFTER) parts.push('<div class="unfinished"');
    if (n === OPEN_LINK_AFTER) parts.push('see <a href="/open">the rest');
  }
  return `${parts.join('\n\n')}\n`;
}

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window-reading');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'styled.md'), HOSTILE);
  writeFileSync(join(workspace, 'long.md'), longDocument());
  writeFileSync(join(workspace, 'other.md'), '# Other\n');
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"styled.md\\"]")', 15000);
});

after(() => closeWindow(driver, root));

async function keepScreenshot(name) {
  await driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));');
  const folder = process.env.VELSOR_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `${name}.png`), Buffer.from(await driver.screenshot(), 'base64'));
}

async function open(name) {
  await driver.click(await driver.find(`.file-tree-row[data-path="${name}"]`));
  await driver.waitFor(`return document.querySelector('[data-testid=toolbar-filename]')?.textContent.startsWith(${JSON.stringify(name)}) && document.querySelector('.md-body[data-rendered=complete]')`, 60000);
}

/** Clicks the mode button until it offers the reading view, then waits for the article beside the editor. */
async function splitView() {
  const offered = () => driver.script('return document.querySelector("[data-testid=toolbar-mode]").textContent');
  for (let i = 0; i < 3 && (await offered()) !== 'Read'; i++) {
    const before = await offered();
    await driver.click(await driver.find('[data-testid=toolbar-mode]'));
    await driver.waitFor(`return document.querySelector("[data-testid=toolbar-mode]").textContent !== ${JSON.stringify(before)}`);
  }
  assert.equal(await offered(), 'Read', 'split view');
  await driver.waitFor('return !!(document.querySelector(".cm-content") && document.querySelector(".md-body"))');
}

/** What the tree shows: every row drawn and the topmost thing at its middle. */
const treeShown = () =>
  driver.script(`
    const rows = [...document.querySelectorAll('.file-tree-row')];
    return rows.map((row) => {
      const box = row.getBoundingClientRect();
      const style = getComputedStyle(row);
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { path: row.dataset.path, drawn: box.width > 0 && box.height > 0 && style.display !== 'none' && style.visibility === 'visible' && style.opacity === '1', onTop: !!top && row.contains(top) };
    });`);

test('a document’s style sheets and placed elements leave the window as it is', { skip, timeout: 120000 }, async () => {
  const background = await driver.script('return getComputedStyle(document.body).backgroundColor');
  await open('styled.md');
  for (const view of ['reading', 'split']) {
    if (view === 'split') await splitView();
    await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete]")?.textContent.includes("Last paragraph")', 30000);
    await keepScreenshot(`document-styles-${view}`);
    const rows = await treeShown();
    assert.ok(rows.length >= 3, `the tree's rows in the ${view} view`);
    assert.deepEqual(rows.filter((row) => !row.drawn || !row.onTop), [], `rows hidden or covered in the ${view} view`);
    assert.equal(await driver.script('return getComputedStyle(document.body).backgroundColor'), background);
    assert.equal(await driver.script('return document.querySelectorAll(".md-body style, .md-body link").length'), 0);
  }
});

/** The paragraphs the article shows, in its order: each one's number and whether it sits in the unfinished element and in the open link. */
const shownParagraphs = () =>
  driver.script(`
    const walker = document.createTreeWalker(document.querySelector('.md-body'), NodeFilter.SHOW_TEXT);
    const found = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const match of node.data.matchAll(/Paragraph (\\d+) of/g)) {
        found.push([Number(match[1]), !!node.parentElement.closest('div.unfinished'), !!node.parentElement.closest('a[href="/open"]')]);
      }
    }
    return found;`);

/** Every paragraph once, in order, inside what the whole text's HTML leaves open before it. */
function assertEveryParagraph(shown, what) {
  const numbers = shown.map(([n]) => n);
  const seen = new Set();
  const missing = [];
  for (let n = 0; n < PARAGRAPHS; n++) if (!seen.has(n) && !numbers.includes(n)) missing.push(n);
  const twice = numbers.filter((n) => seen.has(n) || !seen.add(n));
  const outOfOrder = numbers.filter((n, at) => at > 0 && n < numbers[at - 1]);
  const misplaced = shown.filter(([n, inBox, inLink]) => inBox !== n > UNFINISHED_AFTER || inLink !== n > OPEN_LINK_AFTER).map(([n]) => n);
  const first = (list) => list.slice(0, 10);
  assert.deepEqual(
    { missing: first(missing), twice: first(twice), outOfOrder: first(outOfOrder), misplaced: first(misplaced) },
    { missing: [], twice: [], outOfOrder: [], misplaced: [] },
    what,
  );
}

test('a long document with raw HTML left open at its piece borders shows every paragraph once and in order, also after an edit and its undoing', { skip, timeout: 240000 }, async () => {
  await open('other.md');
  await open('long.md');
  assertEveryParagraph(await shownParagraphs(), 'the reading view');
  await keepScreenshot('open-html-reading');

  await splitView();
  await driver.click(await driver.find('.cm-content'));
  // A paragraph and a comment never closed at the start: the comment shows as text and hides nothing after it.
  windowKeys('ctrl+Home');
  windowType('Written before the comment.');
  windowKeys('Return', 'Return');
  windowType('<!-- never closed');
  windowKeys('Return', 'Return');
  // The preview follows a large document once typing pauses.
  await driver.waitFor('const article = document.querySelector(".md-body[data-rendered=complete]"); return article?.textContent.includes("Written before the comment.") && article.textContent.includes("<!-- never closed")', 60000);
  assertEveryParagraph(await shownParagraphs(), 'the split view after the edit');
  for (let i = 0; i < 20; i++) windowKeys('ctrl+z');
  // The first words typed are undone last.
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete]") && !document.querySelector(".md-body").textContent.includes("Written")', 60000);
  assertEveryParagraph(await shownParagraphs(), 'the split view after undoing the edit');
  await keepScreenshot('open-html-split-undone');
});
