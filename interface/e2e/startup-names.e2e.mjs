// A name on the command line that is not UTF-8, against the real program in
// serve mode: it is refused with the words the file tree uses for such a name,
// and never exchanged for the entry whose real name its U+FFFD reading spells.

import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, startVelsor, velsorBinary } from './harness.mjs';

const NOT_UTF8 = 'This name is not valid UTF-8';

let root;

/** `text` with each "\u00e9" as the single Latin-1 byte 0xE9. */
const latin1Name = (text) => Buffer.from(text, 'latin1');

before(() => {
  root = mkdtempSync(join(tmpdir(), 'velsor-names-'));
  const ws = join(root, 'ws');
  mkdirSync(ws);
  writeFileSync(latin1Name(join(ws, 'caf\u00e9.md')), '# Latin-1 name\n');
  writeFileSync(join(ws, 'caf\uFFFD.md'), '# The look-alike\n');
  mkdirSync(latin1Name(join(ws, 'dir\u00e9')));
  mkdirSync(join(ws, 'dir\uFFFD'));
  writeFileSync(join(ws, 'dir\uFFFD', 'inside.md'), '# Inside the look-alike\n');
});

after(() => {
  if (root) rmSync(root, { recursive: true, force: true });
});

// Node passes arguments as UTF-8 text: a script hands the program the raw bytes.
function launcherFor(name) {
  const script = join(root, `launch-${name.replace(/\W/g, '_')}.sh`);
  writeFileSync(script, `#!/bin/sh\nexec "${velsorBinary}" "$@" "$(printf '${name}')"\n`);
  chmodSync(script, 0o755);
  return script;
}

describe('a start-up name that is not UTF-8', () => {
  for (const [what, name] of [
    ['a file', 'ws/caf\\351.md'],
    ['a folder', 'ws/dir\\351'],
  ]) {
    test(`${what}: refused with the tree's words, and the look-alike left alone`, async () => {
      const app = await startVelsor({ binary: launcherFor(name), cwd: root });
      const view = await openPage(app);
      try {
        const { page } = view;
        await page.locator('.velsor-toast', { hasText: NOT_UTF8 }).waitFor();
        assert.equal(await page.getByText('The look-alike').count(), 0);
        assert.equal(await page.locator('.file-tree-row').count(), 0, 'no folder was opened in its place');
        // Typing has nothing to overwrite: the look-alike keeps its bytes.
        assert.equal(readFileSync(join(root, 'ws', 'caf\uFFFD.md'), 'utf8'), '# The look-alike\n');
      } finally {
        await view.close();
        await app.stop();
      }
    });
  }
});
