// Long documents in the real window under Xvfb, where the engine lays out
// only what is near the view: the spacing where one group of blocks meets the
// next is what the whole article would have, find in page finds the last
// words, a link to the last heading brings that heading to the top, and a
// long log in the text view shows its last line once scrolled to its end.
// Needs DISPLAY and a build that accepts --automation (VELSOR_AUTOMATION_BIN);
// skipped otherwise.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { realDocument } from './realDocument.mjs';
import { closeWindow, skip, startWindow, windowKeys, windowRoot, windowType } from './webdriver.mjs';
import { TEST_WAIT_MS } from './waits.mjs';

let driver;
let root;

const LONG_WAIT_MS = 4 * TEST_WAIT_MS;
const LOG_LINES = 60000;

before(async () => {
  if (skip) return;
  root = windowRoot('window-large-documents');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  // The heading the link names stands far down, with a few screens after it.
  const text = `[To the closing chapter](#closing-chapter)\n\n${realDocument(2 * 1024 * 1024)}\n\n## Closing chapter\n\nThe zebracorn comes last.\n\n${realDocument(16 * 1024).replace('# Benchmark document', '')}`;
  writeFileSync(join(workspace, 'long.md'), text);
  const log = Array.from({ length: LOG_LINES }, (_, n) => `2026-01-01 12:00:00 INFO request ${n} served in ${n % 97} ms`).join('\n');
  writeFileSync(join(workspace, 'server.log'), `${log}\nthe last line of the log\n`);
  driver = await startWindow(root, { args: [workspace] });
  await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"long.md\\"]")');
});

after(() => closeWindow(driver, root));

const frames = () => driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));');

async function openLong() {
  if (await driver.script('return document.querySelector("[data-testid=toolbar-filename]")?.textContent.startsWith("long.md")')) return;
  await driver.click(await driver.find('.file-tree-row[data-path="long.md"]'));
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete] h2#user-content-closing-chapter")', LONG_WAIT_MS);
}

test('where one group of blocks meets the next, the spacing is that of the whole article', { skip, timeout: LONG_WAIT_MS }, async () => {
  await openLong();
  const groups = await driver.script('return document.querySelectorAll(".md-body > [data-blocks]").length');
  assert.ok(groups > 10, `${groups} groups`);
  for (const at of [1, 2, 3, Math.floor(groups / 2), groups - 1]) {
    let border = null;
    // The border in the middle of the view, where both its sides are laid out;
    // groups laid out on the way there move it, so until it stays there. The
    // engine decides that a group has come near the view a few frames after
    // it has (more on a busy machine), and until then the group stands at its
    // estimated height: both sides must be laid out, not only stand still.
    for (const end = Date.now() + TEST_WAIT_MS; Date.now() < end; ) {
      await driver.script('const group = document.querySelectorAll(".md-body > [data-blocks]")[arguments[0]]; group.scrollIntoView({ block: "start" }); group.closest(".overflow-y-auto").scrollBy(0, -300); return 1', [at]);
      await frames();
      const seen = await driver.script(`
      const groups = document.querySelectorAll('.md-body > [data-blocks]');
      const before = groups[arguments[0] - 1].lastElementChild;
      const next = groups[arguments[0]].firstElementChild;
      const margin = (element, side) => Number.parseFloat(getComputedStyle(element)['margin' + side]);
      const laidOut = [before, next].every((element) => element.checkVisibility({ contentVisibilityAuto: true }));
      return { laidOut, gap: next.getBoundingClientRect().top - before.getBoundingClientRect().bottom, collapsed: Math.max(margin(before, 'Bottom'), margin(next, 'Top')), tags: before.tagName + ' ' + next.tagName, top: next.getBoundingClientRect().top };`, [at]);
      const settled = seen.laidOut && border?.laidOut && Math.abs(seen.top - border.top) < 1;
      border = seen;
      if (settled) break;
    }
    assert.ok(border.laidOut, `border ${at}: both sides laid out`);
    assert.ok(Math.abs(border.gap - border.collapsed) < 1, `border ${at} (${border.tags}): gap ${border.gap}, the whole article's ${border.collapsed}`);
  }
});

