// Opening a saved chat of 100 messages in the real window (WebKitGTK under
// Xvfb), run by hand (not a test): from the click on its row in the chat
// history to the first frame that shows the chat's end (its last reply in
// view), and to the frame that holds every row, measured inside the page,
// each opening from a freshly loaded page with an empty chat; the best and the
// median of the runs. The same chat as bench/ai/panel_bench.mjs (Chromium).
//   VELSOR_AUTOMATION_BIN=build/velsor-automation xvfb-run -a -s "-screen 0 1280x800x24" \
//     node bench/ai/chat_open_window.mjs [runs]
// Target: median <= 100 ms.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDriver } from '../../interface/e2e/webdriver.mjs';
import { longChatMessages, TOOL_RESULT, TOOL_RESULT_REPEAT } from './long_chat.mjs';

const binary = process.env.VELSOR_AUTOMATION_BIN;
if (!binary || !process.env.DISPLAY) {
  console.error('needs DISPLAY and VELSOR_AUTOMATION_BIN (a build with -DVELSOR_AUTOMATION=ON)');
  process.exit(2);
}
const runs = Number(process.argv[2] ?? 7);

const messages = longChatMessages();
const session = { id: 'bench', title: 'a long saved chat', timestamp: Date.now(), messages };

const root = mkdtempSync(join(tmpdir(), 'velsor-chat-open-bench-'));
const workspace = join(root, 'home', 'notes');
mkdirSync(workspace, { recursive: true });
writeFileSync(join(workspace, 'a.md'), '# A\n');
const driver = await startDriver({
  binary,
  args: [workspace],
  env: { HOME: join(root, 'home'), XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' },
});
const treeShown = 'return document.querySelector(".file-tree-row[data-path=\\"a.md\\"]")';

try {
  await driver.waitFor(treeShown, 15000);
  const openings = [];
  for (let run = 0; run < runs; run++) {
    // A fresh page whose chat is empty and whose history holds the long chat.
    await driver.script(
      'localStorage.setItem("velsor-ai-sessions", arguments[0]); localStorage.setItem("velsor-ai-history", "[]"); localStorage.removeItem("velsor-ai-history-id");',
      [JSON.stringify([session])],
    );
    // The storage is written behind the page's back; a reload at once can read the old value.
    await new Promise((r) => setTimeout(r, 1000));
    await driver.script('location.reload();');
    await new Promise((r) => setTimeout(r, 300));
    // The reloaded page opens the folder again from its recent list.
    await driver.waitFor('return !!document.querySelector(".welcome-recent-item")', 15000);
    await driver.click(await driver.find('.welcome-recent-item'));
    await driver.waitFor(treeShown, 15000);
    await driver.click(await driver.find('button[aria-label="AI Assistant"]'));
    await driver.waitFor('return document.querySelector(".ai-panel.open")');
    // The panel slides in over 0.25 s.
    await new Promise((r) => setTimeout(r, 400));
    await driver.click(await driver.find('.ai-panel button[aria-label="Chat History"]'));
    await driver.waitFor('return document.querySelector(".ai-history-row")');
    await new Promise((r) => setTimeout(r, 400));
    // The chat shows once its last reply is the list's last row and the view
    // is at the end; the earlier rows may join in the frames after.
    const ms = await driver.asyncScript(`
      const done = arguments[arguments.length - 1];
      const lastText = arguments[0];
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const row = document.querySelector('.ai-history-row');
        const track = document.querySelector('[data-testid=ai-messages]');
        const box = track.parentElement;
        const at = performance.now();
        let shown;
        row.click();
        const check = () => {
          const rows = track.querySelectorAll(':scope > [data-role]');
          const last = rows[rows.length - 1];
          if (shown === undefined && last && last.textContent.includes(lastText) && box.scrollHeight - box.scrollTop - box.clientHeight <= 24)
            shown = performance.now() - at;
          if (shown !== undefined && rows.length === 100) done({ shown, all: performance.now() - at });
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }));`, [`Answer ${messages.length - 1}`]);
    openings.push(ms);
  }
  const median = (key) => {
    const sorted = openings.map((o) => o[key]).sort((x, y) => x - y);
    return `best ${sorted[0].toFixed(0)} ms, median ${sorted[Math.floor(runs / 2)].toFixed(0)} ms`;
  };
  const resultKb = (TOOL_RESULT.length * TOOL_RESULT_REPEAT) / 1024;
  console.log(`saved chat in the window: 100 messages, 25 tool results of ${resultKb.toFixed(0)} KB each, opened ${runs} times (load ${loadavg()[0].toFixed(1)})`);
  console.log(`  runs (ms, shown/all):        ${openings.map((o) => `${o.shown.toFixed(0)}/${o.all.toFixed(0)}`).join(' ')}`);
  console.log(`  click to the end in view:    ${median('shown')} (target <= 100)`);
  console.log(`  click to every row present:  ${median('all')}`);
} finally {
  await driver.quit();
  rmSync(root, { recursive: true, force: true });
}
