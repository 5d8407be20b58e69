import { describe, expect, it } from 'vitest';
import { findNode, isCurrentFile, makeTreeLevel, renameSelection, toggleStep, updateNode, visibleRows, type TreeNode } from './treeModel';

const entries = (names: string[]) => names.map((name) => ({ name, is_dir: !name.includes('.') }));

describe('tree model', () => {
  it('builds at most 500 collapsed nodes per level with joined paths', () => {
    const level = makeTreeLevel(entries(Array.from({ length: 600 }, (_, i) => `f${i}.md`)), 'docs', 2);
    expect(level).toHaveLength(500);
    expect(level[0]).toMatchObject({ path: 'docs/f0.md', depth: 2, expanded: false, loaded: false, loading: false });
  });

  it('walks expanded folders depth-first and finds nodes by path', () => {
    let tree = makeTreeLevel(entries(['docs', 'z.md']), '', 0);
    tree = updateNode(tree, 'docs', (node) => ({ ...node, expanded: true, loaded: true, children: makeTreeLevel(entries(['a.md', 'docsx']), 'docs', 1) }));
    expect(visibleRows(tree).map((node) => node.path)).toEqual(['docs', 'docs/a.md', 'docs/docsx', 'z.md']);
    expect(findNode(tree, 'docs/docsx')?.depth).toBe(1);
    const collapsed = updateNode(tree, 'docs', (node) => ({ ...node, expanded: false }));
    expect(visibleRows(collapsed).map((node) => node.path)).toEqual(['docs', 'z.md']);
    expect(updateNode(tree, 'missing', (node) => node)).toBe(tree);
  });

  it('decides toggles: load once, then expand and collapse without requests', () => {
    const folder = (patch: Partial<TreeNode>): TreeNode[] => [
      { name: 'd', path: 'd', is_dir: true, depth: 0, expanded: false, loaded: false, loading: false, children: [], ...patch },
    ];
    expect(toggleStep(folder({}), 'd')).toBe('load');
    expect(toggleStep(folder({ loading: true }), 'd')).toBe('none');
    expect(toggleStep(folder({ loaded: true }), 'd')).toBe('expand');
    expect(toggleStep(folder({ loaded: true, expanded: true }), 'd')).toBe('collapse');
    expect(toggleStep(folder({ depth: 8 }), 'd')).toBe('none');
    expect(toggleStep(folder({}), 'x')).toBe('none');
  });

  it.each([
    ['draft.md', [0, 5]],
    ['.env', [0, 4]],
    ['archive.tar.gz', [0, 11]],
    ['LICENSE', [0, 7]],
  ])('rename of %s selects %j', (name, range) => {
    expect(renameSelection(name)).toEqual(range);
  });

  it('marks the open document whatever separators the paths use', () => {
    const [node] = makeTreeLevel([{ name: 'a.md', is_dir: false }], 'docs', 1);
    expect(isCurrentFile('C:\\w', node, 'C:/w/docs/a.md')).toBe(true);
    expect(isCurrentFile('C:\\w', node, 'C:/w/docs/b.md')).toBe(false);
  });
});
