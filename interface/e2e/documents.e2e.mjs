// Documents as a reader meets them, against the real program in serve mode:
// pictures and links, documents that try to drive the page, Chinese text in
// every part of the interface, viewers that keep their structure, reading
// positions, menus that stay in the window, and a large document shown at once.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Document, Packer, Paragraph, Table, TableCell, TableRow } from 'docx';
import * as XLSX from '@e965/xlsx';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';
import { pdfBytes } from './fixtures/documents.mjs';

const PNG_1X1 = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
const FILLER = Array.from({ length: 80 }, (_, i) => `Filler paragraph ${i} with enough words to take a line of its own.`).join('\n\n');

const GUIDE = `# 发布说明 Guide

- [Release types](#release-types)
- [The other document](./other.md)
- [Far away in the second file](./other.md#far-heading)
- [Outside the workspace](../../outside.md)

![logo](./doc_img/logo.png) ![remote picture](https://example.com/r.png)

<form action="/ipc/write_file" method="post"><input name="path"><button>Send the form</button></form>

<a href="/ipc/write_file" id="same-origin">a link to the page's own origin</a>

${FILLER}

## Release types

The section the table of contents points to.

${FILLER}
`;

async function makeWorkspace() {
  const dir = mkdtempSync(join(tmpdir(), 'velsor-docs-'));
  mkdirSync(join(dir, 'docs', 'doc_img'), { recursive: true });
  writeFileSync(join(dir, 'docs', 'guide.md'), GUIDE);
  writeFileSync(join(dir, 'docs', 'other.md'), `# Other\n\nThe other document.\n\n${FILLER}\n\n## Far heading\n\nNear the end.\n\n${FILLER}\n`);
  writeFileSync(join(dir, 'wide.pdf'), pdfBytes(1, { width: 2400 }));
  writeFileSync(join(dir, 'narrow.pdf'), pdfBytes(1, { width: 300 }));
  writeFileSync(join(dir, 'docs', 'doc_img', 'logo.png'), PNG_1X1);
  writeFileSync(join(dir, '代码.py'), '# 中文注释\nprint("<!-- http://example.com -->")\n');
  const word = new Document({
    sections: [
      {
        children: [
          new Paragraph({ text: 'first point', bullet: { level: 0 } }),
          new Paragraph({ text: 'second point', bullet: { level: 0 } }),
          new Table({ rows: [new TableRow({ children: [new TableCell({ children: [new Paragraph('cell a')] }), new TableCell({ children: [new Paragraph('cell b')] })] })] }),
        ],
      },
    ],
  });
  writeFileSync(join(dir, 'notes.docx'), await Packer.toBuffer(word));
  // A table below a title row and right of an empty column, with dates in two formats.
  const placed = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(
    placed,
    { '!ref': 'C3:D4', C3: { t: 's', v: 'starts at C3' }, D3: { t: 'n', v: 45293, z: 'yyyy-mm-dd' }, C4: { t: 'n', v: 7 }, D4: { t: 'n', v: 45293, z: 'm/d/yy' } },
    'Placed',
  );
  writeFileSync(join(dir, 'placed.xlsx'), XLSX.write(placed, { type: 'buffer', bookType: 'xlsx' }));
  // About 1 MB of README-like text with a heading at its start and one at its end.
  const section = (i) => `## Section ${i}\n\nSome *text* with a [link](https://example.com/${i}) and \`code\`.\n\n- one\n- two\n\n\`\`\`js\nconst value${i} = ${i};\n\`\`\`\n\n`;
  let big = '# The first heading\n\n';
  for (let i = 0; big.length < 1_000_000; i++) big += section(i);
  writeFileSync(join(dir, 'big.md'), `${big}# The last heading\n`);
  return dir;
}

let workspace;
let app;
let view;
let page;

const row = (path) => page.locator(`.file-tree-row[data-path="${path}"]`);
const shownName = () => page.locator('[data-testid=toolbar-filename]').textContent();

