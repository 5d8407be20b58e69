import { describe, expect, it } from 'vitest';
import { handKeyToPage, installKeyFocusReport, installStrayTypingGuard, keyForPageShortcuts } from './keyRouting';

describe('installKeyFocusReport', () => {
  it('tells the window where the focus is, then each time it enters or leaves a part that takes its own keys', () => {
    document.body.innerHTML = `
      <button id="doc">document</button>
      <div data-own-keys="all"><textarea id="shell"></textarea><button id="tool">tool</button></div>`;
    const sent: unknown[] = [];
    window.__VELSOR__ = { backend: 'window', token: 'run-token' };
    window.webkit = { messageHandlers: { keyFocus: { postMessage: (value) => sent.push(value) } } };
    installKeyFocusReport();
    const focus = (id: string) => (document.getElementById(id) as HTMLElement).focus();
    focus('doc');
    focus('shell');
    focus('tool');  // still inside: nothing new to tell
    focus('doc');
    focus('tool');
    (document.activeElement as HTMLElement).blur();
    // The first is told at once: the window may hold a state from before a reload.
    expect(sent).toEqual([false, true, false, true, false].map((pageFirst) => ({ token: 'run-token', pageFirst, modal: false })));
    delete window.webkit;
    delete window.__VELSOR__;
  });

  it("keeps the keys of a part that takes every key from the page's shortcuts, but for those it hands on; a part that takes keys first keeps only those it used", () => {
    document.body.innerHTML = `<button id="doc">document</button>
      <div data-own-keys="all"><textarea id="shell"></textarea></div>
      <div data-own-keys="first"><textarea id="chat"></textarea></div>`;
    // The chat panel uses Ctrl+F itself and leaves every other key.
    document.getElementById('chat')!.addEventListener('keydown', (event) => {
      if (event.key === 'f') event.preventDefault();
    });
    const seen: boolean[] = [];
    const onKey = (event: KeyboardEvent) => seen.push(keyForPageShortcuts(event));
    document.addEventListener('keydown', onKey);
    const press = (id: string, key: string, handOn = false) => {
      const event = new KeyboardEvent('keydown', { key, ctrlKey: true, bubbles: true, cancelable: true });
      if (handOn) handKeyToPage(event);
      document.getElementById(id)!.dispatchEvent(event);
    };
    const cases: Array<[id: string, key: string, handOn: boolean, forPage: boolean]> = [
      ['doc', 'e', false, true],
      ['shell', 'e', false, false],
      ['shell', '`', true, true],
      ['chat', 'e', false, true],
      ['chat', '/', false, true],
      ['chat', 'f', false, false],
    ];
    for (const [id, key, handOn] of cases) press(id, key, handOn);
    document.removeEventListener('keydown', onKey);
    expect(seen).toEqual(cases.map((entry) => entry[3]));
  });
});

describe('installStrayTypingGuard', () => {
  it('keeps a key typed on a control that is not editable out of the text holding the selection, and leaves every ordinary key alone', () => {
    installStrayTypingGuard();
    document.body.innerHTML = `<div id="editor" contenteditable="true">text</div><input id="field"><button id="item" role="menuitem">PDF</button><div id="row" tabindex="0">a.md</div>`;
    const byId = (id: string) => document.getElementById(id)!;
    const press = (id: string, key: string, extra: KeyboardEventInit = {}) => {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...extra });
      byId(id).dispatchEvent(event);
      return event.defaultPrevented;
    };
    const cases: Array<[where: string, selectionIn: string | null, key: string, extra: KeyboardEventInit, dropped: boolean]> = [
      // The faults: the selection is in the editor, the key lands on a menu item or a row.
      ['item', 'editor', 'x', {}, true],
      ['row', 'editor', 'x', {}, true],
      ['row', 'editor', ' ', {}, true],
      ['item', 'editor', 'Backspace', {}, true],
      // Ordinary work, which must pass.
      ['editor', 'editor', 'x', {}, false],
      ['field', 'editor', 'x', {}, false],
      ['item', 'editor', ' ', {}, false],
      ['item', 'editor', 'Enter', {}, false],
      ['item', 'editor', 'ArrowDown', {}, false],
      ['item', 'editor', 'e', { ctrlKey: true }, false],
      ['item', null, 'x', {}, false],
      ['row', 'row', 'x', {}, false],
    ];
    const seen = cases.map(([where, selectionIn, key, extra]) => {
      const selection = document.getSelection()!;
      selection.removeAllRanges();
      if (selectionIn) selection.collapse(byId(selectionIn).firstChild, 1);
      return press(where, key, extra);
    });
    expect(seen).toEqual(cases.map((entry) => entry[4]));
  });
});
