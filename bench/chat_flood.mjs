import { createServer } from 'node:http';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sessionMemory } from './terminal_flood.mjs';

// Run on its own, in the real window: a chat service (a loopback fake) that
// streams a reply of `MiB` mebibytes as fast as it is read. While it streams:
// the longest time the page takes to answer a script call, the longest
// stretch without a frame, the memory of the program and its web process;
// then Stop pressed and the time until the panel takes a new message.
// The service sends the whole reply in 40 s at the most.
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/chat_flood.mjs build-automation/velsor [MiB] [seconds before Stop]

function fakeService(bytes, perSecond) {
  const server = createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      response.writeHead(200, { 'Content-Type': 'text/event-stream' });
      const line = 'Another line of a very long answer, with `code` and **bold** words in it.\n';
      const piece = line.repeat(Math.floor(16384 / line.length));
      let sent = 0;
      const begun = Date.now();
      const more = () => {
        while (sent < bytes) {
          // No faster than the rate asked for.
          const due = begun + (sent / perSecond) * 1000;
          if (due > Date.now()) return void setTimeout(more, due - Date.now());
          sent += piece.length;
          const ok = response.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: piece } }] })}\n\n`);
          if (!ok) return void response.once('drain', more);
        }
        response.end(`data: ${JSON.stringify({ choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] })}\n\ndata: [DONE]\n\n`);
      };
      response.on('close', () => (sent = bytes));
      more();
    });
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

async function flood(binaryPath, mib, stopAfter) {
  const { startDriver } = await import('../interface/e2e/webdriver.mjs');
  // The whole reply in 40 s, unless the page reads slower.
  const service = await fakeService(mib * 1024 * 1024, (mib * 1024 * 1024) / 40);
  const root = join(tmpdir(), `velsor-bench-chat-${process.pid}`);
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'notes.md'), '# Notes\n');
  const driver = await startDriver({
    binary: binaryPath,
    args: [workspace],
    env: { HOME: join(root, 'home'), XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory' },
  });
  try {
    await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"notes.md\\"]")');
    const config = { api_url: `http://127.0.0.1:${service.address().port}/v1`, api_key: 'bench-key', model: 'bench', temperature: 0.7, max_tokens: 100000 };
    const saved = await driver.asyncScript(
      `const done = arguments[arguments.length - 1];
       fetch('/ipc/ai_save_config', { method: 'POST', headers: { Authorization: 'Bearer ' + window.__VELSOR__.token, 'Content-Type': 'application/json' }, body: JSON.stringify({ config: arguments[0] }) })
         .then((r) => r.text().then((t) => done(r.status + ' ' + t)), (e) => done(String(e)));`,
      [config],
    );
    if (!saved.startsWith('200')) throw new Error(`the configuration was not saved: ${saved}`);
    // The panel reads the configuration when the page starts.
    await driver.script('location.reload(); return 1');
    await driver.waitFor('return document.querySelector(".welcome-recent-item, .file-tree-row")');
    if (await driver.script('return !!document.querySelector(".welcome-recent-item")')) await driver.click(await driver.find('.welcome-recent-item'));
    await driver.waitFor('return document.querySelector(".file-tree-row[data-path=\\"notes.md\\"]")');
    await driver.click(await driver.find('button[aria-label="AI Assistant"]'));
    await driver.waitFor('return document.querySelector(".ai-panel.open textarea:not([disabled])")');
    await driver.script(`
      window.__gaps = [];
      let last = performance.now();
      const frame = (now) => { window.__gaps.push(now - last); last = now; requestAnimationFrame(frame); };
      requestAnimationFrame(frame);
      return 1;`);
    const before = sessionMemory(driver.pid);
    await driver.type(await driver.find('.ai-panel textarea'), 'Write me a very long answer');
    await driver.pressKey('\uE007');
    await driver.waitFor('return document.querySelector("[data-role=assistant]")', 60000);
    const started = Date.now();
    let slowest = 0;
    let peak = { program: 0, page: 0 };
    // A call the page does not answer within the driver's bound counts as that long.
    const answer = async (source) => {
      try {
        return await driver.script(source);
      } catch (error) {
        if (error.name !== 'TimeoutError') throw error;
        return undefined;
      }
    };
    while (Date.now() - started < stopAfter * 1000) {
      const asked = Date.now();
      await answer('return 1');
      slowest = Math.max(slowest, Date.now() - asked);
      const now = sessionMemory(driver.pid);
      peak = { program: Math.max(peak.program, now.program), page: Math.max(peak.page, now.page) };
      await new Promise((r) => setTimeout(r, 250));
    }
    console.log(`${mib} MiB reply, ${stopAfter} s of it: slowest answer of the page ${slowest} ms; web process peak ${peak.page.toFixed(0)} MB`);
    const pressed = Date.now();
    await driver.waitFor('return !!document.querySelector(\'button[aria-label="Stop generating"]\')', 120000);
    await driver.click(await driver.find('button[aria-label="Stop generating"]'));
    await driver.waitFor('return document.querySelector(".ai-panel button[aria-label=\\"Send Message\\"]")', 300000);
    const stopped = Date.now() - pressed;
    const gaps = await driver.script('return window.__gaps');
    const shown = await driver.script('return document.querySelector("[data-role=assistant]:last-of-type .reply-text")?.textContent.length ?? 0');
    const after = sessionMemory(driver.pid);
    console.log(`  longest frame gap ${Math.max(...gaps).toFixed(0)} ms, ${shown} characters laid out`);
    console.log(`  Stop to a panel that takes a new message: ${stopped} ms`);
    console.log(`  program ${before.program.toFixed(0)} MB before, peak ${peak.program.toFixed(0)}, after ${after.program.toFixed(0)}; web process ${before.page.toFixed(0)} MB before, peak ${peak.page.toFixed(0)}, after ${after.page.toFixed(0)}`);
  } finally {
    await driver.quit();
    service.close();
    rmSync(root, { recursive: true, force: true });
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  await flood(resolve(process.argv[2] ?? 'build-automation/velsor'), Number(process.argv[3] ?? 16), Number(process.argv[4] ?? 35));
}
