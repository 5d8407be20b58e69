import { describe, expect, it } from 'vitest';
import { baseName, fileExtension, fileKind, highlightLanguage, isTextKind, parentDir, splitExtension } from './fileKinds';
import { contentText, textContentFor } from './documentContent';

describe('file kinds by name', () => {
  it.each([
    ['README.MD', 'md', 'markdown'],
    ['notes.mkd', 'mkd', 'markdown'],
    ['archive.tar.gz', 'gz', 'unknown'],
    ['.env', 'env', 'code'],
    ['.gitignore', 'gitignore', 'code'],
    ['Makefile', '', 'unknown'],
    ['Dockerfile', '', 'unknown'],
    ['build.gradle', 'gradle', 'code'],
    ['App.vue', 'vue', 'code'],
    ['notes.csv', 'csv', 'text'],
    ['server.LOG', 'log', 'text'],
    ['page.html', 'html', 'html'],
    ['page.htm', 'htm', 'unknown'],
    ['icon.ICO', 'ico', 'image'],
    ['paper.pdf', 'pdf', 'pdf'],
    ['letter.docx', 'docx', 'docx'],
    ['letter.doc', 'doc', 'unknown'],
    ['data.xls', 'xls', 'xlsx'],
    ['trailing.', '', 'unknown'],
  ])('%s has extension "%s" and kind %s', (name, extension, kind) => {
    expect(fileExtension(name)).toBe(extension);
    expect(fileKind(name)).toBe(kind);
  });

  it('counts only markdown, text, code and html as text kinds', () => {
    const kinds = ['markdown', 'text', 'code', 'html', 'image', 'pdf', 'docx', 'xlsx', 'unknown'] as const;
    expect(kinds.filter(isTextKind)).toEqual(['markdown', 'text', 'code', 'html']);
  });

  it('splits paths on both separators', () => {
    expect(baseName('C:\\docs\\sub/Read.md')).toBe('Read.md');
    expect(baseName('plain.md')).toBe('plain.md');
    expect(parentDir('C:\\docs\\a.md')).toBe('C:/docs');
    expect(parentDir('/home/u/a.md')).toBe('/home/u');
  });
});

describe('splitExtension, for a cut name that keeps its extension in sight', () => {
  it.each([
    ['report.md', 'report', '.md'],
    ['report.pdf', 'report', '.pdf'],
    ['archive.tar.gz', 'archive.tar', '.gz'],
    ['季度报告.docx', '季度报告', '.docx'],
    // No extension to keep: a leading dot, a name without one, a tail that is a phrase or too long.
    ['.env', '.env', ''],
    ['Makefile', 'Makefile', ''],
    ['notes.from the meeting', 'notes.from the meeting', ''],
    ['v1.backup-of-everything', 'v1.backup-of-everything', ''],
    ['trailing.', 'trailing.', ''],
  ])('%s -> %s + %s', (name, stem, extension) => {
    expect(splitExtension(name)).toEqual([stem, extension]);
  });
});

describe('highlightLanguage', () => {
  it.each([
    ['app.jsx', 'javascript'],
    ['main.TSX', 'typescript'],
    ['lib.rs', 'rust'],
    ['conf.yml', 'yaml'],
    ['App.svelte', 'html'],
    ['run.sh', 'bash'],
    ['x.h', 'c'],
    ['x.rb', 'ruby'],
    ['.env', 'plaintext'],
    ['notes.txt', 'plaintext'],
    ['build.gradle', 'groovy'],
    ['style.sass', 'scss'],
    ['x.makefile', 'makefile'],
    ['README.md', undefined],
    ['photo.png', undefined],
    ['Makefile', undefined],
  ])('%s -> %s', (name, language) => {
    expect(highlightLanguage(name)).toBe(language);
  });
});

describe('textContentFor', () => {
  it.each([
    [null, { type: 'markdown', text: 'x' }],
    ['', { type: 'markdown', text: 'x' }],
    ['a.md', { type: 'markdown', text: 'x' }],
    ['a.py', { type: 'code', text: 'x', language: 'python' }],
    ['.dockerignore', { type: 'code', text: 'x', language: 'plaintext' }],
    ['index.html', { type: 'html', text: 'x' }],
    ['a.log', { type: 'text', text: 'x' }],
    ['Makefile', { type: 'text', text: 'x' }],
    ['photo.png', { type: 'text', text: 'x' }],
  ])('%s gives the text variant for its kind', (name, expected) => {
    expect(textContentFor(name, 'x')).toEqual(expected);
  });

  it('reads the text only of variants that carry one', () => {
    expect(contentText({ type: 'code', text: 'y', language: 'go' })).toBe('y');
    expect(contentText({ type: 'image', src: 'blob:x' })).toBeUndefined();
  });
});