async function openFile(path) {
  await row(path).click();
  await waitFor(async () => (await shownName())?.startsWith(path.split('/').pop()), `open ${path}`);
  await page.waitForFunction(() => !document.querySelector('[data-testid=loading-overlay]'));
}

async function openGuide() {
  if ((await row('docs/guide.md').count()) === 0) await row('docs').click();
  await openFile('docs/guide.md');
  await page.locator('.md-body[data-rendered=complete] h2').waitFor();
}

/** The fonts Chromium drew the element's text with. */
async function fontsOf(selector) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  assert.ok(nodeId, `no element ${selector}`);
  // Each node reports the fonts of its own text; the element's text may sit in its descendants.
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId, selector: '*' });
  const families = new Set();
  for (const id of [nodeId, ...nodeIds]) {
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId: id });
    for (const font of fonts) families.add(font.familyName);
  }
  await cdp.detach();
  return [...families];
}

before(async () => {
  workspace = await makeWorkspace();
  app = await startVelsor({ dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  await page.getByText('Open Folder', { exact: true }).click();
  await row('docs').waitFor();
});

after(async () => {
  await view?.close();
  await app?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

describe('pictures and links in documents', () => {
  test('a relative picture loads from the document folder; a remote one shows its text', async () => {
    await openGuide();
    const logo = page.locator('.md-body img[alt=logo]');
    await page.waitForFunction(() => document.querySelector('.md-body img[alt=logo]')?.complete);
    assert.ok((await logo.evaluate((img) => img.naturalWidth)) > 0, 'the picture has loaded');
    assert.equal(await page.locator('.md-body img[alt="remote picture"]').count(), 0);
    assert.equal(await page.locator('.md-body .md-image-blocked').textContent(), 'remote picture');
  });

  test('a table-of-contents link scrolls to its heading', async () => {
    await openGuide();
    const heading = page.locator('.md-body h2', { hasText: 'Release types' });
    const top = () => heading.evaluate((h) => h.getBoundingClientRect().top);
    assert.ok((await top()) > 720, 'the heading starts below the window');
    await page.locator('.md-body a', { hasText: 'Release types' }).click();
    await waitFor(async () => (await top()) < 200, 'the heading scrolled into view');
  });

  test('a relative link opens the workspace file; one outside the workspace does nothing', async () => {
    await openGuide();
    await page.locator('.md-body a', { hasText: 'Outside the workspace' }).click();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await shownName(), 'guide.md');
    await page.locator('.md-body a', { hasText: 'The other document' }).click();
    await waitFor(async () => (await shownName())?.startsWith('other.md'), 'other.md opened');
    await page.locator('.md-body h1', { hasText: 'Other' }).waitFor();
  });
});

describe('links into other documents', () => {
  test('a link to a heading of another document opens it scrolled to that heading', async () => {
    await openGuide();
    await page.locator('.md-body a', { hasText: 'Far away in the second file' }).click();
    await waitFor(async () => (await shownName())?.startsWith('other.md'), 'other.md opened');
    const heading = page.locator('.md-body h2', { hasText: 'Far heading' });
    await heading.waitFor();
    const top = () => heading.evaluate((h) => h.getBoundingClientRect().top);
    await waitFor(async () => (await top()) >= 0 && (await top()) < 200, 'the heading at the top of the view');
    // Opened from the tree, the same document starts at its top again.
    await openFile('docs/guide.md');
    await openFile('docs/other.md');
    assert.ok((await top()) > 720, 'from the tree: at the top');
  });
});

describe('documents never drive the page', () => {
  test('a form is not shown and a link to the own origin goes nowhere', async () => {
    await openGuide();
    assert.equal(await page.locator('.md-body form, .md-body input, .md-body button').count(), 0);
    const before = page.url();
    await page.locator('.md-body a', { hasText: 'own origin' }).click();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(page.url(), before);
    assert.equal(await shownName(), 'guide.md');
  });
});

describe('Chinese without boxes', () => {
  test('the tree, the article and the code view draw Chinese with the bundled face', async () => {
    await openFile('代码.py');
    await page.locator('.code-view-block .hljs-comment').waitFor();
    for (const selector of ['.file-tree-row[data-path="代码.py"]', '.code-view-block .hljs-comment', '[data-testid=toolbar-filename]']) {
      const fonts = await fontsOf(selector);
      assert.ok(fonts.some((family) => family.startsWith('Noto Serif SC')), `${selector} is drawn with the bundled CJK face: ${fonts}`);
    }
    await openGuide();
    assert.ok((await fontsOf('.md-body h1')).some((family) => family.startsWith('Noto Serif SC')));
  });
});

describe('viewers and views keep their structure', () => {
  test('a Word document keeps its bullets and its table', async () => {
    await openFile('notes.docx');
    const list = page.locator('.docx-preview ul');
    await list.waitFor();
    assert.equal(await list.evaluate((ul) => getComputedStyle(ul).listStyleType), 'disc');
    const cell = page.locator('.docx-preview td', { hasText: 'cell a' });
    assert.equal(await cell.evaluate((td) => getComputedStyle(td).display), 'table-cell');
    assert.notEqual(await cell.evaluate((td) => getComputedStyle(td).borderTopStyle), 'none');
  });

  test("a spreadsheet shows its dates as their formats write them, labelled from the sheet's own range", async () => {
    await openFile('placed.xlsx');
    const table = page.locator('.excel-table');
    await table.waitFor();
    const cells = await table.evaluate((t) => Array.from(t.rows, (row) => Array.from(row.cells, (cell) => cell.textContent)));
    assert.deepEqual(cells, [
      ['#', 'C', 'D'],
      ['3', 'starts at C3', '2024-01-02'],
      ['4', '7', '1/2/24'],
    ]);
  });

  test('a PDF page wider than the view can be scrolled to its every edge, its buttons in reach; a narrow one stays centred', async () => {
    // A page is drawn at 150 %: 2,400 points make 3,600 pixels, 300 make 450.
    const gaps = async (name, width) => {
      await openFile(name);
      await page.waitForFunction((w) => document.querySelector('[data-testid=pdf-canvas]')?.width === w, width);
      return page.locator('.pdf-view').evaluate((view) => {
        const canvas = view.querySelector('canvas');
        view.scrollLeft = 0;
        const left = canvas.getBoundingClientRect().left - view.getBoundingClientRect().left;
        const right = view.clientWidth - (canvas.getBoundingClientRect().right - view.getBoundingClientRect().left);
        view.scrollLeft = view.scrollWidth;
        view.scrollTop = view.scrollHeight;
        const rightAtEnd = view.clientWidth - (canvas.getBoundingClientRect().right - view.getBoundingClientRect().left);
        // Scrolled to the page's far corner, a press on each button still reaches it.
        const buttons = [...document.querySelectorAll('.viewer-controls button')];
        const reachable = buttons.length > 0 && buttons.every((button) => {
          const r = button.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return hit === button || button.contains(hit);
        });
        return { left, right, rightAtEnd, reachable, wider: canvas.getBoundingClientRect().width > view.clientWidth };
      });
    };
    const wide = await gaps('wide.pdf', 3600);
    assert.ok(wide.wider, JSON.stringify(wide));
    assert.ok(wide.reachable, `the page and zoom buttons in reach with the page scrolled to its end: ${JSON.stringify(wide)}`);
    assert.ok(wide.left >= 0, `the left edge in reach: ${JSON.stringify(wide)}`);
    assert.ok(wide.rightAtEnd >= 0, `the right edge in reach: ${JSON.stringify(wide)}`);
    const narrow = await gaps('narrow.pdf', 450);
    assert.ok(Math.abs(narrow.left - narrow.right) < 30 && narrow.left > 30, `centred: ${JSON.stringify(narrow)}`);
  });

  test('code is shown without ligatures', async () => {
    await openFile('代码.py');
    const code = page.locator('.code-view-block code');
    assert.equal(await code.evaluate((element) => getComputedStyle(element).fontVariantLigatures), 'none');
  });

  test('a mode switch keeps the reading position, even when it comes before the scroll was reported', async () => {
    /** How far the pane holding the whole article is scrolled, as a share of its range. */
    const articleShare = () =>
      page.locator('.md-body[data-rendered=complete]').evaluate((article) => {
        const pane = article.closest('.overflow-y-auto');
        return pane.scrollTop / (pane.scrollHeight - pane.clientHeight);
      });
    // Scrolls the reading view and asks for the editor in the same task: the
    // scroll's event waits for the next frame, the switch does not.
    const scrollAndEdit = (share) =>
      page.locator('.md-body[data-rendered=complete]').evaluate((article, share) => {
        const pane = article.closest('.overflow-y-auto');
        pane.scrollTop = share * (pane.scrollHeight - pane.clientHeight);
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'e', ctrlKey: true, bubbles: true }));
      }, share);
    for (const { share, then } of [
      { share: 0.5, then: ['Escape'] },
      { share: 0.3, then: ['Control+e', 'Control+e'] },
    ]) {
      await openGuide();
      await scrollAndEdit(share);
      await page.locator('.md-body').waitFor({ state: 'detached' });
      for (const key of then) {
        await page.keyboard.press(key);
        await waitFor(async () => Math.abs((await articleShare()) - share) < 0.05, `the reading position ${share} after ${key} in ${then}`);
      }
    }
  });

  test('a new document starts at its top', async () => {
    await openGuide();
    await page.locator('[data-testid=content-view] .overflow-y-auto').first().evaluate((element) => (element.scrollTop = element.scrollHeight / 2));
    await openFile('docs/other.md');
    assert.equal(await page.locator('[data-testid=content-view] .overflow-y-auto').first().evaluate((element) => element.scrollTop), 0);
  });

  test('Escape closes the open drop-down, not the editor', async () => {
    await openGuide();
    await page.keyboard.press('Control+e');
    await page.getByRole('button', { name: 'Export' }).click();
    await page.locator('.toolbar-popover[role=menu]').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.toolbar-popover[role=menu]').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.md-body').count(), 0, 'still editing');
    await page.keyboard.press('Escape');
    await page.locator('.md-body').waitFor();
  });

  test('the context menu opened near the window corner stays inside it', async () => {
    await openGuide();
    const area = await page.locator('[data-testid=content-view]').boundingBox();
    await page.mouse.click(area.x + area.width - 5, area.y + area.height - 5, { button: 'right' });
    const menu = page.locator('.ctx-menu');
    await menu.waitFor();
    const box = await menu.boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 1100 && box.y + box.height <= 720, JSON.stringify(box));
    assert.ok(box.x + box.width <= area.x + area.width, 'opened to the left of the pointer');
    await menu.getByText('Export as PPT').waitFor();
    await page.keyboard.press('Escape');
  });
});

