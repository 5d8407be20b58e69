export { FileTree, type FileTreeProps } from './FileTree';
export { FileTreeContextMenu, type FileTreeContextMenuProps } from './FileTreeContextMenu';
export * from './treeModel';
