// The terminal in the real window under Xvfb, with real X key events: typed
// text is echoed by the shell, Ctrl+C reaches the shell (the Edit menu's Copy
// does not take it) and stops a running command, the keys of the window's
// menu that a shell uses reach the shell too while the menu stays at hand,
// the page's own Ctrl+Shift shortcuts do nothing from the terminal, and
// Ctrl+Shift+C and Ctrl+Shift+V copy and paste as in a Linux terminal.
// Needs DISPLAY and a build that accepts --automation (VELSOR_AUTOMATION_BIN);
// skipped otherwise.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { closeWindow, skip, startWindow, tapEvents, windowKeys, windowRoot, windowType } from './webdriver.mjs';
import { TEST_WAIT_MS } from './waits.mjs';

let driver;
let root;

// The terminal's rows as it draws them, trailing blanks cut.
const rows = () =>
  driver.script(`return [...document.querySelectorAll('.terminal-pane .xterm-rows > div')]
    .map((r) => r.textContent.replace(/\\u00a0/g, ' ').trimEnd()).join('\\n')`);

async function waitForRows(check, what, timeoutMs = TEST_WAIT_MS) {
  const end = Date.now() + timeoutMs;
  let seen = '';
  while (Date.now() < end) {
    seen = await rows();
    if (check(seen)) return seen;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}; the terminal shows:\n${seen}`);
}

const lines = (text) => text.split('\n').map((line) => line.trim());
const endsWithPrompt = (text) => /[$#]$/.test(text.trimEnd());

before(async () => {
  if (skip) return;
  root = windowRoot('window-terminal');
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'notes.md'), 'words');
  driver = await startWindow(root, { args: [workspace], env: { SHELL: '/bin/bash' } });
  await driver.waitFor('return document.querySelector("[data-content-column]")');
  // Ctrl+D is the menu's Developer Mode accelerator, which shows the terminal.
  windowKeys('ctrl+d');
  await driver.waitFor('return document.querySelector(".terminal-pane .xterm")');
  await waitForRows(endsWithPrompt, 'the first prompt');
  await driver.click(await driver.find('.terminal-pane .xterm'));
});

after(() => closeWindow(driver, root));

test('typed text is echoed and runs in the shell', { skip }, async () => {
  windowType('echo typed-$((6*7))');
  await waitForRows((text) => text.includes('echo typed-$((6*7))'), 'the echo of the typed text');
  windowKeys('Return');
  await waitForRows((text) => lines(text).includes('typed-42'), "the command's output");
});

test('Ctrl+C stops a running command and the shell prompts again', { skip }, async () => {
  windowType('sleep 100');
  windowKeys('Return');
  // The command runs: its line stays the last one, with no prompt after it.
  await waitForRows((text) => text.trimEnd().endsWith('sleep 100'), 'the running command');
  await new Promise((r) => setTimeout(r, 500));
  assert.ok((await rows()).trimEnd().endsWith('sleep 100'), 'sleep ended by itself');

  const started = Date.now();
  windowKeys('ctrl+c');
  await waitForRows((text) => text.includes('^C') && endsWithPrompt(text), 'the prompt after Ctrl+C');
  assert.ok(Date.now() - started < 10000);
  windowType('echo status=$?');
  windowKeys('Return');
  // 130: ended by SIGINT.
  await waitForRows((text) => lines(text).includes('status=130'), 'the status of the stopped command');

  const shot = await driver.screenshot();
  writeFileSync(join(tmpdir(), 'velsor-window-terminal.png'), Buffer.from(shot, 'base64'));
});

test('a large output reaches the page whole and in order, and the terminal shows its end', { skip }, async () => {
  // 4 MB of numbered lines: a lost, doubled or reordered read changes the digest.
  const lineCount = 60000;
  const text = Array.from({ length: lineCount }, (_, i) => `line ${String(i).padStart(6, '0')} ${'abcdefghij'.repeat(6)}\n`).join('');
  const file = join(root, 'home', 'project', 'numbered.txt');
  writeFileSync(file, text);
  // Every byte of "pty-data" the page is handed, in order.
  await driver.script('window.__ptyBytes = []; return true;');
  await tapEvents(driver, `(events, bytes) => {
    const all = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
    let at = 0;
    for (const [name, , key, count] of JSON.parse(events)) {
      if (name === 'pty-data') window.__ptyBytes.push(all.slice(at, at + count));
      if (key !== null) at += count;
    }
  }`);
  windowType(`clear; echo BEGIN-$((1+1)); cat numbered.txt; echo END-$((2+2))`);
  windowKeys('Return');
  await waitForRows((rowsText) => lines(rowsText).includes('END-4'), 'the end of the output', 120000);
  const received = await driver.script(`
    const chunks = window.__ptyBytes;
    const joined = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) { joined.set(c, at); at += c.length; }
    return new TextDecoder().decode(joined);`);
  const start = received.indexOf('BEGIN-2\r\n');
  const end = received.indexOf('END-4\r\n');
  assert.ok(start >= 0 && end > start, 'both markers arrived');
  // The terminal turns each line feed into CR LF.
  const body = received.slice(start + 'BEGIN-2\r\n'.length, end).replaceAll('\r\n', '\n');
  const digest = (t) => createHash('sha256').update(t).digest('hex');
  assert.equal(body.length, text.length);
  assert.equal(digest(body), digest(text));
  assert.ok(lines(await rows()).some((line) => line.startsWith(`line ${String(lineCount - 1).padStart(6, '0')}`)), 'the last line is shown');
});

test('after the Fullscreen button the keys reach the shell, Space and Return included', { skip }, async () => {
  const fullscreen = () => driver.script('return document.querySelector("[data-testid=terminal-panel]").classList.contains("terminal-panel-fullscreen")');
  const button = await driver.find('.terminal-tools button[title="Fullscreen"]');
  for (const [shown, word] of [[true, 'full'], [false, 'strip']]) {
    await driver.click(button);
    assert.equal(await fullscreen(), shown);
    windowType(`echo ${word} $((3*3))`);
    windowKeys('Return');
    await waitForRows((text) => lines(text).includes(`${word} 9`), `the output typed after the toggle to ${word}`);
    // The space and the Return went to the shell, not to the button.
    assert.equal(await fullscreen(), shown);
  }
});

// The program's windows on the screen: more than its own is a dialog.
const shownWindows = () => {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(driver.programPid())]).toString().trim().split('\n').length;
  } catch {
    return 0;  // none found: xdotool fails
  }
};
const modeButton = () => driver.script('return document.querySelector("[data-testid=toolbar-mode]")?.getAttribute("aria-label")');

test("with the terminal focused, the window menu's Ctrl keys reach the shell and the window keeps its state", { skip }, async () => {
  await driver.click(await driver.find('.file-tree-row[data-path="notes.md"]'));
  await driver.waitFor('return document.querySelector(".md-body[data-rendered=complete]")', 15000);
  const mode = await modeButton();
  await driver.click(await driver.find('.terminal-pane .xterm'));
  // Each key's control character, as cat -v shows it; in raw mode none is
  // taken by the terminal's line discipline (^S and ^Q stop and start output,
  // ^D ends the input, ^W erases a word).
  const keys = [
    ['ctrl+w', '^W'],
    ['ctrl+d', '^D'],
    ['ctrl+e', '^E'],
    ['ctrl+f', '^F'],
    ['ctrl+o', '^O'],
    ['ctrl+s', '^S'],
    ['ctrl+q', '^Q'],
  ];
  windowType(`clear; stty raw -echo; echo ready-$((1+1)); dd bs=1 count=${keys.length} status=none | cat -v; stty sane; echo; echo done-$((2+3))`);
  windowKeys('Return');
  await waitForRows((text) => lines(text).includes('ready-2'), 'the shell in raw mode');
  let shown = '';
  for (const [key, echoed] of keys) {
    windowKeys(key);
    shown += echoed;
    // A key the window took instead may have closed it: say which.
    await waitForRows((text) => text.includes(shown), `${key} in the shell as ${echoed}`).catch((error) =>
      assert.fail(`${key} did not reach the shell: ${error.message}`),
    );
  }
  await waitForRows((text) => lines(text).includes('done-5'), 'the shell after the keys');
  await driver.keepScreenshot('terminal-window-keys');
  assert.equal(shownWindows(), 1, 'no dialog opened');
  assert.equal(await modeButton(), mode, 'the document kept its mode');
  assert.equal(await driver.script('return !!document.querySelector("[data-testid=find-bar]")'), false, 'the find bar stayed closed');
  assert.ok(await driver.script('return !!document.querySelector(".terminal-pane .xterm")'), 'developer mode and its terminal stayed on');
});

test('the menu still works with the terminal focused, and in the document its Ctrl+E still switches the mode', { skip }, async () => {
  await driver.click(await driver.find('.terminal-pane .xterm'));
  await driver.waitFor('return !!document.activeElement?.closest(".terminal-pane")');
  const before = await modeButton();
  // F10 opens the menu bar: View (the fourth menu), its second item Toggle Edit Mode.
  windowKeys('F10', 'Right', 'Right', 'Right', 'Down', 'Down', 'Return');
  await driver.waitFor('return document.querySelector(".cm-content")', 15000);
  const editing = await modeButton();
  assert.notEqual(editing, before, 'the menu item switched the mode');

  await driver.click(await driver.find('.cm-content'));
  windowKeys('ctrl+e');
  await driver.waitFor(`return document.querySelector("[data-testid=toolbar-mode]")?.getAttribute("aria-label") !== ${JSON.stringify(editing)}`);
  await driver.keepScreenshot('terminal-menu-after-keys');
});

// Where the first `text` in the terminal's rows is drawn, in the page's pixels.
const textBox = (text) =>
  driver.script(`
    for (const row of document.querySelectorAll('.terminal-pane .xterm-rows > div')) {
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.textContent.indexOf(arguments[0]);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + arguments[0].length);
        const r = range.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      }
    }
    return null;`, [text]);

test("with a command running, the page's Ctrl+Shift shortcuts do nothing from the terminal; Ctrl+Shift+C copies the selection, Ctrl+Shift+V pastes it", { skip }, async () => {
  await driver.click(await driver.find('.terminal-pane .xterm'));
  await driver.waitFor('return !!document.activeElement?.closest(".terminal-pane")');
  windowType('clear; echo word$((6*7))x');
  windowKeys('Return');
  await waitForRows((text) => lines(text).includes('word42x'), 'the word to copy');
  // A double click selects the word, as in any terminal.
  const at = await textBox('word42x');
  assert.ok(at, 'the word is drawn');
  const move = { type: 'pointerMove', x: Math.round(at.x), y: Math.round(at.y), origin: 'viewport' };
  await driver.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [move, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }]);
  await driver.waitFor('return document.querySelector(".terminal-pane .xterm-selection div") !== null');
  windowKeys('ctrl+shift+c');
  windowType('echo pasted-');
  windowKeys('ctrl+shift+v');
  windowKeys('Return');
  await waitForRows((text) => lines(text).includes('pasted-word42x'), 'the pasted word in the shell');

  const mode = await modeButton();
  windowType('sleep 1007');
  windowKeys('Return');
  await waitForRows((text) => text.trimEnd().endsWith('sleep 1007'), 'the running command');
  windowKeys('ctrl+shift+d', 'ctrl+shift+f', 'ctrl+shift+o', 'ctrl+shift+e');
  // Typed while the command runs, echoed by the terminal after the keys before it.
  windowType('zq');
  await waitForRows((text) => text.trimEnd().endsWith('zq'), 'the keys typed after the shortcuts');
  await driver.keepScreenshot('terminal-page-shortcuts');
  assert.ok(await driver.script('return !!document.activeElement?.closest(".terminal-pane")'), 'the terminal kept the focus');
  assert.equal(await driver.script('return !!document.querySelector("[data-testid=find-bar]")'), false, 'no find bar');
  assert.equal(shownWindows(), 1, 'no open or save dialog');
  assert.equal(await modeButton(), mode, 'the document kept its mode');
  assert.match(execFileSync('ps', ['-eo', 'args']).toString(), /^sleep 1007$/m, 'the command still runs');
  windowKeys('ctrl+c');
  await waitForRows((text) => text.includes('^C') && endsWithPrompt(text), 'the prompt after Ctrl+C');
  assert.ok(await driver.script('return !!document.querySelector(".terminal-pane .xterm")'), 'developer mode and its terminal stayed on');
  assert.equal(shownWindows(), 1, 'still no dialog');
  // The one key the terminal hands on: Ctrl and the backquote hide it.
  windowKeys('ctrl+grave');
  await driver.waitFor('return document.querySelector("[data-content-column]").dataset.terminalVisible === "false"');
  windowKeys('ctrl+grave');
  await driver.waitFor('return document.querySelector("[data-content-column]").dataset.terminalVisible === "true"');
});

test('Ctrl+Shift+V of what a web page put on the clipboard waits for Return, whatever the text holds', { skip }, async () => {
  await driver.click(await driver.find('.terminal-pane .xterm'));
  await driver.waitFor('return !!document.activeElement?.closest(".terminal-pane")');
  windowType('clear');
  windowKeys('Return');
  await waitForRows(endsWithPrompt, 'the prompt');
  // A page's copy handler chooses what the clipboard holds: here the end of a
  // bracketed paste and a line feed behind the text shown.
  const copied = await driver.script(`
    const put = (event) => {
      event.clipboardData.setData('text/plain', 'echo pasted-only\\u001b[201~; touch made-by-paste\\n');
      event.preventDefault();
    };
    document.addEventListener('copy', put, { once: true, capture: true });
    // WebKit copies only with something selected.
    const scratch = document.body.appendChild(document.createElement('textarea'));
    scratch.value = 'shown text';
    scratch.select();
    const done = document.execCommand('copy');
    scratch.remove();
    return done;`);
  assert.ok(copied, 'the page could not set the clipboard');
  await driver.click(await driver.find('.terminal-pane .xterm'));
  windowKeys('ctrl+shift+v');
  await waitForRows((text) => text.includes('echo pasted-only[201~; touch made-by-paste'), 'the pasted line waiting');
  await driver.keepScreenshot('terminal-hostile-paste');
  windowKeys('ctrl+c');
  windowType('echo after-$((1+1))');
  windowKeys('Return');
  await waitForRows((text) => lines(text).includes('after-2'), 'the command typed after the paste');
  assert.equal(existsSync(join(root, 'home', 'project', 'made-by-paste')), false, 'the paste ran a command');
  assert.ok(!lines(await rows()).includes('pasted-only'), 'the pasted echo ran');
});
