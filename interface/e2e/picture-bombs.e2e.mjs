// Pictures that declare more pixels than the engine should decode, placed in
// a document, against the real program in serve mode: the file door refuses
// them by their headers, and the reading view, the split view's preview, the
// picture viewer, the Word viewer, the HTML view and the HTML and PDF exports show what the
// picture viewer says instead, while ordinary pictures show as before.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';
import { ORDINARY, REFUSED, note, writePictureDocuments } from './fixtures/pictureDocuments.mjs';

/** What `root` (a selector) shows of the document's pictures once each has loaded or been replaced. */
async function shownPictures(scope, root) {
  await scope.waitForFunction(
    ({ root, refused }) => {
      const area = document.querySelector(root);
      return !!area && area.querySelectorAll('.md-image-refused').length === refused && [...area.querySelectorAll('img')].every((image) => image.complete);
    },
    { root, refused: REFUSED.length },
  );
  return scope.evaluate((root) => {
    const area = document.querySelector(root);
    return {
      refused: [...area.querySelectorAll('.md-image-refused')].map((stand) => stand.textContent),
      titles: [...area.querySelectorAll('.md-image-refused')].map((stand) => stand.title),
      loaded: Object.fromEntries([...area.querySelectorAll('img')].map((image) => [image.alt, image.naturalWidth])),
      blocked: [...area.querySelectorAll('.md-image-blocked')].map((stand) => stand.textContent),
    };
  }, root);
}

function assertShown(shown) {
  assert.deepEqual(shown.refused, REFUSED);
  assert.deepEqual(shown.titles, [note(20000), note(20000), note(16000), note(20000)]);
  assert.deepEqual(shown.loaded, ORDINARY);
  assert.deepEqual(shown.blocked, ['remote']);
}

describe('picture bombs in documents', () => {
  let root;
  let docs;
  let app;
  let view;
  let page;
  const out = {};

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'velsor-picture-bombs-'));
    docs = await writePictureDocuments(join(root, 'home'));
    out.html = join(docs, 'exported.html');
    out.pdf = join(docs, 'exported.pdf');
    app = await startVelsor({ root, args: [docs], dialogs: [out.html, out.pdf] });
    view = await openPage(app);
    page = view.page;
    await page.locator('.file-tree-row[data-path="pictures.md"]').waitFor();
  });

  after(async () => {
    await view?.close();
    await app?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('the door answers a picture declaring too many pixels with its size, whatever asks for it', async () => {
    const answers = await page.evaluate(async (files) => {
      const answer = async (file, headers) => {
        const reply = await fetch(`/asset/${encodeURIComponent(file)}`, { headers });
        return [reply.status, reply.headers.get('content-type'), reply.ok ? (await reply.arrayBuffer()).byteLength : await reply.text()];
      };
      return Promise.all(files.flatMap((file) => [answer(file, {}), answer(file, { Range: 'bytes=0-0' })]));
    }, [join(docs, 'bomb.png'), join(docs, 'photo.png')]);
    const refusal = [422, 'application/json', '{"refused":"picture too large","width":20000,"height":20000}'];
    const photo = readFileSync(join(docs, 'photo.png')).length;
    assert.deepEqual(answers, [refusal, refusal, [200, 'image/png', photo], [206, 'image/png', 1]]);
  });

  test('the reading view and the split view show what the viewer says for each bomb, ordinary pictures as before', async () => {
    await openTreeFile(page, 'pictures.md');
    assertShown(await shownPictures(page, '.md-body'));
    await page.keyboard.press('Control+e');
    await page.keyboard.press('Control+e');
    await waitFor(async () => (await page.locator('[data-testid=toolbar-mode]').getAttribute('title')) === 'Switch to Preview', 'the split view');
    await page.locator('.cm-editor').waitFor();
    assertShown(await shownPictures(page, '.md-body'));
    await page.keyboard.press('Escape');
  });

  test('the picture viewer refuses the bomb and shows the photograph', async () => {
    await openTreeFile(page, 'bomb.png');
    await page.locator('.viewer-notice').getByText(note(20000)).waitFor();
    await openTreeFile(page, 'photo.png');
    await page.waitForFunction(() => document.querySelector('.image-view-picture')?.naturalWidth === 4000);
    assert.equal(await page.locator('.viewer-notice').count(), 0);
  });

  test("a Word document's bomb shows its stand-in, its ordinary picture as before", async () => {
    await openTreeFile(page, 'pictures.docx');
    await page.locator('.docx-preview .md-image-refused').getByText('The plan').waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('.docx-preview img')].every((image) => image.complete));
    assert.deepEqual(await page.locator('.docx-preview img').evaluateAll((images) => images.map((image) => [image.alt, image.naturalWidth])), [['dot', 1]]);
    assert.equal(await page.locator('.docx-preview .md-image-refused').getAttribute('title'), note(20000));
  });

  test("the HTML view's frame shows the bomb's stand-in, the photograph as it was", async () => {
    await openTreeFile(page, 'page.html');
    const frame = page.frameLocator('iframe[title="HTML Preview"]');
    await frame.locator('.md-image-refused').getByText('The plan').waitFor();
    // Whether the photograph draws in a frame is the window test's: here the frame's page keeps it as it was.
    assert.deepEqual(await frame.locator('img').evaluateAll((images) => images.map((image) => [image.alt, decodeURIComponent(image.getAttribute('src'))])), [
      ['photo', `/asset/${join(docs, 'photo.png')}`],
    ]);
  });

  test('the HTML and PDF exports put the stand-ins in, never the bombs', async () => {
    await openTreeFile(page, 'pictures.md');
    await shownPictures(page, '.md-body');
    for (const [label, file] of [['HTML', out.html], ['PDF', out.pdf]]) {
      await page.getByRole('button', { name: /^Export/ }).first().click();
      await page.getByRole('menuitem', { name: new RegExp(`${label}$`) }).click();
      await waitFor(() => existsSync(file), `${file} to be written`, 120000);
      // The export has ended once its veil is gone (its toast stays only seconds,
      // which a busy machine can let pass before it looks).
      await page.locator('[data-testid=loading-overlay]').waitFor({ state: 'detached', timeout: 120000 });
      assert.equal(await page.getByText(/Export failed|could not be exported/i).count(), 0, `the ${label} export failed`);
    }
    const html = readFileSync(out.html, 'utf8');
    for (const text of REFUSED) assert.ok(html.includes(`>${text}</span>`), `${text} in the HTML file`);
    assert.doesNotMatch(html, /bomb\./, 'no address of a bomb in the HTML file');
    assert.match(html, /<img src="data:image\/png;base64,[^"]+" alt="photo">/);
    const text = execFileSync('pdftotext', [out.pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    for (const words of REFUSED) assert.ok(text.includes(words), `${words} in the PDF's text: ${text}`);
    assert.ok(text.includes('Text after the pictures.'));
  });
});
