// Starts the real program in serve mode with a private home and data folder,
// and opens its interface in Debian's Chromium. Every browser test builds on this.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { TEST_WAIT_MS } from './waits.mjs';

export { TEST_WAIT_MS };

const here = dirname(fileURLToPath(import.meta.url));
export const velsorBinary = process.env.VELSOR_BIN ?? resolve(here, '../../build/velsor');

/**
 * @param {{args?: string[], env?: Record<string,string>, dialogs?: unknown[], root?: string, keep?: boolean,
 *          binary?: string, python?: boolean}} options
 * The data folder gets the machine's python3 as its installed Python runtime
 * (so that opening a folder never starts a download), unless `python` is false.
 */
export async function startVelsor(options = {}) {
  const root = options.root ?? mkdtempSync(join(tmpdir(), 'velsor-e2e-'));
  const home = join(root, 'home');
  const data = join(root, 'data');
  mkdirSync(home, { recursive: true });
  mkdirSync(data, { recursive: true });
  const runtime = join(data, 'velsor', 'python-standalone');
  if (options.python !== false && !existsSync(runtime)) {
    mkdirSync(join(runtime, 'bin'), { recursive: true });
    symlinkSync('/usr/bin/python3', join(runtime, 'bin', 'python3'));
    writeFileSync(join(runtime, '.packages-installed'), '');
  }
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: data, GSETTINGS_BACKEND: 'memory' };
  delete env.LOCALAPPDATA;
  delete env.APPDATA;
  if (options.dialogs) env.VELSOR_SERVE_DIALOGS = JSON.stringify(options.dialogs);
  Object.assign(env, options.env ?? {});

  const child = spawn(options.binary ?? velsorBinary, ['--serve', ...(options.args ?? [])], {
    env,
    cwd: options.cwd ?? home,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let stderr = '';
  let stdout = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));

  const firstLine = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`velsor did not start within ${TEST_WAIT_MS / 1000} s\n${stderr}`)), TEST_WAIT_MS);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const newline = stdout.indexOf('\n');
      if (newline >= 0) {
        clearTimeout(timer);
        done(stdout.slice(0, newline));
      }
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      fail(new Error(`velsor exited with ${code} before serving\n${stderr}`));
    });
  });
  const match = /^Serving (http:\/\/[^/]+)\/\?token=([0-9a-f]+)$/.exec(firstLine);
  if (!match) throw new Error(`unexpected first line: ${firstLine}`);
  const [, origin, token] = match;

  async function request(path, body) {
    const response = await fetch(origin + path, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? '{}' : JSON.stringify(body),
    });
    const text = await response.text();
    return { status: response.status, value: text === '' ? null : JSON.parse(text) };
  }

  return {
    origin,
    token,
    url: `${origin}/?token=${token}`,
    root,
    home,
    dataDir: join(data, 'velsor'),
    process: child,
    stderr: () => stderr,
    stdout: () => stdout,
    /** Calls a command; resolves with its value, rejects with its error text. */
    async call(command, args = {}) {
      const { status, value } = await request(`/ipc/${encodeURIComponent(command)}`, args);
      if (status !== 200) {
        const error = new Error(typeof value === 'string' ? value : JSON.stringify(value));
        error.status = status;
        throw error;
      }
      return value;
    },
    /** The raw answer: { status, value }. */
    request,
    async menu(id) {
      return request(`/menu/${encodeURIComponent(id)}`);
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(-child.pid, 'SIGTERM');
        } catch {}
        const timeout = new Promise((done) => setTimeout(() => done('timeout'), 5000));
        if ((await Promise.race([exited, timeout])) === 'timeout') {
          try {
            process.kill(-child.pid, 'SIGKILL');
          } catch {}
          await exited;
        }
      }
      if (!options.keep && !options.root) rmSync(root, { recursive: true, force: true });
      return exited;
    },
    exited,
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/** Opens the app's interface; the printed URL sets the token cookie. */
export async function openPage(app, { viewport = { width: 1100, height: 720 }, browser } = {}) {
  const ownBrowser = !browser;
  browser = browser ?? (await launchBrowser());
  const context = await browser.newContext({ viewport });
  // Every locator wait, page wait and action without a limit of its own.
  context.setDefaultTimeout(TEST_WAIT_MS);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(app.url);
  return {
    browser,
    context,
    page,
    problems,
    async close() {
      await context.close();
      if (ownBrowser) await browser.close();
    },
  };
}

/** Polls `check` every 100 ms until it gives a truthy value, which it returns. */
export async function waitFor(check, what, timeout = TEST_WAIT_MS) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Opens a file by its row in the tree and waits until it is shown. */
export async function openTreeFile(page, path) {
  await page.locator(`.file-tree-row[data-path="${path}"]`).click();
  const name = path.split('/').pop();
  await waitFor(async () => (await page.locator('[data-testid=toolbar-filename]').textContent())?.startsWith(name), `open ${path}`);
  await page.waitForFunction(() => !document.querySelector('[data-testid=loading-overlay]'));
}
