// Chinese text in the real window under Xvfb: the tree, the toolbar, the rendered article, the editor
// and the code view draw every Chinese character with a Chinese face (a
// character a face lacks comes out as a narrow box). The screenshots are kept
// in VELSOR_SHOTS when it is set, to look at. Needs DISPLAY and a build that
// accepts --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

let driver;
let root;

const DOCUMENT = `# 发布说明

这是一段中文正文，用来检查字形。

| 功能 | 状态 |
|------|------|
| 导出 | 完成 |

\`\`\`python
# 中文注释
print("你好")
\`\`\`
`;

before(async () => {
  if (skip) return;
  root = windowRoot('window-documents');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, '说明.md'), DOCUMENT);
  writeFileSync(join(workspace, '代码.py'), '# 中文注释\nprint("你好")\n');
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"说明.md\\"]")');
});

after(() => closeWindow(driver, root));

/**
 * For every Chinese character inside the elements the selector picks: its
 * advance as a share of the font size (a Chinese face gives a full em, a
 * missing glyph's box far less), once the page's fonts are loaded.
 */
async function chineseAdvances(selector) {
  return driver.asyncScript(`
    const done = arguments[arguments.length - 1];
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => {
      const found = [];
      for (const element of document.querySelectorAll(arguments[0])) {
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const size = parseFloat(getComputedStyle(node.parentElement).fontSize);
          for (const match of node.data.matchAll(/[\\u4e00-\\u9fff]/g)) {
            const range = document.createRange();
            range.setStart(node, match.index);
            range.setEnd(node, match.index + 1);
            const rect = range.getBoundingClientRect();
            if (rect.width > 0) found.push([match[0], +(rect.width / size).toFixed(2)]);
          }
        }
      }
      done(found);
    })));`, [selector]);
}

function assertFullWidth(found, where) {
  assert.ok(found.length > 0, `Chinese text in ${where}`);
  const narrow = found.filter(([, share]) => share < 0.9);
  assert.deepEqual(narrow, [], `characters drawn narrower than a Chinese face draws them in ${where}`);
}

async function keepScreenshot(name) {
  const folder = process.env.VELSOR_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  // two frames, so the screenshot holds what was painted last
  await driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));');
  writeFileSync(join(folder, `${name}.png`), Buffer.from(await driver.screenshot(), 'base64'));
}

test('Chinese names, article and code are drawn with Chinese glyphs', { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="说明.md"]'));
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete] h1")');
  assertFullWidth(await chineseAdvances('.file-tree-row'), 'the tree');
  assertFullWidth(await chineseAdvances('[data-testid=toolbar-filename]'), 'the toolbar');
  assertFullWidth(await chineseAdvances('.md-body h1, .md-body p, .md-body table'), 'the article');
  assertFullWidth(await chineseAdvances('.md-body pre'), 'the article’s code');
  await keepScreenshot('chinese-article');

  await driver.click(await driver.find('.file-tree-row[data-path="代码.py"]'));
  await driver.waitFor('return document.querySelector("[data-find-area] .hljs-comment, .code-view-block")');
  assertFullWidth(await chineseAdvances('.code-view-block'), 'the code view');
  await keepScreenshot('chinese-code');
});

test('Chinese text in the editor is drawn with Chinese glyphs', { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="说明.md"]'));
  await driver.waitFor('return document.querySelector(".md-body h1")');
  const mode = await driver.find('[data-testid=toolbar-mode]');
  await driver.click(mode);
  await driver.waitFor('return document.querySelector(".cm-content .cm-line")');
  assertFullWidth(await chineseAdvances('.cm-content'), 'the editor');
  await keepScreenshot('chinese-editor');
});