describe('find while editing', () => {
  test("finds in the editor's own text, selects the match out of view and changes nothing", async () => {
    await openGuide();
    await page.keyboard.press('Control+e');
    const editor = page.locator('.cm-content').first();
    await editor.waitFor();
    const before = await editor.evaluate((element) => element.cmTile.root.view.state.doc.toString());
    await page.keyboard.press('Control+f');
    const find = page.locator('[data-testid=find-bar] input');
    await find.fill('filler paragraph 79');
    await waitFor(async () => (await page.locator('[data-testid=find-count]').textContent()) === '1/2', 'two matches');
    await page.keyboard.press('Enter');
    await waitFor(async () => (await page.locator('[data-testid=find-count]').textContent()) === '2/2', 'the second match');
    const state = await editor.evaluate((element) => {
      const { state } = element.cmTile.root.view;
      const { from, to } = state.selection.main;
      return { selected: state.sliceDoc(from, to), line: state.doc.lineAt(from).number, text: state.doc.toString() };
    });
    assert.equal(state.selected, 'Filler paragraph 79');
    assert.ok(state.line > 100, 'the match far down the text');
    // the current match is drawn, in view
    const mark = page.locator('.cm-find-current');
    await mark.waitFor();
    const [markBox, area] = [await mark.boundingBox(), await page.locator('[data-testid=content-view]').boundingBox()];
    assert.ok(markBox.y >= area.y && markBox.y + markBox.height <= area.y + area.height, 'scrolled into view');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.cm-find-match').count(), 0);
    assert.ok(await editor.evaluate((element) => element.contains(document.activeElement)), 'the editor has the focus again');
    assert.equal(state.text, before);
    await page.keyboard.press('Escape');
    await page.locator('.md-body').waitFor();
  });
});

