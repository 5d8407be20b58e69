// The keyboard in the real window under Xvfb, at 1024 and 1280 pixels wide,
// with real X keys (xdotool), which pass the window's menu accelerators as a
// user's keys do: menus, drop-downs and the table grid opened by a click take
// the keys; a window shortcut closes an open menu before it acts; the export's
// veil holds keys; the shortcuts work from the assistant's chat input and
// the tree's rename field; terminal tabs are buttons; and the focus lands on
// the document, never on the page's body, when what held it goes. The
// screenshots are kept in VELSOR_SHOTS when it is set. Needs DISPLAY and a
// build that accepts --automation (VELSOR_AUTOMATION_BIN); skipped otherwise.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pdfBytes } from './fixtures/documents.mjs';
import { realDocument } from './realDocument.mjs';
import { answerDialog, closeWindow, skip, startWindow, windowKeys, windowRoot } from './webdriver.mjs';

// Long names, each as a document and its export, which differ only in the extension.
const LONG_NAMES = ['a-very-long-name-of-the-quarterly-report-for-the-board', '这是一个非常非常长的季度报告文件名字用来检查截断'];

for (const width of [1024, 1280]) {
  describe(`the keyboard at ${width} px`, { skip }, () => {
    let driver;
    let root;
    let workspace;

    before(async () => {
      root = windowRoot(`window-keys-${width}`);
      workspace = join(root, 'home', 'project');
      mkdirSync(workspace, { recursive: true });
      writeFileSync(join(workspace, 'a.md'), '# A\n\nSome text to edit.\n');
      writeFileSync(join(workspace, 'long.md'), realDocument(200 * 1024));
      for (const name of LONG_NAMES) {
        writeFileSync(join(workspace, `${name}.md`), '# Report\n');
        writeFileSync(join(workspace, `${name}.pdf`), pdfBytes(1));
      }
      const data = join(root, 'data', 'velsor');
      mkdirSync(data, { recursive: true });
      writeFileSync(join(data, 'window-state.json'), JSON.stringify({ width, height: 760, maximized: false }));
      writeFileSync(
        join(data, 'ai-config.json'),
        JSON.stringify({ api_url: 'http://127.0.0.1:9/v1', api_key: '', model: 'a-model-with-a-long-name', temperature: 0.7, max_tokens: 4096, base_prompt: '' }),
      );
      driver = await startWindow(root, { args: [workspace], env: { SHELL: '/bin/bash' } });
      await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"a.md\\"]")', 15000);
      await driver.waitFor('return document.querySelector("[data-testid=assistant-panel]")', 15000);
    });

    after(() => closeWindow(driver, root));

    const shot = (name) => driver.keepScreenshot(`keys-${width}-${name}`);

    /** Where the focus is, by the part it is in. */
    const focus = () =>
      driver.script(`
        const el = document.activeElement;
        if (!el || el === document.body) return 'body';
        if (el.closest('.cm-editor')) return 'editor';
        const control = el.closest('.md-toolbar') || ['BUTTON', 'INPUT', 'TEXTAREA'].includes(el.tagName);
        if (!control && el.closest('[data-content-column] .workspace-content-view')) return 'document';
        return el.tagName.toLowerCase() + '.' + String(el.className).trim().split(/\\s+/).join('.') + (el.getAttribute('aria-label') ? '[' + el.getAttribute('aria-label') + ']' : '');`);
    const waitFocus = async (expected, what) => {
      const end = Date.now() + 15000;
      let at;
      while (Date.now() < end) {
        at = await focus();
        if (expected instanceof RegExp ? expected.test(at) : at === expected) return;
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.fail(`${what}: the focus is on ${at}, not ${expected}`);
    };
    const modeTitle = () => driver.script('return document.querySelector("[data-testid=toolbar-mode]").getAttribute("aria-label")');
    const editorText = () => driver.script('return document.querySelector(".cm-content")?.textContent ?? null');
    const painted = () => driver.asyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');

    async function openDocument(name) {
      // Found and pressed in one step: an export beside it redraws the tree.
      await driver.waitFor(`const row = document.querySelector('.file-tree-row[data-path="${name}"]'); if (!row) return false; row.click(); return true;`);
      // The document shown before stays complete until this one replaces it: wait for this one by its name.
      await driver.waitFor(`return document.querySelector("[data-testid=toolbar-filename]")?.textContent.startsWith(${JSON.stringify(name)}) && !!document.querySelector(".md-body[data-rendered=complete] h1")`, 20000);
    }

    async function editDocument() {
      for (let i = 0; i < 3 && (await modeTitle()) !== 'Switch to Edit'; i++) {
        await driver.script('document.querySelector("[data-testid=toolbar-mode]").click()');
        await painted();
      }
      assert.equal(await modeTitle(), 'Switch to Edit');
      await driver.click(await driver.find('[data-testid=toolbar-mode]'));
      await driver.waitFor('return document.querySelector(".cm-content")');
      await driver.click(await driver.find('.cm-content'));
      await waitFocus('editor', 'the editor clicked');
    }

    test('the Export menu, the heading menu and the table grid opened by a click take the keys; a window shortcut closes them first', async () => {
      await openDocument('a.md');
      await editDocument();
      const typed = await editorText();

      await driver.click(await driver.find('.toolbar-btn-accent'));
      await waitFocus(/^button\.toolbar-export-item/, 'the Export menu opened by a click');
      windowKeys('Down');
      assert.equal(await driver.script('return [...document.querySelectorAll(".toolbar-export-item")].indexOf(document.activeElement)'), 1, 'Down moves to the next item');
      windowKeys('x', 'y');
      await painted();
      assert.equal(await editorText(), typed, 'letters typed with the menu open stay out of the document');
      await shot('export-menu');
      windowKeys('Escape');
      await driver.waitFor('return !document.querySelector(".toolbar-popover[role=menu]")');
      // Back to where the click came from: the Export button, or the editor when the click left the focus there.
      await waitFocus(/^editor$|toolbar-btn-accent/, 'Escape from the Export menu');

      // Ctrl+E (the window menu's accelerator) with the menu open: the menu goes, then the mode changes.
      await driver.click(await driver.find('.toolbar-btn-accent'));
      await driver.waitFor('return document.querySelector(".toolbar-popover[role=menu]")');
      windowKeys('ctrl+e');
      await driver.waitFor('return document.querySelector("[data-testid=toolbar-mode]").getAttribute("aria-label") !== "Switch to Split"');
      assert.equal(await driver.script('return !!document.querySelector(".toolbar-popover[role=menu]")'), false, 'no menu floats over the new view');
      assert.notEqual(await focus(), 'body');

      await editDocument();
      await driver.click(await driver.find('.md-toolbar button[title="Heading"]'));
      await waitFocus(/^button\.md-toolbar-dropdown-item/, 'the heading menu opened by a click');
      windowKeys('Down', 'Return');
      await driver.waitFor('return document.querySelector(".cm-content").textContent.includes("## ")');
      await waitFocus('editor', 'a heading level chosen');

      await driver.click(await driver.find('.md-toolbar button[title="Table"]'));
      await waitFocus(/table-builder-grid/, 'the table grid opened by a click');
      windowKeys('Right', 'Right', 'Down');
      await driver.waitFor('return document.querySelector(".table-builder-label")?.textContent === "2 × 2 table"');
      await shot('table-grid');
      windowKeys('Return');
      await driver.waitFor('return !document.querySelector("[data-testid=table-builder]") && document.querySelector(".cm-content").textContent.includes("| Header 1 | Header 2 |")');
      await waitFocus('editor', 'the table inserted');

      // The grid closes on Escape too, and Ctrl+D with it open closes it before the terminal opens.
      await driver.click(await driver.find('.md-toolbar button[title="Table"]'));
      await waitFocus(/table-builder-grid/, 'the grid again');
      windowKeys('Escape');
      await driver.waitFor('return !document.querySelector("[data-testid=table-builder]")');
      await waitFocus('editor', 'Escape from the grid');

      // Escape leaves the editor; the reading view takes the focus.
      windowKeys('Escape');
      await driver.waitFor('return !document.querySelector(".cm-content")');
      await waitFocus('document', 'Escape from the edit view');
    });

    test("the assistant's model menu closes on Escape and on a click outside; the window's shortcuts work from the chat input and its buttons", async () => {
      await openDocument('a.md');
      await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
      await driver.waitFor('const p = document.querySelector(".ai-panel.open"); return !!p && Math.abs(p.getBoundingClientRect().right - innerWidth) < 1');

      await driver.click(await driver.find('.ai-model-button'));
      await waitFocus(/^button\.ai-model-item/, 'the model menu opened by a click');
      windowKeys('Escape');
      await driver.waitFor('return !document.querySelector(".ai-model-menu")');
      assert.notEqual(await focus(), 'body', 'Escape from the model menu');
      await driver.click(await driver.find('.ai-model-button'));
      await driver.waitFor('return document.querySelector(".ai-model-menu")');
      await driver.click(await driver.find('.md-body h1'));
      await driver.waitFor('return !document.querySelector(".ai-model-menu")');

      const input = '.ai-panel textarea.ai-input';
      for (const from of [input, '.ai-panel button[aria-label="Model Settings"]']) {
        await driver.script('document.querySelector(arguments[0]).focus()', [from]);
        windowKeys('ctrl+slash');
        await driver.waitFor('return document.querySelector("[data-testid=about-dialog]")');
        assert.equal(await driver.script('return String(getSelection())'), '', `Ctrl+/ from ${from} selects nothing`);
        windowKeys('Escape');
        await driver.waitFor('return !document.querySelector("[data-testid=about-dialog]")');
      }

      // Ctrl+E from the chat input acts once: the page takes it, and the window's menu does not act again.
      await driver.click(await driver.find(input));
      assert.equal(await modeTitle(), 'Switch to Edit');
      windowKeys('ctrl+e');
      await driver.waitFor('return document.querySelector(".cm-content")');
      await painted();
      // One step, to the editor alone (split view, a second step, shows the reading view beside it).
      assert.equal(await driver.script('return !!document.querySelector(".md-body")'), false, 'one step, to the editor');
      // Escape in the chat input leaves the editor and returns to the document.
      await driver.click(await driver.find(input));
      windowKeys('Escape');
      await driver.waitFor('return !document.querySelector(".cm-content")');
      await waitFocus('document', 'Escape in the chat input');

      // Ctrl+Shift+E from the chat input exports the document.
      await driver.click(await driver.find(input));
      windowKeys('ctrl+shift+e');
      await answerDialog('Export PDF');
      await driver.waitFor('return [...document.querySelectorAll("[data-testid=toast-stack] *")].some((e) => e.textContent.includes("Exported as PDF"))', 30000);
      assert.ok(existsSync(join(workspace, 'a.pdf')));
      rmSync(join(workspace, 'a.pdf'));

      await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
      await driver.waitFor('return !document.querySelector(".ai-panel.open")');
    });

    test("Ctrl+Shift+E works from the tree's rename field", async () => {
      await openDocument('a.md');
      await driver.script('document.querySelector(".file-tree-row[data-path=\\"a.md\\"]").focus()');
      windowKeys('F2');
      await driver.waitFor('return document.activeElement?.classList.contains("rename-input")');
      windowKeys('ctrl+shift+e');
      await answerDialog('Export PDF');
      const end = Date.now() + 30000;
      while (!existsSync(join(workspace, 'a.pdf'))) {
        assert.ok(Date.now() < end, 'the export from the rename field');
        await new Promise((r) => setTimeout(r, 200));
      }
      await driver.waitFor('return !document.querySelector(".workspace-export-veil")', 30000);
      rmSync(join(workspace, 'a.pdf'));
    });

    test("the export's veil holds keys while it renders", async () => {
      await openDocument('long.md');
      windowKeys('ctrl+shift+e');
      await answerDialog('Export PDF');
      await driver.waitFor('return document.querySelector(".workspace-export-veil")');
      windowKeys('x', 'ctrl+e', 'ctrl+d');
      await painted();
      const held = await driver.script(`return {
        veil: !!document.querySelector('.workspace-export-veil'),
        inVeil: !!document.activeElement?.closest('.workspace-export-veil'),
        mode: document.querySelector('[data-testid=toolbar-mode]').getAttribute('aria-label'),
        terminal: !!document.querySelector('[data-testid=terminal-panel]'),
        // A click on the toolbar's buttons or the tree lands on the veil.
        clicksHeld: ['[data-testid=toolbar-mode]', '.toolbar-btn-accent', '.file-tree-row'].every((css) => {
          const r = document.querySelector(css).getBoundingClientRect();
          return !!document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.workspace-export-veil');
        }),
      }`);
      await shot('export-veil');
      // The keys went while the veil was up (the export of 200 KB takes seconds).
      assert.equal(held.veil, true, 'the veil is still shown');
      assert.deepEqual(held, { veil: true, inVeil: true, mode: 'Switch to Edit', terminal: false, clicksHeld: true });
      await driver.waitFor('return !document.querySelector(".workspace-export-veil")', 120000);
      rmSync(join(workspace, 'long.pdf'), { force: true });
    });

    test('terminal tabs are buttons named for their tab; its menus close on Escape; hiding it gives the focus to the document', async () => {
      await openDocument('a.md');
      windowKeys('ctrl+d');
      await driver.waitFor('return document.querySelector(".terminal-pane .xterm")', 20000);
      await driver.click(await driver.find('.terminal-tabs button[title="New Terminal"]'));
      await driver.waitFor('return document.querySelectorAll(".terminal-tab").length === 2');
      const tabs = await driver.script(`return [...document.querySelectorAll('.terminal-tab')].map((tab) => ({
        select: tab.querySelector('button.terminal-tab-select')?.textContent,
        close: tab.querySelector('button.terminal-tab-close')?.getAttribute('aria-label'),
      }))`);
      for (const tab of tabs) assert.equal(tab.close, `Close ${tab.select}`, JSON.stringify(tabs));

      // From "+" back by Shift+Tab: the second tab's ×, the second tab, the first tab's ×, the first tab.
      await driver.script('document.querySelector(".terminal-tabs button[title=\\"New Terminal\\"]").focus()');
      windowKeys('shift+Tab');
      await waitFocus(/^button\.terminal-tab-close/, 'Shift+Tab from +');
      windowKeys('shift+Tab', 'shift+Tab', 'shift+Tab');
      await waitFocus(/^button\.terminal-tab-select/, 'the first tab');
      windowKeys('Return');
      await driver.waitFor('return document.querySelector(".terminal-tab").classList.contains("terminal-tab-active")');
      // The chosen tab's shell takes the keys; back to "+" and to the second tab's ×, which Space presses.
      await driver.script('document.querySelector(\'.terminal-tabs button[title="New Terminal"]\').focus()');
      windowKeys('shift+Tab');
      await waitFocus(/^button\.terminal-tab-close/, 'the second tab\'s ×');
      windowKeys('space');
      await driver.waitFor('return document.querySelectorAll(".terminal-tab").length === 1');
      await waitFocus(/^button\.terminal-tab-select/, 'the tab closed by its ×');
      await shot('terminal-tabs');

      for (const [button, item] of [
        ['.terminal-provider-button', 'terminal-menu-item'],
        ['.terminal-tools button[aria-label="Color Scheme"]', 'terminal-menu-item'],
      ]) {
        await driver.click(await driver.find(button));
        await waitFocus(new RegExp(`^button\\.${item}`), `the menu of ${button}`);
        windowKeys('Escape');
        await driver.waitFor('return !document.querySelector(".terminal-menu")');
        assert.notEqual(await focus(), 'body', `Escape from the menu of ${button}`);
      }

      await driver.click(await driver.find('.terminal-pane .xterm'));
      await driver.waitFor('return document.activeElement?.classList.contains("xterm-helper-textarea")');
      windowKeys('ctrl+grave');
      await driver.waitFor('return !document.querySelector("[data-testid=terminal-panel]")');
      await waitFocus('document', 'the terminal hidden by Ctrl+`');
      windowKeys('ctrl+d');
      await driver.waitFor('return !document.querySelector("[data-terminal-visible=true]") && !document.querySelector(".terminal-pane")');
    });

    test('saving the AI settings leaves the focus where the user was, never on the body', async () => {
      await openDocument('a.md');
      await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
      await driver.waitFor('const p = document.querySelector(".ai-panel.open"); return !!p && Math.abs(p.getBoundingClientRect().right - innerWidth) < 1');
      // By keys, as a keyboard user does it: Enter on the gear, Enter on Save.
      await driver.script('document.querySelector(\'.ai-panel button[aria-label="Model Settings"]\').focus()');
      windowKeys('Return');
      await driver.waitFor('return document.querySelector("[data-testid=ai-config-dialog]")');
      await driver.script('[...document.querySelectorAll("[data-testid=ai-config-dialog] button")].find((b) => b.textContent.trim() === "Save").focus()');
      windowKeys('Return');
      await driver.waitFor('return !document.querySelector("[data-testid=ai-config-dialog]")');
      await painted();
      await waitFocus(/Model Settings/, 'the AI settings saved');
      await driver.click(await driver.find('header button[aria-label="AI Assistant"]'));
      await driver.waitFor('return !document.querySelector(".ai-panel.open")');
    });

    test('tree rows show the focus ring, carry their whole name, and a cut name keeps its extension in sight', async () => {
      // Reached by keys (Shift+Tab out of the tree and Tab back), as a keyboard user reaches it.
      await driver.script('document.querySelector(".file-tree-row[data-path=\\"a.md\\"]").focus()');
      windowKeys('shift+Tab', 'Tab', 'Down');
      await driver.waitFor('return document.activeElement?.classList.contains("file-tree-row") && document.activeElement.dataset.path !== "a.md"');
      const ring = await driver.script('const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineWidth]');
      assert.notEqual(ring[0], 'none', `the focused row has a ring: ${ring}`);
      await shot('tree-focus');
      for (const stem of LONG_NAMES) {
        const rows = await driver.script(
          `return [...document.querySelectorAll('.file-tree-row')].filter((r) => r.dataset.path.startsWith(arguments[0])).map((row) => {
            const name = row.querySelector('.file-tree-stem');
            const ext = row.querySelector('.file-tree-ext');
            const box = row.getBoundingClientRect();
            const e = ext.getBoundingClientRect();
            return { title: row.title, label: row.getAttribute('aria-label'), cut: name.scrollWidth > name.clientWidth, ext: ext.textContent, inside: e.left >= box.left && e.right <= box.right };
          })`,
          [stem],
        );
        assert.deepEqual(
          rows.map((r) => [r.title, r.label, r.ext, r.inside]),
          [`${stem}.md`, `${stem}.pdf`].map((name) => [name, name, name.slice(name.lastIndexOf('.')), true]),
        );
        assert.ok(rows.every((r) => r.cut), `${stem}: the names are cut in the 220 px sidebar`);
      }
    });
  });
}
