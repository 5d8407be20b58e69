import { readFileSync, readdirSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// Run on its own, in the real window: the memory of the program (its own
// process and the page's web process) before a flood of terminal output,
// after each round of `yes` stopped with Ctrl+C, and after a rest. Whatever
// the window hands to the page has to be let go once handed, so a second
// round should end where the first did.
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/terminal_flood.mjs build-automation/velsor [seconds per round] [rounds]

/** Resident memory in MB of the program and of its web process, found among the driver's children. */
export function sessionMemory(driverPid) {
  const stat = (pid) => {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), fields: text.slice(text.lastIndexOf(')') + 2).split(' ') };
  };
  const session = stat(driverPid).fields[3];
  const figures = { program: 0, page: 0 };
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const { name, fields } = stat(pid);
      if (fields[3] !== session) continue;
      const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) / 1024;
      if (name === 'velsor') figures.program += rss;
      else if (name.startsWith('WebKitWebProces')) figures.page += rss;
    } catch {
      // A process that ended meanwhile.
    }
  }
  return figures;
}

const show = (label, { program, page }) => console.log(`${label.padEnd(28)} program ${program.toFixed(0)} MB, web process ${page.toFixed(0)} MB`);

async function flood(binaryPath, seconds, rounds) {
  const { startDriver, windowKeys, windowType } = await import('../interface/e2e/webdriver.mjs');
  const { tmpdir } = await import('node:os');
  const root = join(tmpdir(), `velsor-bench-flood-${process.pid}`);
  const workspace = join(root, 'home', 'project');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(join(workspace, 'notes.md'), '# Notes\n');
  const driver = await startDriver({
    binary: binaryPath,
    args: [workspace],
    env: { HOME: join(root, 'home'), XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory', SHELL: '/bin/bash' },
  });
  const waitForPrompt = () => driver.waitFor(`return /[$#]\\s*$/.test([...document.querySelectorAll('.terminal-pane .xterm-rows > div')].map((r) => r.textContent.replace(/\\u00a0/g, ' ').trimEnd()).filter(Boolean).join('\\n'))`, 120000);
  try {
    await driver.waitFor('return document.querySelector("[data-content-column]")');
    windowKeys('ctrl+d');
    await driver.waitFor('return document.querySelector(".terminal-pane .xterm")');
    await waitForPrompt();
    await driver.click(await driver.find('.terminal-pane .xterm'));
    await new Promise((r) => setTimeout(r, 2000));
    show('before', sessionMemory(driver.pid));
    for (let round = 1; round <= rounds; round++) {
      windowType('yes');
      windowKeys('Return');
      const started = Date.now();
      let peak = { program: 0, page: 0 };
      while (Date.now() - started < seconds * 1000) {
        await new Promise((r) => setTimeout(r, 1000));
        const now = sessionMemory(driver.pid);
        peak = { program: Math.max(peak.program, now.program), page: Math.max(peak.page, now.page) };
      }
      windowKeys('ctrl+c');
      await waitForPrompt();
      show(`round ${round}, peak`, peak);
      show(`round ${round}, at the prompt`, sessionMemory(driver.pid));
      await new Promise((r) => setTimeout(r, 10000));
      show(`round ${round}, 10 s later`, sessionMemory(driver.pid));
    }
  } finally {
    await driver.quit();
    rmSync(root, { recursive: true, force: true });
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  await flood(resolve(process.argv[2] ?? 'build-automation/velsor'), Number(process.argv[3] ?? 45), Number(process.argv[4] ?? 2));
}
