// Picture bombs inside a document, an HTML page and a Word document in the
// real window under Xvfb: the asset scheme refuses them by their headers (the
// Word viewer by the pictures' own), the views show their stand-ins, and the ordinary pictures beside
// them draw as before. Needs DISPLAY and a build that accepts --automation
// (VELSOR_AUTOMATION_BIN); skipped otherwise. The screenshots are kept in
// VELSOR_SHOTS when set, else in the system's temporary folder.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';
import { ORDINARY, REFUSED, writePictureDocuments } from './fixtures/pictureDocuments.mjs';

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window-picture-bombs');
  const docs = await writePictureDocuments(join(root, 'home'));
  driver = await startWindow(root, { args: [docs] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"pictures.md\\"]")');
});

after(() => closeWindow(driver, root));

test('the reading view shows the stand-ins of the bombs and draws the ordinary pictures', { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="pictures.md"]'));
  const shown = await driver.waitFor(
    `const area = document.querySelector('article.md-body');
     const refused = area ? [...area.querySelectorAll('.md-image-refused')].map((stand) => stand.textContent) : [];
     const images = area ? [...area.querySelectorAll('img')] : [];
     if (refused.length < ${REFUSED.length} || !images.every((image) => image.complete)) return null;
     return { refused, loaded: Object.fromEntries(images.map((image) => [image.alt, image.naturalWidth])) };`,
  );
  assert.deepEqual(shown, { refused: REFUSED, loaded: ORDINARY });
  await driver.keepScreenshot('velsor-window-picture-bombs-document');
});

test("the HTML page's frame shows the bomb's stand-in and draws the photograph", { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="page.html"]'));
  await driver.waitFor('return document.querySelector(\'iframe[title="HTML Preview"]\')');
  // A new frame takes the page once the refusal is known: wait for the page that holds the stand-in
  // (the frame found may be replaced before it is entered).
  let framed = null;
  const end = Date.now() + 60_000;
  while (!framed && Date.now() < end) {
    try {
      await driver.frame(await driver.find('iframe[title="HTML Preview"]'));
    } catch (error) {
      if (!/stale element/.test(String(error?.message))) throw error;
      continue;
    }
    try {
      framed = await driver.script(
        `const stand = document.querySelector('.md-image-refused');
         const images = [...document.images];
         return stand && images.every((image) => image.complete) ? { stand: stand.textContent, images: images.map((image) => [image.alt, image.naturalWidth]) } : null;`,
      );
    } finally {
      await driver.parentFrame();
    }
    if (!framed) await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.deepEqual(framed, { stand: 'The plan', images: [['photo', 4000]] });
  await driver.keepScreenshot('velsor-window-picture-bombs-page');
});

test("a Word document's bomb shows its stand-in beside its ordinary picture", { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="pictures.docx"]'));
  const shown = await driver.waitFor(
    `const stand = document.querySelector('.docx-preview .md-image-refused');
     const images = [...document.querySelectorAll('.docx-preview img')];
     return stand && images.every((image) => image.complete) ? { stand: stand.textContent, images: images.map((image) => [image.alt, image.naturalWidth]) } : null;`,
  );
  assert.deepEqual(shown, { stand: 'The plan', images: [['dot', 1]] });
  await driver.keepScreenshot('velsor-window-picture-bombs-word');
});
