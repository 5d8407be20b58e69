// The file tree's nodes: immutable, replaced along the path on every change.
import type { DirectoryEntry } from '../../shell/types';

export const MAX_DEPTH = 8;
export const MAX_ENTRIES = 500;
export const ROW_HEIGHT = 30;
export const INDENT = 16;
export const OVERSCAN = 10;

export interface TreeNode {
  name: string;
  path: string;
  is_dir: boolean;
  /** Its name is not UTF-8: `path` reaches no file of its own (DirectoryEntry.not_utf8). */
  not_utf8?: boolean;
  depth: number;
  expanded: boolean;
  loaded: boolean;
  loading: boolean;
  children: TreeNode[];
}

export function makeTreeLevel(entries: readonly DirectoryEntry[], parentPath: string, depth: number): TreeNode[] {
  return entries.slice(0, MAX_ENTRIES).map((entry) => ({
    name: entry.name,
    path: parentPath ? `${parentPath}/${entry.name}` : entry.name,
    is_dir: entry.is_dir,
    not_utf8: entry.not_utf8,
    depth,
    expanded: false,
    loaded: false,
    loading: false,
    children: [],
  }));
}

/**
 * A new listing of a level in place of the old one: entries that are still
 * there keep what the user opened of them (expanded, loaded, their children).
 */
export function mergeLevel(previous: readonly TreeNode[], fresh: readonly TreeNode[]): TreeNode[] {
  const kept = new Map(previous.filter((node) => node.is_dir && node.loaded).map((node) => [node.name, node]));
  return fresh.map((node) => {
    const old = node.is_dir ? kept.get(node.name) : undefined;
    return old ? { ...node, expanded: old.expanded, loaded: true, children: old.children } : node;
  });
}

/** Paths of the folders whose listing the tree holds, parents before their children. */
export function loadedFolders(nodes: readonly TreeNode[], out: string[] = []): string[] {
  for (const node of nodes) {
    if (!node.is_dir || !node.loaded) continue;
    out.push(node.path);
    loadedFolders(node.children, out);
  }
  return out;
}

export function canExpand(node: TreeNode): boolean {
  return node.is_dir && node.depth < MAX_DEPTH;
}

export function findNode(nodes: readonly TreeNode[], path: string): TreeNode | undefined {
  for (const node of nodes) {
    if (node.path === path) return node;
    if (node.is_dir && path.startsWith(node.path + '/')) return findNode(node.children, path);
  }
  return undefined;
}

/** A copy of the tree with the node at `path` changed; untouched branches are shared. */
export function updateNode(nodes: readonly TreeNode[], path: string, change: (node: TreeNode) => TreeNode): TreeNode[] {
  let touched = false;
  const next = nodes.map((node) => {
    if (node.path === path) {
      touched = true;
      return change(node);
    }
    if (node.is_dir && path.startsWith(node.path + '/')) {
      const children = updateNode(node.children, path, change);
      if (children !== node.children) {
        touched = true;
        return { ...node, children };
      }
    }
    return node;
  });
  return touched ? next : (nodes as TreeNode[]);
}

/** Depth-first, pre-order: every node, and the children of expanded folders. */
export function visibleRows(nodes: readonly TreeNode[], out: TreeNode[] = []): TreeNode[] {
  for (const node of nodes) {
    out.push(node);
    if (node.is_dir && node.expanded && node.children.length > 0) visibleRows(node.children, out);
  }
  return out;
}

/** What a toggle of the folder at `path` has to do. */
export function toggleStep(nodes: readonly TreeNode[], path: string): 'none' | 'collapse' | 'expand' | 'load' {
  const node = findNode(nodes, path);
  if (!node || !canExpand(node) || node.loading) return 'none';
  if (node.expanded) return 'collapse';
  if (node.loaded) return 'expand';
  return 'load';
}

/** The part of a name selected when renaming starts: the stem, or all of it. */
export function renameSelection(name: string): [number, number] {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? [0, dot] : [0, name.length];
}

/** Paths compared with "/" separators only; a name that is not UTF-8 names no open file. */
export function isCurrentFile(workspace: string, node: TreeNode, currentFilePath: string): boolean {
  if (!currentFilePath || node.is_dir || node.not_utf8) return false;
  return `${workspace}/${node.path}`.replace(/\\/g, '/') === currentFilePath.replace(/\\/g, '/');
}

/** What a key does on the visible row at `index`: move the focus to another row, or open or close the folder. */
export type TreeKeyStep = { focus: number } | 'toggle' | null;

/** The tree's arrow keys, Home and End, as a desktop program's file tree has them. */
export function treeKeyStep(rows: readonly TreeNode[], index: number, key: string): TreeKeyStep {
  const node = rows[index];
  if (!node) return null;
  switch (key) {
    case 'ArrowDown':
      return index + 1 < rows.length ? { focus: index + 1 } : null;
    case 'ArrowUp':
      return index > 0 ? { focus: index - 1 } : null;
    case 'Home':
      return { focus: 0 };
    case 'End':
      return { focus: rows.length - 1 };
    case 'ArrowRight':
      // A closed folder opens; an open one leads to its first entry.
      if (!canExpand(node)) return null;
      if (!node.expanded) return 'toggle';
      return rows[index + 1]?.depth === node.depth + 1 ? { focus: index + 1 } : null;
    case 'ArrowLeft': {
      // An open folder closes; anything else leads to its folder.
      if (node.is_dir && node.expanded) return 'toggle';
      for (let at = index - 1; at >= 0; at--) if (rows[at].depth < node.depth) return { focus: at };
      return null;
    }
    default:
      return null;
  }
}
