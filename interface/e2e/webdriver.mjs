// A small client for WebKitGTK's WebDriver, driving the program's own window
// under Xvfb. Every call is bounded: a program that does not allow automation
// makes the session request hang, and the test must fail, not wait forever.

import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { TEST_WAIT_MS } from './waits.mjs';

/** Where the window tests keep their screen shots, to be looked at: VELSOR_SHOTS, else the system's temporary folder. */
export function shotsFolder() {
  const folder = process.env.VELSOR_SHOTS || tmpdir();
  mkdirSync(folder, { recursive: true });
  return folder;
}

/** The build that accepts --automation, which the window tests drive. */
export const automationBinary = process.env.VELSOR_AUTOMATION_BIN;

/** Why the window tests cannot run here, or false when they can (node:test's `skip`). */
export const skip = !automationBinary || !process.env.DISPLAY ? 'needs DISPLAY and VELSOR_AUTOMATION_BIN' : false;

/**
 * A fresh folder for one test file's program: root/home is its home and
 * root/data its data folder, so nothing of the user's own is read or changed.
 */
export function windowRoot(name) {
  const root = mkdtempSync(join(tmpdir(), `velsor-${name}-`));
  mkdirSync(join(root, 'home'));
  return root;
}

/** The program's window on the folders of `root`, started with `args`; `env` adds to its environment. */
export function startWindow(root, { args = [], env = {} } = {}) {
  return startDriver({
    binary: automationBinary,
    args,
    env: { HOME: join(root, 'home'), XDG_DATA_HOME: join(root, 'data'), GSETTINGS_BACKEND: 'memory', ...env },
  });
}

/**
 * Runs `tap` (the source of a function of a delivered batch's events text and
 * bytes) on every batch of native events, ahead of the page's own delivery.
 * The page installs its delivery again whenever a part of it starts listening
 * (the assistant does so after the first screen), so the tap stays in front
 * of whatever it installs rather than being replaced by it.
 */
export function tapEvents(driver, tap) {
  return driver.script(`
    const boot = window.__VELSOR__;
    const taps = (boot.__taps ??= []);
    taps.push(${tap});
    if (taps.length === 1) {
      let page = boot.deliverBatch;
      Object.defineProperty(boot, 'deliverBatch', {
        configurable: true,
        get: () => (events, bytes) => {
          for (const run of taps) run(events, bytes);
          return page?.(events, bytes);
        },
        set: (deliver) => (page = deliver),
      });
    }
    return true;`);
}

/** Ends the window (when it started) and removes its root. */
export async function closeWindow(driver, root) {
  await driver?.quit();
  if (root) rmSync(root, { recursive: true, force: true });
}

export async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
    server.on('error', fail);
  });
}

/**
 * A WebDriver session on the program: started by the driver, or with `attachTo`
 * ("host:port" of the inspector server of a program started with --automation
 * and WEBKIT_INSPECTOR_SERVER) on one already running, which the driver then
 * neither starts nor owns.
 */
