// The file tree's context menu: entry creation, rename, trash, Git and path copying.
import { useRef } from 'react';
import { useLanguage } from '../../shell/i18n';
import type { TreeNode } from './treeModel';
import { useDismiss, useKeepInWindow } from '../../ui/useDismiss';
import { useMenuKeys } from '../../ui/useMenuKeys';

export interface FileTreeContextMenuProps {
  x: number;
  y: number;
  node: TreeNode | null;
  isGitRepo: boolean;
  gitBranch: string;
  gitChangedCount: number;
  onNewFile: () => void;
  onNewFolder: () => void;
  onRename: (node: TreeNode) => void;
  onDelete: (node: TreeNode) => void;
  /** The Git panel; without one the entry is not drawn. */
  onOpenGitPanel?: () => void;
  onCopyPath: (node: TreeNode | null) => void;
  onClose: () => void;
}

export function FileTreeContextMenu(props: FileTreeContextMenuProps) {
  const { t, tn } = useLanguage();
  const { x, y, node, onClose } = props;
  const menu = useRef<HTMLDivElement>(null);

  useDismiss(menu, onClose);
  useKeepInWindow(menu, x, y);
  const onKeyDown = useMenuKeys(menu, true);

  const item = (label: string, action: () => void, danger = false) => (
    <button
      type="button"
      role="menuitem"
      className={`ctx-menu-item${danger ? ' danger' : ''}`}
      onClick={() => {
        action();
        onClose();
      }}
    >
      {label}
    </button>
  );

  return (
    <div ref={menu} className="ctx-menu" role="menu" style={{ position: 'fixed', left: x, top: y, zIndex: 1000 }} data-testid="tree-context-menu" onKeyDown={onKeyDown}>
      {item(t('ctx.newFile'), props.onNewFile)}
      {item(t('ctx.newFolder'), props.onNewFolder)}
      {node && (
        <>
          <div className="ctx-menu-sep" />
          {item(t('ctx.rename'), () => props.onRename(node))}
          {item(t('ctx.moveToTrash'), () => props.onDelete(node), true)}
        </>
      )}
      <div className="ctx-menu-sep" />
      {props.isGitRepo && (
        <div className="ctx-menu-info" style={{ padding: '4px 12px', fontSize: 11.5, color: 'var(--text-3)' }}>
          {'⎇ ' + (props.gitBranch || 'unknown')}
          {props.gitChangedCount > 0 ? ' · ' + tn('ctx.changes', props.gitChangedCount) : ''}
        </div>
      )}
      {props.onOpenGitPanel && item(t('ctx.gitOps'), props.onOpenGitPanel)}
      <div className="ctx-menu-sep" />
      {item(t('ctx.copyPath'), () => props.onCopyPath(node))}
    </div>
  );
}