test('a link to the last heading brings it to the top; find in page finds the last words', { skip, timeout: LONG_WAIT_MS }, async () => {
  await openLong();
  await driver.script('document.querySelector(".md-body").closest(".overflow-y-auto").scrollTo(0, 0); return 1');
  // The link is clicked once it is shown: until the engine lays out the group
  // that holds it (a few frames after it comes into view), a click there
  // meets the empty group, as a user's would meet a blank screen.
  await driver.waitFor('return document.querySelector(".md-body a[href=\\"#closing-chapter\\"]").checkVisibility({ contentVisibilityAuto: true })');
  await driver.click(await driver.find('.md-body a[href="#closing-chapter"]'));
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete] #user-content-closing-chapter")', LONG_WAIT_MS);
  // Blocks laid out on the way may move it while it settles: wait for it to stand still at the top.
  // On a busy machine it has been seen standing where it was for two frames
  // before the jump: only standing still at the top ends the wait.
  const atTop = (place) => place !== null && place >= 0 && place < 200;
  let top = null;
  for (const end = Date.now() + TEST_WAIT_MS; Date.now() < end; ) {
    await frames();
    const now = await driver.script('return Math.round(document.querySelector("#user-content-closing-chapter").getBoundingClientRect().top)');
    if (now === top && atTop(now)) break;
    top = now;
  }
  const scrolled = await driver.script('return document.querySelector(".md-body").closest(".overflow-y-auto").scrollTop');
  assert.ok(atTop(top), `the heading stands at ${top}, the pane scrolled to ${scrolled}`);

  windowKeys('ctrl+f');
  await driver.waitFor('return document.querySelector("[data-testid=find-bar] input") === document.activeElement');
  windowType('zebracorn');
  await driver.waitFor('return document.querySelector("[data-testid=find-count]")?.textContent.includes("1/1")');
  // Each typed letter found matches near the top first: the view glides from there, till it stands still.
  let mark = null;
  for (const end = Date.now() + TEST_WAIT_MS; Date.now() < end; ) {
    await frames();
    const now = await driver.script('const r = document.querySelector("mark[data-find-highlight]").getBoundingClientRect(); return [Math.round(r.top), window.innerHeight]');
    if (mark && now[0] === mark[0] && now[0] > 0 && now[0] < now[1]) break;
    mark = now;
  }
  assert.ok(mark[0] > 0 && mark[0] < mark[1], `the match stands at ${mark[0]} of ${mark[1]}`);
  windowKeys('Escape');
});

test('a long log in the text view shows its first lines at once and its last line at its end', { skip, timeout: LONG_WAIT_MS }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="server.log"]'));
  await driver.waitFor('return document.querySelector(".text-view-text")?.textContent.startsWith("2026-01-01 12:00:00 INFO request 0 ")', LONG_WAIT_MS);
  const pieces = await driver.script('return document.querySelectorAll(".text-view-piece").length');
  assert.ok(pieces > 10, `${pieces} pieces`);
  await driver.script('const pane = document.querySelector(".text-view-text").closest(".viewer-scroll"); pane.scrollTop = pane.scrollHeight; return 1');
  // The pieces laid out at the end may change the height: scroll to the end until it stays there.
  let seen = null;
  for (const end = Date.now() + TEST_WAIT_MS; Date.now() < end; ) {
    await frames();
    seen = await driver.script(`
      const pane = document.querySelector('.text-view-text').closest('.viewer-scroll');
      pane.scrollTop = pane.scrollHeight;
      const last = document.querySelector('.text-view-piece:last-child');
      const range = document.createRange();
      range.selectNodeContents(last);
      const rects = Array.from(range.getClientRects());
      const box = pane.getBoundingClientRect();
      return { bottom: rects.length ? rects[rects.length - 1].bottom : -1, paneBottom: box.bottom, ends: last.textContent.endsWith('the last line of the log\\n') };`);
    if (seen.bottom > 0 && seen.bottom <= seen.paneBottom + 1) break;
  }
  assert.ok(seen.ends, 'the last piece holds the last line');
  assert.ok(seen.bottom > 0 && seen.bottom <= seen.paneBottom + 1, `the last line ends at ${seen.bottom}, the pane at ${seen.paneBottom}`);
});