export async function startDriver({ binary, env, args = [], attachTo }) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let log = '';
  driver.stdout.on('data', (c) => (log += c));
  driver.stderr.on('data', (c) => (log += c));
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body, timeoutMs = TEST_WAIT_MS) {
    const response = await fetch(base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
    return json.value;
  }

  for (const end = Date.now() + TEST_WAIT_MS; ; ) {
    try {
      await call('GET', '/status', undefined, 1000);
      break;
    } catch (error) {
      if (Date.now() > end) throw new Error(`WebKitWebDriver did not start: ${error.message}\n${log}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  const browserOptions = attachTo ? { targetAddress: attachTo } : { binary, args: ['--automation', ...args] };
  const session = await call('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browserOptions } } });
  const id = session.sessionId;
  const s = (path) => `/session/${id}${path}`;

  return {
    /** The driver's process; the program it started is its child. */
    pid: driver.pid,
    log: () => log,
    /** The pid of the program this driver started (a child of the driver, never another copy). */
    programPid: () => childRunning(driver.pid, binary),
    url: () => call('GET', s('/url')),
    script: (source, args = []) => call('POST', s('/execute/sync'), { script: source, args }),
    asyncScript: (source, args = []) => call('POST', s('/execute/async'), { script: source, args }),
    screenshot: () => call('GET', s('/screenshot')),
    /** Keeps what the page shows as `name`.png in the shots folder, once it has painted its last change. */
    async keepScreenshot(name) {
      await call('POST', s('/execute/async'), {
        script: 'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));',
        args: [],
      });
      writeFileSync(join(shotsFolder(), `${name}.png`), Buffer.from(await call('GET', s('/screenshot')), 'base64'));
    },
    /** The first element matching a CSS selector (a WebDriver element id). */
    find: async (css) => Object.values(await call('POST', s('/element'), { using: 'css selector', value: css }))[0],
    click: (element) => call('POST', s(`/element/${element}/click`), {}),
    /**
     * Runs the later scripts inside the frame that `element` is (a sandboxed
     * frame the page itself cannot look into), until `parentFrame`.
     */
    frame: (element) => call('POST', s('/frame'), { id: { 'element-6066-11e4-a52e-4f735466cecf': element } }),
    parentFrame: () => call('POST', s('/frame/parent'), {}),
    /** Types into an element; keys reach only the page, never GTK accelerators. */
    type: (element, text) => call('POST', s(`/element/${element}/value`), { text }),
    /** A mouse press and release at a point of the page (CSS pixels from its top left). */
    clickAt: (x, y) =>
      call('POST', s('/actions'), {
        actions: [
          {
            type: 'pointer',
            id: 'mouse',
            parameters: { pointerType: 'mouse' },
            actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
          },
        ],
      }),
    /** A list of WebDriver input sources and their actions (a double click, a drag). */
    actions: (sources) => call('POST', s('/actions'), { actions: sources }),
    /** One key pressed and released where the page has the focus (WebDriver key codes, e.g. "\uE00C" for Escape). */
    pressKey: (key) =>
      call('POST', s('/actions'), {
        actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
      }),
    async waitFor(source, timeoutMs = TEST_WAIT_MS) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        let value;
        try {
          value = await call('POST', s('/execute/sync'), { script: source, args: [] });
        } catch (error) {
          // An element found and then replaced by a re-render before it could be
          // handed back is not there yet: ask again. So is an answer the driver
          // could not read back, which it now and then gives while the page
          // is still letting go of a large job (seen once, after a long PDF
          // export): one unreadable poll says nothing of the condition.
          const message = String(error.message);
          if (!message.includes('stale element reference') && !message.includes('Could not parse script result')) throw error;
        }
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for: ${source}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    async quit() {
      try {
        await call('DELETE', s(''), undefined, 5000);
      } catch {}
      try {
        process.kill(-driver.pid, 'SIGKILL');
      } catch {}
    },
  };
}

// The child of `parent` that runs `binary` (the newest, should there be two).
function childRunning(parent, binary) {
  let found = null;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid !== parent || realpathSync(`/proc/${entry}/exe`) !== realpathSync(binary)) continue;
      if (found === null || Number(entry) > found) found = Number(entry);
    } catch {}
  }
  if (found === null) throw new Error(`no child of ${parent} runs ${binary}`);
  return found;
}

/**
 * A screen of its own for one program: an Xvfb server of the given size
 * ("1024x700x24") on a display number it picks itself. `env` points a
 * program at it.
 */
export async function startScreen(size) {
  // No autorepeat in practice: a busy machine may deliver a real key's release late (see scripts/test.sh).
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-ardelay', '30000', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let errors = '';
  server.stderr.on('data', (c) => (errors += c));
  const number = await new Promise((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`Xvfb did not start\n${errors}`)), TEST_WAIT_MS);
    server.stdio[3].on('data', (c) => {
      text += c;
      if (text.includes('\n')) {
        clearTimeout(timer);
        done(text.trim());
      }
    });
    server.on('exit', () => fail(new Error(`Xvfb ended\n${errors}`)));
  });
  const display = `:${number}`;
  return {
    display,
    env: { DISPLAY: display },
    /** The position and size of the program's window, in the screen's pixels. */
    windowGeometry() {
      const env = { ...process.env, DISPLAY: display };
      const id = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Velsor$'], { env }).toString().trim().split('\n')[0];
      const shell = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { env }).toString();
      const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(shell)[1]);
      return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
    },
    /** The whole screen as a PNG file. */
    screenshot(file) {
      execFileSync('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
    },
    stop() {
      try {
        process.kill(-server.pid, 'SIGTERM');
      } catch {}
    },
  };
}

/** Real key presses on the program's window (xdotool key syntax): unlike WebDriver's keys, they pass GTK's accelerators. */
export function windowKeys(...names) {
  const window = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Velsor$']).toString().trim().split('\n')[0];
  // There is no window manager under Xvfb: give the window the focus directly.
  execFileSync('xdotool', ['windowfocus', '--sync', window]);
  execFileSync('xdotool', ['key', '--clearmodifiers', '--delay', '60', ...names]);
}

/**
 * Answers the native dialog titled `title` with the Return key, once it is shown
 * and has the focus, and gives the time the key went. The key goes to the window
 * that has the focus rather than with --window: the dialog answers on the key's
 * press and is gone by its release, and xdotool then fails to release the key for
 * a window that is no more, so the key stays down and repeats into the next dialog.
 */
export async function answerDialog(title) {
  const run = promisify(execFile);
  const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', `^${title}$`], { timeout: 60000 });
  const dialog = stdout.trim().split('\n')[0];
  await run('xdotool', ['windowfocus', '--sync', dialog]);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await run('xdotool', ['key', 'Return']);
  return Date.now();
}

/** Real typing into the window that has the focus. */
export function windowType(text) {
  execFileSync('xdotool', ['type', '--delay', '40', text]);
}
