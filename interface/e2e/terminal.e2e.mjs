// The terminal panel against the real program in serve mode, with real bash:
// typing and reading rows, panes and tabs at their limits, a provider's
// variable reaching the shell untyped, hiding and showing, and a character
// whose bytes arrive in two events.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, startVelsor, waitFor } from './harness.mjs';

const SECRET = 'q7secret-v4lue';

let workspace;
let app;
let ui;
let page;

/** The visible text of every terminal row of the active tab, joined by line feeds. */
async function rows(index = 0) {
  return page.evaluate((i) => {
    const grids = [...document.querySelectorAll('.terminal-grid')].filter((g) => g.style.display !== 'none');
    const pane = grids[0]?.querySelectorAll('.terminal-pane')[i];
    return [...(pane?.querySelectorAll('.xterm-rows > div') ?? [])].map((r) => r.textContent.replace(/\u00a0/g, ' ').trimEnd()).join('\n');
  }, index);
}

async function typeInPane(text, index = 0) {
  const grid = page.locator('.terminal-grid:visible');
  await grid.locator('.terminal-pane').nth(index).locator('.xterm').click();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

async function prompt(index = 0) {
  await waitFor(async () => /[$#] ?$/m.test(await rows(index)), 'a shell prompt');
}

describe('terminal panel', () => {
  before(async () => {
    workspace = mkdtempSync(join(tmpdir(), 'velsor-term-'));
    app = await startVelsor({ args: [workspace], env: { SHELL: '/bin/bash' } });
    await app.call('save_settings', {
      settings: { terminal_providers: [{ id: 'p1', name: 'Secrets', envVars: [{ key: 'MY_TOKEN', value: SECRET }], isDefault: false }] },
    });
    ui = await openPage(app);
    page = ui.page;
    await page.locator('[data-content-column]').waitFor();
    await page.keyboard.press('Control+d');
    await page.locator('[data-testid=terminal-panel]').waitFor();
  });

  after(async () => {
    await ui?.close();
    await app?.stop();
    rmSync(workspace, { recursive: true, force: true });
  });

  test('typed text runs in the shell and its output is shown', async () => {
    await prompt();
    await typeInPane('echo hi');
    await waitFor(async () => (await rows()).split('\n').some((line) => line.trim() === 'hi'), 'the echoed line');
  });

  test('a character split across two events is shown whole', async () => {
    await typeInPane("printf '\\xe4\\xb8'; sleep 0.4; printf '\\xad|\\n'");
    await waitFor(async () => (await rows()).includes('\u4e2d|'), 'the joined character');
    assert.ok(!(await rows()).includes('\ufffd'));
  });

  test('a paste runs nothing before Return, even one that carries the end of a paste and a line feed', async () => {
    await prompt();
    await typeInPane('clear');
    await prompt();
    const marker = join(workspace, 'made-by-paste');
    // What a web page's copy handler can put on the clipboard, dropped and pasted.
    const hostile = 'echo pasted-only\x1b[201~; touch made-by-paste\n';
    for (const kind of ['paste', 'drop']) {
      await page.evaluate(
        ([text, how]) => {
          const pane = [...document.querySelectorAll('.terminal-grid')].find((g) => g.style.display !== 'none').querySelector('.terminal-pane');
          const data = new DataTransfer();
          data.setData('text/plain', text);
          const target = how === 'paste' ? pane.querySelector('textarea') : pane.querySelector('.xterm-screen');
          const event =
            how === 'paste'
              ? new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
              : new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
          target.dispatchEvent(event);
        },
        [hostile, kind],
      );
      await waitFor(async () => (await rows()).includes('echo pasted-only[201~; touch made-by-paste'), `the ${kind}d line waiting`);
      // Ctrl+C drops the line; a command typed after it answers only once
      // everything before it was read, so a paste that had run would show by then.
      await page.keyboard.press('Control+c');
      await typeInPane(`echo after-${kind}-$((1+1))`);
      await waitFor(async () => (await rows()).split('\n').some((l) => l.trim() === `after-${kind}-2`), `the command after the ${kind}`);
      assert.equal(existsSync(marker), false, `the ${kind} ran a command`);
      assert.ok(!(await rows()).split('\n').some((l) => l.trim() === 'pasted-only'), `the ${kind}d echo ran`);
    }
  });

  test('wide characters take the cells the shell counts, so the line shown is the line that runs', async () => {
    await typeInPane("clear; printf '\\360\\237\\230\\200X\\r\\033[2CY\\n'");
    await waitFor(async () => (await rows()).split('\n').includes('\u{1F600}Y'), 'the emoji taking two cells');
    await typeInPane('read -e -i "\u{1F600}\u{1F600}\u{1F600}abc" x');
    await waitFor(async () => (await rows()).includes('\u{1F600}\u{1F600}\u{1F600}abc'), 'the line to edit');
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('Z');
    const edited = '\u{1F600}\u{1F600}Z\u{1F600}abc';
    await waitFor(async () => (await rows()).split('\n').some((l) => l.endsWith(edited)), 'the edited line as the shell holds it');
    await page.keyboard.press('Enter');
    await typeInPane('printf "got:%s\\n" "$x"');
    await waitFor(async () => (await rows()).split('\n').includes(`got:${edited}`), "the shell's value");
  });

  test('a link printed with OSC 8 opens in the system browser', async () => {
    await typeInPane("clear; printf '\\033]8;;https://example.com/osc8\\033\\\\osc-link\\033]8;;\\033\\\\\\n'");
    await waitFor(async () => (await rows()).split('\n').includes('osc-link'), 'the link text');
    const box = await page.evaluate(() => {
      const grid = [...document.querySelectorAll('.terminal-grid')].find((g) => g.style.display !== 'none');
      for (const row of grid.querySelectorAll('.terminal-pane .xterm-rows > div')) {
        if (row.textContent.trim() !== 'osc-link') continue;
        const r = row.firstElementChild.getBoundingClientRect();
        return { x: r.left + 10, y: r.top + r.height / 2 };
      }
      return null;
    });
    assert.ok(box, 'the link is drawn');
    await page.mouse.move(box.x, box.y);
    await page.mouse.move(box.x + 2, box.y);
    await page.mouse.click(box.x + 2, box.y);
    await waitFor(async () => app.stderr().includes('open: https://example.com/osc8'), 'the link handed to the system browser');
  });

  test('a tab holds four panes at most, and the panel five tabs', async () => {
    const split = page.getByTitle('Add Pane');
    for (let i = 0; i < 3; i++) await split.click();
    await waitFor(async () => (await page.locator('.terminal-grid:visible .terminal-pane').count()) === 4, 'four panes');
    assert.equal(await split.isDisabled(), true);
    await prompt(3);
    await typeInPane('echo pane-$((2+2))', 3);
    await waitFor(async () => (await rows(3)).includes('pane-4'), 'the fourth pane answering');

    const newTab = page.getByTitle('New Terminal');
    for (let i = 0; i < 4; i++) await newTab.click();
    await waitFor(async () => (await page.locator('.terminal-tab').count()) === 5, 'five tabs');
    assert.equal(await page.getByTitle('New Terminal').count(), 0);
    // Closing tabs kills their shells; four tabs remain open for the next test.
    await page.locator('.terminal-tab').nth(4).locator('.terminal-tab-close').click();
    await waitFor(async () => (await page.locator('.terminal-tab').count()) === 4, 'four tabs');
  });

  test("a provider's variable reaches the shell without being typed or logged", async () => {
    await page.getByTitle('Provider').click();
    await page.locator('.terminal-menu-item', { hasText: 'Secrets' }).click();
    await waitFor(async () => (await page.locator('.terminal-tab').count()) === 5, 'the provider tab');
    assert.match(await page.locator('.terminal-tab-active').textContent(), /\(Secrets\)/);
    await prompt();
    await typeInPane('echo "${#MY_TOKEN}:${MY_TOKEN:0:2}"');
    await waitFor(async () => (await rows()).includes(`${SECRET.length}:q7`), 'the variable in the shell');
    assert.ok(!(await rows()).includes(SECRET));

    // With five tabs open, choosing a provider only says so.
    await page.getByTitle('Provider').click();
    await page.locator('.terminal-menu-item', { hasText: 'Secrets' }).click();
    await page.getByText('Max terminals reached, close one first').waitFor();
    assert.equal(await page.locator('.terminal-tab').count(), 5);

    const logs = join(app.dataDir, 'terminal-logs');
    for (const name of readdirSync(logs)) assert.ok(!readFileSync(join(logs, name), 'utf8').includes(SECRET), name);
    assert.ok(!app.stderr().includes(SECRET));
    assert.ok(!readFileSync(join(app.dataDir, 'settings.json'), 'utf8').includes(SECRET));
  });

  test('hiding kills every shell; showing starts them again under the same ids', async () => {
    const ids = await page.locator('.terminal-pane').evaluateAll((panes) => panes.map((p) => p.dataset.sessionId));
    await typeInPane('echo before-hide');
    await page.keyboard.press('Control+Backquote');
    await page.locator('[data-testid=terminal-panel]').waitFor({ state: 'detached' });
    await page.locator('body').click();
    await page.keyboard.press('Control+Backquote');
    await page.locator('[data-testid=terminal-panel]').waitFor();
    const again = await page.locator('.terminal-pane').evaluateAll((panes) => panes.map((p) => p.dataset.sessionId));
    assert.deepEqual(again, ids);
    await prompt();
    assert.ok(!(await rows()).includes('before-hide'));
    await typeInPane('echo after-show');
    await waitFor(async () => (await rows()).split('\n').some((line) => line.trim() === 'after-show'), 'the new shell');
    assert.ok(!(await rows()).includes('[Process exited]'));
  });
});

describe('a provider value the secret store cannot give back', () => {
  let other;
  let otherUi;
  let otherWorkspace;

  before(async () => {
    otherWorkspace = mkdtempSync(join(tmpdir(), 'velsor-term-'));
    other = await startVelsor({ args: [otherWorkspace], env: { SHELL: '/bin/bash' } });
    await other.call('save_settings', {
      settings: { terminal_providers: [{ id: 'p1', name: 'Lost', envVars: [{ key: 'MY_TOKEN', value: SECRET }], isDefault: false }] },
    });
    // The stored values go (a vault moved away): the settings file still names one.
    rmSync(join(other.dataDir, 'ai-secrets'));
    otherUi = await openPage(other);
    page = otherUi.page;
    await page.locator('[data-content-column]').waitFor();
    await page.keyboard.press('Control+d');
    await page.locator('[data-testid=terminal-panel]').waitFor();
  });

  after(async () => {
    await otherUi?.close();
    await other?.stop();
    rmSync(otherWorkspace, { recursive: true, force: true });
  });

  test('starts no shell, says why, and the settings file keeps its entry', async () => {
    const stored = readFileSync(join(other.dataDir, 'settings.json'), 'utf8');
    await page.getByTitle('Provider').click();
    await page.locator('.terminal-menu-item', { hasText: 'Lost' }).click();
    await waitFor(async () => (await rows()).includes("Terminal start failed: Cannot read the protected value of 'MY_TOKEN'"), 'the reason');
    assert.ok(!(await rows()).includes('velsor-protected'));
    assert.equal(readFileSync(join(other.dataDir, 'settings.json'), 'utf8'), stored);
  });
});