describe('find while reading', () => {
  test('Escape gives the focus to the shown text: the next key scrolls it', async () => {
    await openGuide();
    await page.keyboard.press('Control+f');
    await page.locator('[data-testid=find-bar] input').fill('filler');
    await page.keyboard.press('Escape');
    await page.locator('[data-testid=find-bar]').waitFor({ state: 'detached' });
    const pane = page.locator('.md-body').locator('xpath=..');
    assert.ok(await pane.evaluate((element) => element === document.activeElement), 'the pane has the focus');
    await page.keyboard.press('End');
    await waitFor(async () => (await pane.evaluate((element) => element.scrollTop)) > 0, 'End scrolled the text');
  });
});

describe("the tree's context menu", () => {
  test('opened low in a short window stays inside it', async () => {
    await page.setViewportSize({ width: 1100, height: 260 });
    try {
      const target = row('代码.py');
      await target.scrollIntoViewIfNeeded();
      const box = await target.boundingBox();
      await page.mouse.click(box.x + 20, Math.min(box.y + box.height / 2, 255), { button: 'right' });
      const menu = page.locator('[data-testid=tree-context-menu]');
      await menu.waitFor();
      const shown = await menu.boundingBox();
      assert.ok(shown.y >= 0 && shown.y + shown.height <= 260, JSON.stringify(shown));
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
    } finally {
      await page.setViewportSize({ width: 1100, height: 720 });
    }
  });
});

