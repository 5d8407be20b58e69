import { describe, expect, it } from 'vitest';
import { folderName, isSingleName, refusedAsNotUtf8 } from './paths';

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

describe('refusedAsNotUtf8', () => {
  it.each([
    ['name-not-utf8: This name is not valid UTF-8: Velsor cannot open, rename or trash it.', true],
    // The words after the code may change; the code is what the page knows it by.
    ['name-not-utf8: Dieser Name ist kein gültiges UTF-8.', true],
    ['This name is not valid UTF-8: Velsor cannot open, rename or trash it.', false],
    ['Cannot access path', false],
    ['name-not-utf8', false],
    [new Error('name-not-utf8: x'), false],
    [null, false],
  ])('%j → %s', (error, refused) => expect(refusedAsNotUtf8(error)).toBe(refused));
});
