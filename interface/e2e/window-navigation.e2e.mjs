// The top frame of the real window keeps the interface, whatever a script in
// it asks for, while frames still load what the HTML view and the previews
// need (about:blank, blob: documents). Needs DISPLAY and a build that accepts
// --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, windowRoot } from './webdriver.mjs';

let driver;
let root;

before(async () => {
  if (skip) return;
  root = windowRoot('window-navigation');
  driver = await startWindow(root);
  await driver.waitFor('return document.getElementById("root") && document.getElementById("root").childElementCount > 0');
  // A mark on this very document: a page that was replaced, even by a copy of itself, has none.
  await driver.script('window.__interfaceMark = "kept";');
});

after(() => closeWindow(driver, root));

const settle = () => new Promise((r) => setTimeout(r, 1000));

async function interfaceKept(attempt) {
  await driver.script(attempt);
  await settle();
  const seen = await driver.script('return [window.__interfaceMark, location.href, !!document.getElementById("root")]');
  assert.deepEqual(seen, ['kept', 'velsor://localhost/index.html', true], attempt);
}

test('frames load about:blank and blob: documents, and navigate within them', { skip }, async () => {
  // A frame's first document is the page's own empty one, open to it; the
  // blob: document comes sandboxed and opaque, so a closed frame shows that
  // the blob: document took its place.
  const loaded = await driver.asyncScript(`
    const done = arguments[arguments.length - 1];
    const url = URL.createObjectURL(new Blob(['<p>from a blob</p>'], { type: 'text/html' }));
    const blob = document.createElement('iframe');
    const blank = document.createElement('iframe');
    blank.src = 'about:blank';
    document.body.append(blob, blank);
    const openBefore = blob.contentDocument !== null;
    blob.onload = () => {
      blank.contentWindow.location = 'about:blank#moved';
      setTimeout(() => done([openBefore, blob.contentDocument, blank.contentWindow.location.href]), 500);
    };
    blob.src = url;`);
  assert.deepEqual(loaded, [true, null, 'about:blank#moved']);
  await interfaceKept('void 0');
});

test('a script in the top frame cannot put a data: or blob: document in its place', { skip }, async () => {
  for (const attempt of [
    `location = 'data:text/html,<p>x</p>'`,
    `window.open('data:text/html,<p>x</p>', '_self')`,
    `location = URL.createObjectURL(new Blob(['<p>x</p>'], { type: 'text/html' }))`,
    `const f = document.createElement('form'); f.action = 'data:text/html,x'; document.body.append(f); f.submit()`,
  ]) {
    await interfaceKept(attempt);
  }
});

// Last: while the top frame can still be sent to about:blank, a passing
// attempt leaves no interface for the cases after it. Such a document has no
// response to check; the navigation decision does not tell the top frame from
// a frame, a web-process extension sees nothing of it before it commits, and
// WebKit shows no beforeunload prompt that could hold it before the user has
// touched the page, nor ever under WebDriver.
test('a script in the top frame cannot send it to about:blank or about:srcdoc', { skip, todo: 'nothing tells the top frame from a frame before an about: document commits' }, async () => {
  for (const attempt of [
    `window.open('about:blank', '_self')`,
    `const f = document.createElement('form'); f.action = 'about:blank'; document.body.append(f); f.submit()`,
    `location = 'about:srcdoc'`,
    `location = 'about:blank'`,
  ]) {
    await interfaceKept(attempt);
  }
});
