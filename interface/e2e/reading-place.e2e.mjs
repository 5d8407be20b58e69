// The reader's place across the reading and the edit view, against the real
// program in serve mode: scrolled by the wheel to a share of a long document
// of paragraphs that wrap to unlike heights, Ctrl+E shows the paragraph being
// read at the editor's top, and Escape brings the reading view back where it was.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const WORDS = 'the reader keeps a place in the text while the view changes around it'.split(' ');
const paragraph = (i) => `P${i}: ` + Array.from({ length: 10 + ((i * 37) % 90) }, (_, k) => WORDS[(i + k) % WORDS.length]).join(' ') + '.';
const DOCUMENT = Array.from({ length: 300 }, (_, i) => (i % 25 === 0 ? `## Part ${i / 25}\n\n${paragraph(i)}` : paragraph(i))).join('\n\n') + '\n';

let workspace, app, view, page;
const pane = () => page.locator('[data-testid=content-view] .overflow-y-auto').first();

/** The number of the paragraph at the top of the pane, in either view, and how far the pane is scrolled. */
function topOfPane() {
  return pane().evaluate((element) => {
    const top = element.getBoundingClientRect().top;
    const rows = element.querySelector('.cm-content') ? element.querySelectorAll('.cm-line') : element.querySelectorAll('article.md-body p');
    for (const row of rows) {
      if (row.getBoundingClientRect().bottom <= top + 1) continue;
      const found = /P(\d+):/.exec(row.textContent);
      if (found) return { paragraph: Number(found[1]), scrollTop: element.scrollTop, range: element.scrollHeight - element.clientHeight };
    }
    return { paragraph: -1, scrollTop: element.scrollTop, range: element.scrollHeight - element.clientHeight };
  });
}

/** Waits until the pane has held still for a few frames, and gives where it is. */
async function settled() {
  let last = null;
  return waitFor(async () => {
    await sleep(150);
    const now = await topOfPane();
    const same = last && now.scrollTop === last.scrollTop && now.range === last.range;
    last = now;
    return same ? now : null;
  }, 'the pane holding still');
}

before(async () => {
  workspace = mkdtempSync(join(tmpdir(), 'velsor-place-'));
  writeFileSync(join(workspace, 'long.md'), DOCUMENT);
  writeFileSync(join(workspace, 'other.md'), '# Other\n');
  app = await startVelsor({ dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  await page.getByText('Open Folder', { exact: true }).click();
});

after(async () => {
  await view?.close();
  await app?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

describe('the reading place', () => {
  for (const share of [0.2, 0.5, 0.9, 1.0]) {
    test(`read at ${share}, edit, read again: the editor shows the paragraph being read, and the reading view comes back`, async () => {
      await openTreeFile(page, 'other.md');
      await openTreeFile(page, 'long.md');
      await page.locator('.md-body[data-rendered=complete] h2').first().waitFor();
      // Scrolled with the wheel, as a reader does.
      const box = await pane().boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      let reading = await settled();
      // Parts of a long document far from the view stand at estimated heights
      // until they come near, so the scroll's range moves as it is scrolled:
      // the reader scrolls on until the share is reached.
      for (let tries = 0; tries < 6 && Math.abs(reading.scrollTop / reading.range - share) >= 0.02; tries++) {
        await page.mouse.wheel(0, share === 1 ? reading.range + 1000 : share * reading.range - reading.scrollTop);
        reading = await settled();
      }
      assert.ok(Math.abs(reading.scrollTop / reading.range - share) < 0.02, `scrolled to ${share}: ${JSON.stringify(reading)}`);

      await page.keyboard.press('Control+e');
      await page.locator('.cm-content').waitFor();
      const editing = await settled();
      if (share === 1) {
        assert.ok(editing.range - editing.scrollTop < 2, `the editor at its end: ${JSON.stringify(editing)}`);
      } else {
        assert.ok(Math.abs(editing.paragraph - reading.paragraph) <= 1, `the editor shows P${reading.paragraph} at its top: ${JSON.stringify(editing)}`);
      }

      await page.keyboard.press('Escape');
      await page.locator('.md-body[data-rendered=complete]').waitFor();
      const back = await settled();
      assert.equal(back.paragraph, reading.paragraph, `back at P${reading.paragraph}`);
      assert.ok(Math.abs(back.scrollTop - reading.scrollTop) <= 4, `back where it was: ${reading.scrollTop} then ${back.scrollTop}`);
    });
  }

  test('a scroll in the edit view moves the place the reading view comes back to', async () => {
    await openTreeFile(page, 'other.md');
    await openTreeFile(page, 'long.md');
    await page.locator('.md-body[data-rendered=complete] h2').first().waitFor();
    await page.keyboard.press('Control+e');
    await page.locator('.cm-content').waitFor();
    const box = await pane().boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await settled();
    await page.mouse.wheel(0, 6000);
    const editing = await settled();
    assert.ok(editing.paragraph > 10, JSON.stringify(editing));
    await page.keyboard.press('Escape');
    await page.locator('.md-body[data-rendered=complete]').waitFor();
    const back = await settled();
    assert.ok(Math.abs(back.paragraph - editing.paragraph) <= 1, `reading from P${editing.paragraph}: ${JSON.stringify(back)}`);
    assert.deepEqual(view.problems, []);
  });
});
