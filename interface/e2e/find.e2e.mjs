// Find as a reader uses it, against the real program in serve mode: in the
// reading view and in the edit view a query matches what the page shows (a
// hard-wrapped line, a no-break space, words across bold or code, letters
// whose lower case is longer), and the marks and the scroll land on exactly
// the matched words.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, openTreeFile, startVelsor, waitFor } from './harness.mjs';

const FILLER = Array.from({ length: 60 }, (_, i) => `Filler paragraph ${i} with enough words to take a line of its own.`).join('\n\n');

const DOCUMENT = `# Find

The quick brown fox jumps and then the
fox sleeps under the tree.

It costs 5\u00a0EUR today.

Click **Save** to keep it. Use \`npm install\` first.

İzmir is a city with a needle in İİ her haystack.

${FILLER}

Far below: and then the
fox wakes.
`;

// [query, matches in the reading view, matches in the edit view], each match
// as the text it covers; the edit view shows the Markdown as it is written.
const CASES = [
  ['then the fox', ['then the\nfox', 'then the\nfox'], ['then the\nfox', 'then the\nfox']],
  ['5 eur', ['5\u00a0EUR'], ['5\u00a0EUR']],
  ['click save', ['Click Save'], []],
  ['npm install first', ['npm install first'], []],
  ['click **save**', [], ['Click **Save**']],
  ['city', ['city'], ['city']],
  ['needle', ['needle'], ['needle']],
  ['izmir', ['İzmir'], ['İzmir']],
  ['her haystack', ['her haystack'], ['her haystack']],
];

let workspace, app, view, page;
const count = () => page.locator('[data-testid=find-count]').textContent();
const findField = () => page.locator('[data-testid=find-bar] input');

/** The current match's marks and whether the first is inside the scrolling pane's visible part. */
function currentInReading() {
  return page.evaluate(() => {
    const marks = [...document.querySelectorAll('.md-body mark[data-find-highlight]')];
    const current = marks.filter((mark) => mark.style.background.includes('249, 115, 22') || mark.style.background === '#f97316');
    const pane = document.querySelector('[data-testid=content-view]').getBoundingClientRect();
    const box = current[0]?.getBoundingClientRect();
    return {
      text: current.map((mark) => mark.textContent).join(''),
      all: marks.map((mark) => mark.textContent).join(''),
      inView: !!box && box.top >= pane.top && box.bottom <= pane.bottom,
    };
  });
}

function currentInEditor() {
  return page.evaluate(() => {
    const { state } = document.querySelector('.cm-content').cmTile.root.view;
    const { from, to } = state.selection.main;
    const mark = document.querySelector('.cm-find-current');
    const pane = document.querySelector('[data-testid=content-view]').getBoundingClientRect();
    const box = mark?.getBoundingClientRect();
    return { text: state.sliceDoc(from, to), inView: !!box && box.top >= pane.top && box.bottom <= pane.bottom };
  });
}

/** Steps through every match and gives each one's text, checking the mark is in view. */
async function walk(expected, current) {
  const seen = [];
  for (let i = 0; i < expected.length; i++) {
    await waitFor(async () => (await count()) === `${i + 1}/${expected.length}`, `match ${i + 1} of ${expected.length}`);
    const shown = await waitFor(async () => {
      const now = await current();
      return now.inView ? now : null;
    }, `match ${i + 1} scrolled into view`);
    seen.push(shown.text);
    await page.keyboard.press('Enter');
  }
  return seen;
}

before(async () => {
  workspace = mkdtempSync(join(tmpdir(), 'velsor-find-'));
  writeFileSync(join(workspace, 'find.md'), DOCUMENT);
  app = await startVelsor({ dialogs: [workspace] });
  view = await openPage(app);
  page = view.page;
  await page.getByText('Open Folder', { exact: true }).click();
  await openTreeFile(page, 'find.md');
  await page.locator('.md-body[data-rendered=complete] h1').waitFor();
});

after(async () => {
  await view?.close();
  await app?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

describe('find', () => {
  test('in the reading view every query finds what the page shows, marked and scrolled to exactly', async () => {
    await page.keyboard.press('Control+f');
    for (const [query, reading] of CASES) {
      await findField().fill(query);
      if (reading.length === 0) {
        await waitFor(async () => (await count()) === 'No matches', `no match for ${query}`);
        continue;
      }
      assert.deepEqual(await walk(reading, currentInReading), reading, query);
      assert.equal((await currentInReading()).all, reading.join(''), `${query}: nothing else is marked`);
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('mark[data-find-highlight]').count(), 0);
  });

  test('in the edit view the same queries find the same words of the text', async () => {
    await page.keyboard.press('Control+e');
    await page.locator('.cm-content').waitFor();
    await page.keyboard.press('Control+f');
    for (const [query, , editing] of CASES) {
      await findField().fill(query);
      if (editing.length === 0) {
        await waitFor(async () => (await count()) === 'No matches', `no match for ${query}`);
        continue;
      }
      assert.deepEqual(await walk(editing, currentInEditor), editing, query);
    }
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.locator('.md-body').waitFor();
    assert.deepEqual(view.problems, []);
  });
});
