import { describe, expect, it } from 'vitest';
import { entryFiles } from './gitEntries';

describe('entryFiles', () => {
  it('parts a rename at its arrow, never at one inside a quoted name', () => {
    const cases: [string, string, string[]][] = [
      ['M', 'a -> b.md', ['a -> b.md']],
      ['R', 'old name.md -> new name.md', ['old name.md', 'new name.md']],
      ['R', '"a -> b" -> c.md', ['"a -> b"', 'c.md']],
      ['C', '"q\\"x -> y" -> "\\351"', ['"q\\"x -> y"', '"\\351"']],
      ['R', 'no arrow', ['no arrow']],
    ];
    for (const [status, path, files] of cases) expect(entryFiles({ path, status, staged: true }), path).toStrictEqual(files);
  });
});
