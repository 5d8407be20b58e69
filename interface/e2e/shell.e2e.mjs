// The interface shell against the real program: the language switch reaches
// settings.json without losing other keys and wins at the next start, and the
// developer console lists the native debug log.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openPage, startVelsor, waitFor } from './harness.mjs';

let app;
let view;

const settingsPath = () => join(app.dataDir, 'settings.json');

function readSettingsFile() {
  try {
    return JSON.parse(readFileSync(settingsPath(), 'utf8'));
  } catch {
    return null;
  }
}

before(async () => {
  app = await startVelsor();
  // A key the interface does not know must survive the language switch.
  mkdirSync(app.dataDir, { recursive: true });
  writeFileSync(settingsPath(), JSON.stringify({ kept_by_nobody: [1, 2] }));
  view = await openPage(app);
  await view.page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0);
});

after(async () => {
  await view?.close();
  await app?.stop();
});

test('switching to Chinese shows Chinese at once and persists in settings.json', async () => {
  const { page } = view;
  const chinese = page.getByRole('button', { name: '中文', exact: true });
  // A menu event sent before the page's event stream is connected is lost:
  // send it again until the settings dialog shows.
  await waitFor(async () => {
    if (await chinese.isVisible()) return true;
    await app.menu('settings');
    return chinese.waitFor({ timeout: 700 }).then(() => true, () => false);
  }, 'the settings dialog');
  await chinese.click();
  // The dialog's title is the table's `settings.title`.
  await page.getByText('设置', { exact: true }).first().waitFor();
  const settings = await waitFor(() => readSettingsFile()?.language === 'zh' && readSettingsFile(), 'language zh in settings.json');
  assert.deepEqual(settings.kept_by_nobody, [1, 2]);
  assert.equal(await page.evaluate(() => localStorage.getItem('velsor-language')), 'zh');

  // At the next load the settings record wins over local storage.
  const stored = readSettingsFile();
  writeFileSync(settingsPath(), JSON.stringify({ ...stored, language: 'en' }));
  await page.reload();
  await waitFor(() => page.evaluate(() => localStorage.getItem('velsor-language') === 'en'), 'English adopted from settings');
  assert.deepEqual(view.problems, []);
});

test('the developer console shows the native debug log and clears it', async () => {
  const { page } = view;
  const consolePanel = page.getByTestId('dev-console');
  // Developer mode as the root keeps it; the console is hidden at every start.
  await page.evaluate(() => localStorage.setItem('velsor-devmode', 'true'));
  await page.reload();
  await page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0);
  assert.equal(await consolePanel.count(), 0);
  await page.keyboard.press('Control+Shift+L');
  await consolePanel.waitFor();

  // The native writers of the log are the assistant's; until they exist the
  // console shows the log as it is, empty, and keeps polling it.
  assert.deepEqual(await app.call('get_debug_logs'), []);
  await consolePanel.getByText('No log entries yet. Logs will appear as you use the app.').waitFor();

  await consolePanel.getByRole('button', { name: 'Clear', exact: true }).click();
  await consolePanel.getByText('No log entries yet. Logs will appear as you use the app.').waitFor();
  assert.deepEqual(await app.call('get_debug_logs'), []);

  await page.keyboard.press('Control+Shift+L');
  await consolePanel.waitFor({ state: 'detached' });
});

test('shell services refuse what the capability set leaves out and survive malformed arguments', async () => {
  const refused = ['plugin:window|set_title', 'plugin:window|close', 'plugin:window-state|save_window_state', 'plugin:Dialog|open'];
  for (const operation of refused) {
    await assert.rejects(app.call(operation, {}), { message: `Command ${operation} not allowed by ACL` });
  }
  // Arguments of the wrong shape are answered with an error text, and the
  // program goes on serving.
  const malformed = [
    ['plugin:path|resolve', {}],
    ['plugin:dialog|open', { options: 5 }],
    ['plugin:dialog|open', { options: { directory: 'yes' } }],
    ['plugin:dialog|save', { options: { filters: [1] } }],
  ];
  for (const [operation, args] of malformed) {
    await assert.rejects(app.call(operation, args), (error) => {
      assert.equal(error.status, 400, `${operation} ${JSON.stringify(args)}`);
      assert.match(error.message, new RegExp(`^invalid args for command \`${operation.replace('|', '\\|')}\`: `));
      return true;
    });
  }
  assert.equal(await app.call('plugin:path|resolve_directory', { directory: 'home' }), app.home);
  // With the compiled-in empty signing key no release is ever offered, so the
  // page's start-up check asked nothing of the user.
  assert.equal(await app.call('plugin:updater|check'), null);
  assert.doesNotMatch(app.stderr(), /^dialog: confirm /m);
});
