import { describe, expect, it } from 'vitest';
import { folderName, isSingleName } from './paths';

describe('folderName', () => {
  it.each([
    ['/home/ann/notes', 'notes'],
    ['/home/ann/notes/', 'notes'],
    ['/home/ann/notes//', 'notes'],
    ['C:\\work\\notes', 'notes'],
    ['C:\\work\\notes\\', 'notes'],
    ['C:/work\\mixed', 'mixed'],
    ['\\\\server\\share', 'share'],
    ['notes', 'notes'],
    ['C:\\', 'C:'],
    ['/', '/'],
    ['', ''],
  ])('%j is named %j', (path, name) => expect(folderName(path)).toBe(name));
});

describe('isSingleName', () => {
  it.each([
    ['notes.md', true],
    ['..notes', true],
    ['a.b.c', true],
    ['中文 笔记.md', true],
    ['.', false],
    ['..', false],
    ['../x.md', false],
    ['sub/x.md', false],
    ['/x.md', false],
    ['..\\x.md', false],
    ['a\u0000b', false],
  ])('%j is one name: %j', (name, single) => expect(isSingleName(name)).toBe(single));
});
