import { describe, expect, it } from 'vitest';
import {
  OwnWrites,
  assistantFilePath,
  folderOf,
  isInsideWorkspace,
  parseRecentFolders,
  pathAfterRename,
  sizeInMiB,
  updateRecentFolders,
} from './sessionModel';

describe('session paths', () => {
  it.each([
    ['C:\\notes\\a.md', 'C:/notes', true],
    ['C:/notes/sub/a.md', 'C:\\notes', true],
    ['/home/ann/notes2/a.md', '/home/ann/notes', false],
    ['/home/ann/notes/a.md', '/home/ann/notes/', true],
    ['/x/a.md', '', false],
  ])('%s inside %s: %s', (path, workspace, inside) => {
    expect(isInsideWorkspace(path, workspace)).toBe(inside);
  });

  it('works out a document folder "/"-joined', () => {
    expect(folderOf('C:\\Users\\ann\\doc.md')).toBe('C:/Users/ann');
    expect(folderOf('/home/ann/doc.md')).toBe('/home/ann');
    expect(folderOf('/doc.md')).toBe('/');
  });

  it('follows the open document through renames of it and of its folders', () => {
    expect(pathAfterRename('/w/draft.md', '/w/draft.md', '/w/final.md')).toBe('/w/final.md');
    expect(pathAfterRename('/w/docs/a.md', '/w/docs', '/w/notes')).toBe('/w/notes/a.md');
    expect(pathAfterRename('/w/docs2/a.md', '/w/docs', '/w/notes')).toBeUndefined();
    expect(pathAfterRename('', '/w/a', '/w/b')).toBeUndefined();
  });

  it('joins assistant paths to the workspace unless absolute', () => {
    expect(assistantFilePath('/etc/x.md', '/w')).toBe('/etc/x.md');
    expect(assistantFilePath('C:\\x.md', '/w')).toBe('C:\\x.md');
    expect(assistantFilePath('docs/x.md', '/w')).toBe('/w/docs/x.md');
    expect(assistantFilePath('docs/x.md', '')).toBe('docs/x.md');
  });

  it('shows the large-file size in MiB with one decimal', () => {
    expect(sizeInMiB(6_000_000)).toBe('5.7');
  });
});

describe('recent folders', () => {
  it('moves a reopened folder to the front, without duplicates, at most five', () => {
    let list: string[] = [];
    for (const dir of ['a', 'b', 'c', 'd', 'e', 'f']) list = updateRecentFolders(list, dir);
    expect(list).toEqual(['f', 'e', 'd', 'c', 'b']);
    expect(updateRecentFolders(list, 'c')).toEqual(['c', 'f', 'e', 'd', 'b']);
  });

  it.each([
    [null, []],
    ['not json', []],
    ['{"a":1}', []],
    ['["a",2,"b","c","d","e","f"]', ['a', 'b', 'c', 'd', 'e']],
  ])('reads %s', (stored, expected) => {
    expect(parseRecentFolders(stored)).toEqual(expected);
  });
});

describe('own writes', () => {
  it('recognises texts this page wrote to the same file, whatever the separators', () => {
    const writes = new OwnWrites(2);
    writes.remember('C:\\w\\a.md', 'one');
    writes.remember('C:/w/a.md', 'two');
    expect(writes.isOwn('C:/w/a.md', 'one')).toBe(true);
    expect(writes.isOwn('C:/w/b.md', 'one')).toBe(false);
    writes.remember('C:/w/a.md', 'three');
    expect(writes.isOwn('C:/w/a.md', 'one')).toBe(false);
    expect(writes.isOwn('C:/w/a.md', 'three')).toBe(true);
  });
});