describe('a large document', () => {
  test('shows its first heading before the rest is rendered, then all of it', async () => {
    await openFile('big.md');
    await page.locator('.md-body h1', { hasText: 'The first heading' }).waitFor();
    await page.locator('.md-body[data-rendered=complete]').waitFor({ timeout: 60000 });
    assert.equal(await page.locator('.md-body h1').last().textContent(), 'The last heading');
    assert.ok(await page.locator('.md-body pre.hljs .hljs-keyword').first().isVisible());
    assert.ok(!existsSync(join(workspace, 'pwned')));
  });
});

describe('code of a document opened from the command line', () => {
  let folder;
  let started;
  let shown;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'velsor-code-'));
    writeFileSync(join(folder, 'script.md'), '# Script\n\n```js\nconst answer = 42;\n```\n\nAfter the code.\n');
    writeFileSync(join(folder, 'tool.md'), '# Tool\n\n```python\ndef tool():\n    return 1\n```\n');
    started = await startVelsor({ args: [join(folder, 'script.md')] });
    shown = await openPage(started);
  });

  after(async () => {
    await shown?.close();
    await started?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('keeps its colours through the editor and both side by side, in the next document too', async () => {
    const { page } = shown;
    /** Code blocks of the whole article without colours, or -1 when it shows no code. */
    const plainCode = () =>
      page.locator('.md-body[data-rendered=complete]').evaluate((article) => {
        const code = Array.from(article.querySelectorAll('pre'));
        return code.length === 0 ? -1 : code.filter((pre) => !pre.querySelector('.hljs-keyword')).length;
      });
    const allColoured = (where) => waitFor(async () => (await plainCode()) === 0, `the code coloured ${where}`);
    for (const name of ['script.md', 'tool.md']) {
      if (name !== 'script.md') await openTreeFile(page, name);
      await allColoured(`in the reading view of ${name}`);
      // The editor, then both side by side, then the reading view again.
      await page.keyboard.press('Control+e');
      await page.keyboard.press('Control+e');
      await allColoured(`beside the editor of ${name}`);
      await page.keyboard.press('Control+e');
      await page.locator('.cm-content').waitFor({ state: 'detached' });
      await allColoured(`back in the reading view of ${name}`);
    }
  });
});
