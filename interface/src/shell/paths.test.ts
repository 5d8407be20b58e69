import { describe, expect, it } from 'vitest';
import { folderName } from './paths';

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
