import { describe, expect, it, vi } from 'vitest';

vi.mock('../../shell/commands', () => ({ listDirectory: vi.fn() }));

import { breadcrumb, documentFolder, exportLabel } from './breadcrumb';
import { resolveSearchResult } from './searchChoice';

describe('breadcrumb', () => {
  it.each([
    ['/ws/docs/deeper/inner.md', '/ws', '/ws/docs/deeper'],
    ['C:\\ws\\notes\\a.md', 'C:\\ws', 'C:/ws/notes'],
    ['', '/ws', '/ws'],
  ])('shows the folder of %j', (path, workspace, folder) => {
    expect(documentFolder(path, workspace)).toBe(folder);
  });

  it('shows the last three folders and navigates without a slash before a drive', () => {
    expect(breadcrumb('C:\\Users\\ann\\notes\\projects\\alpha')).toEqual([
      { label: 'notes', target: 'C:/Users/ann/notes' },
      { label: 'projects', target: 'C:/Users/ann/notes/projects' },
      { label: 'alpha', target: 'C:/Users/ann/notes/projects/alpha' },
    ]);
    expect(breadcrumb('/home/ann/notes').map((crumb) => crumb.target)).toEqual(['/home', '/home/ann', '/home/ann/notes']);
    expect(breadcrumb('')).toEqual([]);
  });

  it('labels export formats', () => {
    expect(['PDF', 'DOCX', 'HTML', 'PPTX'].map(exportLabel)).toEqual(['PDF', 'Word', 'HTML', 'PPT']);
  });
});

describe('file-search choice', () => {
  const folders = new Set(['/w/docs/guide', '/w/v1.2']);
  const isFolder = async (path: string) => folders.has(path);

  it.each([
    ['docs/guide', { kind: 'folder', path: '/w/docs/guide' }],
    ['v1.2', { kind: 'folder', path: '/w/v1.2' }],
    ['LICENSE', { kind: 'file', path: '/w/LICENSE' }],
    ['docs/guide.md', { kind: 'file', path: '/w/docs/guide.md' }],
    ['docs/', { kind: 'folder', path: '/w/docs' }],
    ['../secret.md', null],
  ])('%s', async (result, target) => {
    expect(await resolveSearchResult('/w', result, isFolder)).toEqual(target);
  });
});
