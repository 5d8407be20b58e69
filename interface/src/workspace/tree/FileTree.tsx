// The sidebar's file tree: the workspace's top level, folders listed on first
// expansion, drawn through a virtualised list.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type MutableRefObject } from 'react';
import { List, useListRef, type RowComponentProps } from 'react-window';
import { listDirectory } from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import type { DirectoryEntry } from '../../shell/types';
import { fileKind, splitExtension } from '../kinds';
import { FileTreeContextMenu } from './FileTreeContextMenu';
import { ChevronIcon, FileKindIcon, FolderIcon, Spinner } from './icons';
import {
  INDENT,
  OVERSCAN,
  ROW_HEIGHT,
  canExpand,
  findNode,
  isCurrentFile,
  loadedFolders,
  makeTreeLevel,
  mergeLevel,
  renameSelection,
  toggleStep,
  treeKeyStep,
  updateNode,
  visibleRows,
  type TreeNode,
} from './treeModel';

export interface FileTreeProps {
  open: boolean;
  currentFile: string;
  currentFilePath: string;
  files: DirectoryEntry[];
  currentDir: string;
  isGitRepo: boolean;
  gitBranch: string;
  gitChangedCount: number;
  onSelectFile: (path: string) => void;
  onNewFile: () => void;
  onNewFolder: () => void;
  onRename: (relativePath: string, newName: string) => void;
  onDelete: (relativePath: string) => void;
  onCopyPath: (relativePath: string) => void;
  onOpenGitPanel?: () => void;
  onSwitchDir: (path: string) => void;
  /** An entry whose name is not UTF-8 was to be opened, renamed or trashed: nothing was sent. */
  onNameNotUtf8: () => void;
  /** The last change reported below the top level; that folder is listed again when the tree holds it. */
  folderChange?: { folder: string; seq: number } | null;
}

interface RowData {
  rows: TreeNode[];
  workspace: string;
  currentFilePath: string;
  /** The one row that Tab reaches; the arrows move from row to row. */
  tabStop: string | null;
  /** The row to take the focus as soon as it is drawn (it may be scrolled in first). */
  pendingFocus: MutableRefObject<string | null>;
  renaming: string | null;
  renameText: string;
  setRenameText: (text: string) => void;
  confirmRename: (byKey: boolean) => void;
  cancelRename: () => void;
  activate: (node: TreeNode) => void;
  switchDir: (node: TreeNode) => void;
  openMenu: (x: number, y: number, node: TreeNode | null) => void;
  startRename: (node: TreeNode) => void;
  focusRow: (index: number) => void;
  rowFocused: (node: TreeNode) => void;
  notUtf8Text: string;
}

function RenameField({ name, value, onChange, onConfirm, onCancel }: { name: string; value: string; onChange: (v: string) => void; onConfirm: (byKey: boolean) => void; onCancel: () => void }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const input = field.current;
    if (!input) return;
    input.focus();
    const [start, end] = renameSelection(name);
    input.setSelectionRange(start, end);
    // Only when the field appears; the name it started from stays fixed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <input
      ref={field}
      className="rename-input"
      value={value}
      onChange={(event) => onChange(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        // The tree's own keys stay out of the field; the window's shortcuts
        // (Ctrl+Shift+E as much as Ctrl+S) work from it as from anywhere.
        if (!event.ctrlKey && !event.metaKey) event.stopPropagation();
        if (event.key === 'Enter') onConfirm(true);
        else if (event.key === 'Escape') onCancel();
      }}
      onBlur={() => onConfirm(false)}
    />
  );
}

/**
 * A file's name as one line: cut to its room with "…" inside the name, before
 * the extension, so "report.md" and "report.pdf" stay told apart.
 */
function CutName({ name, className }: { name: string; className: string }) {
  const [stem, extension] = splitExtension(name);
  return (
    <span className={className}>
      <span className="file-tree-stem">{stem}</span>
      {extension && <span className="file-tree-ext">{extension}</span>}
    </span>
  );
}

function TreeRow({ index, style, ariaAttributes, ...data }: RowComponentProps<RowData>) {
  const node = data.rows[index];
  const current = isCurrentFile(data.workspace, node, data.currentFilePath);
  const renaming = data.renaming === node.path;
  const row = useRef<HTMLDivElement>(null);
  // A row asked for by a key may be drawn only once the list has scrolled to it.
  useEffect(() => {
    if (data.pendingFocus.current !== node.path || !row.current) return;
    data.pendingFocus.current = null;
    const now = document.activeElement;
    // The focus the user has meanwhile put elsewhere stays there.
    if (!now || now === document.body || now.closest('.file-tree')) row.current.focus();
  });
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (renaming || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      data.openMenu(box.left + INDENT * (node.depth + 1), box.bottom, node);
      return;
    }
    if (event.shiftKey) return;
    if (event.key === 'Enter' || event.key === 'F2') {
      event.preventDefault();
      if (event.key === 'Enter') data.activate(node);
      else data.startRename(node);
      return;
    }
    const step = treeKeyStep(data.rows, index, event.key);
    if (!step) return;
    event.preventDefault();
    if (step === 'toggle') data.activate(node);
    else data.focusRow(step.focus);
  };
  return (
    <div
      {...ariaAttributes}
      ref={row}
      style={{ ...style, paddingLeft: 10 + INDENT * node.depth, paddingRight: 10 }}
      className="file-tree-row"
      role="treeitem"
      aria-level={node.depth + 1}
      aria-expanded={canExpand(node) ? node.expanded : undefined}
      aria-selected={data.tabStop === node.path}
      tabIndex={data.tabStop === node.path ? 0 : -1}
      aria-current={current ? 'page' : undefined}
      // A name cut to the sidebar's width is read whole here.
      title={node.name}
      aria-label={node.name}
      data-path={node.path}
      data-dir={node.is_dir ? 'true' : undefined}
      onClick={() => !renaming && data.activate(node)}
      onDoubleClick={() => !renaming && node.is_dir && !node.not_utf8 && data.switchDir(node)}
      onKeyDown={onKeyDown}
      onFocus={(event) => event.target === event.currentTarget && data.rowFocused(node)}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        data.openMenu(event.clientX, event.clientY, node);
      }}
    >
      {node.is_dir ? (
        <>
          <span className="file-tree-chevron">{canExpand(node) ? <ChevronIcon open={node.expanded} /> : null}</span>
          <span className="file-tree-icon">{node.loading ? <Spinner size={12} /> : <FolderIcon open={node.expanded} />}</span>
        </>
      ) : (
        <>
          <span className="file-tree-chevron" />
          <span className="file-tree-icon" style={{ opacity: current ? 1 : 0.6 }}>
            <FileKindIcon kind={fileKind(node.name)} />
          </span>
        </>
      )}
      {renaming ? (
        <RenameField name={node.name} value={data.renameText} onChange={data.setRenameText} onConfirm={data.confirmRename} onCancel={data.cancelRename} />
      ) : node.is_dir ? (
        <span className="file-tree-name" style={{ color: 'var(--text-3)' }}>
          <span className="file-tree-stem">{node.name}</span>/
        </span>
      ) : (
        <CutName name={node.name} className={`file-tree-name${current ? ' current' : ''}`} />
      )}
      {node.not_utf8 && !renaming ? (
        <span className="file-tree-badge" style={{ marginLeft: 'auto', color: 'var(--text-3)', fontSize: 11 }} title={data.notUtf8Text}>
          ⚠
        </span>
      ) : null}
    </div>
  );
}

export function FileTree(props: FileTreeProps) {
  const { t } = useLanguage();
  const { files, currentDir, onSelectFile, onSwitchDir, onRename, onNameNotUtf8 } = props;
  const [nodes, setNodes] = useState<TreeNode[]>(() => makeTreeLevel(files, '', 0));
  const nodesRef = useRef(nodes);
  const [menu, setMenu] = useState<{ x: number; y: number; node: TreeNode | null } | null>(null);
  const [renaming, setRenaming] = useState<{ node: TreeNode; text: string } | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(400);
  const list = useListRef(null);
  const [focusedPath, setFocusedPath] = useState<string | null>(null);
  const pendingFocus = useRef<string | null>(null);

  const setTree = useCallback((change: (current: TreeNode[]) => TreeNode[]) => {
    nodesRef.current = change(nodesRef.current);
    setNodes(nodesRef.current);
  }, []);

  // Answers of listings started for another workspace are dropped.
  const generation = useRef(0);
  const shownDir = useRef(currentDir);

  /** Lists a held folder again; entries still there keep what the user opened of them. */
  const relistFolder = useCallback(
    async (path: string) => {
      const started = generation.current;
      let entries: DirectoryEntry[];
      try {
        entries = (await listDirectory(`${currentDir}/${path}`)).entries;
      } catch {
        return;  // gone: the listing of its parent drops it
      }
      if (generation.current !== started) return;
      setTree((tree) =>
        updateNode(tree, path, (node) =>
          node.loaded ? { ...node, children: mergeLevel(node.children, makeTreeLevel(entries, path, node.depth + 1)) } : node,
        ),
      );
    },
    [currentDir, setTree],
  );

  // A new top level keeps the folders the user expanded; their listings may
  // be stale by now (a rename, a move), so they are listed again. Another
  // workspace starts collapsed.
  useEffect(() => {
    const fresh = makeTreeLevel(files, '', 0);
    if (shownDir.current !== currentDir) {
      shownDir.current = currentDir;
      generation.current++;
      setTree(() => fresh);
      return;
    }
    setTree((tree) => mergeLevel(tree, fresh));
    for (const folder of loadedFolders(nodesRef.current)) void relistFolder(folder);
  }, [files, currentDir, setTree, relistFolder]);

  const folderChange = props.folderChange;
  useEffect(() => {
    if (folderChange && findNode(nodesRef.current, folderChange.folder)?.loaded) void relistFolder(folderChange.folder);
  }, [folderChange, relistFolder]);

  useEffect(() => {
    const element = container.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      const measured = entries[0]?.contentRect.height;
      if (measured) setHeight(measured);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [files.length > 0]);

  const toggleFolder = useCallback(
    async (path: string) => {
      const step = toggleStep(nodesRef.current, path);
      if (step === 'none') return;
      if (step === 'collapse' || step === 'expand') {
        setTree((tree) => updateNode(tree, path, (node) => ({ ...node, expanded: step === 'expand' })));
        return;
      }
      const started = generation.current;
      setTree((tree) => updateNode(tree, path, (node) => ({ ...node, loading: true })));
      try {
        const listing = await listDirectory(`${currentDir}/${path}`);
        // Another workspace has no such folder: the answer is dropped.
        if (generation.current !== started) return;
        setTree((tree) =>
          updateNode(tree, path, (node) => ({
            ...node,
            children: makeTreeLevel(listing.entries, path, node.depth + 1),
            loaded: true,
            loading: false,
            expanded: true,
          })),
        );
      } catch {
        if (generation.current === started) setTree((tree) => updateNode(tree, path, (node) => ({ ...node, loading: false })));
      }
    },
    [currentDir, setTree],
  );

  // The path of an entry whose name is not UTF-8 may be another entry's real
  // name: nothing is asked of the native side with it.
  const reachable = useCallback(
    (node: TreeNode) => {
      if (node.not_utf8) onNameNotUtf8();
      return !node.not_utf8;
    },
    [onNameNotUtf8],
  );

  const activate = useCallback(
    (node: TreeNode) => {
      if (!reachable(node)) return;
      if (node.is_dir) void toggleFolder(node.path);
      else onSelectFile(`${currentDir}/${node.path}`);
    },
    [currentDir, onSelectFile, reachable, toggleFolder],
  );

  // The rename is asked for outside any state updater: React may run an
  // updater more than once, and Enter followed by the field's blur confirms twice.
  const renamingRef = useRef(renaming);
  renamingRef.current = renaming;
  // A rename ended by a key gives the focus back to its row; Tab comes back
  // to the entry under its new name once it is listed.
  const confirmRename = useCallback(
    (byKey: boolean) => {
      const current = renamingRef.current;
      if (!current) return;
      renamingRef.current = null;
      setRenaming(null);
      const name = current.text.trim();
      const renamed = name && name !== current.node.name;
      if (byKey) pendingFocus.current = current.node.path;
      if (renamed) {
        setFocusedPath(current.node.path.replace(/[^/]*$/, name));
        onRename(current.node.path, name);
      }
    },
    [onRename],
  );
  const cancelRename = useCallback(() => {
    pendingFocus.current = renamingRef.current?.node.path ?? null;
    setRenaming(null);
  }, []);
  const startRename = useCallback((node: TreeNode) => reachable(node) && setRenaming({ node, text: node.name }), [reachable]);

  const rows = visibleRows(nodes);
  // Tab reaches one row: the one last focused, else the open document's, else the first.
  const tabStop =
    rows.find((node) => node.path === focusedPath)?.path ??
    rows.find((node) => isCurrentFile(currentDir, node, props.currentFilePath))?.path ??
    rows[0]?.path ??
    null;
  const focusRow = (index: number) => {
    const node = rows[index];
    if (!node) return;
    setFocusedPath(node.path);
    const drawn = Array.from(container.current?.querySelectorAll<HTMLElement>('.file-tree-row') ?? []).find((row) => row.dataset.path === node.path);
    if (drawn) drawn.focus();
    else pendingFocus.current = node.path;
    list.current?.scrollToRow({ index, align: 'smart' });
  };
  const rowProps: RowData = {
    rows,
    workspace: currentDir,
    currentFilePath: props.currentFilePath,
    tabStop,
    pendingFocus,
    renaming: renaming?.node.path ?? null,
    renameText: renaming?.text ?? '',
    setRenameText: (text) => setRenaming((current) => (current ? { ...current, text } : current)),
    confirmRename,
    cancelRename,
    activate,
    switchDir: (node) => onSwitchDir(`${currentDir}/${node.path}`),
    openMenu: (x, y, node) => setMenu({ x, y, node }),
    startRename,
    focusRow,
    rowFocused: (node) => setFocusedPath(node.path),
    notUtf8Text: t('toast.unreadableName'),
  };

  return (
    <nav
      className="file-tree flex h-full min-h-0 flex-col"
      aria-label={t('sidebar.fileBrowser')}
      onContextMenu={(event) => {
        event.preventDefault();
        setMenu({ x: event.clientX, y: event.clientY, node: null });
      }}
      style={{ display: props.open ? undefined : 'none' }}
    >
      <div className="file-tree-header">{t('sidebar.files')}</div>
      {files.length === 0 ? (
        <div className="file-tree-empty">
          <FolderIcon open={false} />
          <span>{t('sidebar.empty')}</span>
        </div>
      ) : (
        <div ref={container} className="min-h-0 flex-1">
          <List
            listRef={list}
            role="tree"
            aria-label={t('sidebar.files')}
            rowComponent={TreeRow}
            rowCount={rows.length}
            rowHeight={ROW_HEIGHT}
            rowProps={rowProps}
            overscanCount={OVERSCAN}
            style={{ height }}
          />
        </div>
      )}
      {menu && (
        <FileTreeContextMenu
          x={menu.x}
          y={menu.y}
          node={menu.node}
          isGitRepo={props.isGitRepo}
          gitBranch={props.gitBranch}
          gitChangedCount={props.gitChangedCount}
          onNewFile={props.onNewFile}
          onNewFolder={props.onNewFolder}
          onRename={startRename}
          onDelete={(node) => reachable(node) && props.onDelete(node.path)}
          onOpenGitPanel={props.onOpenGitPanel}
          onCopyPath={(node) => props.onCopyPath(node?.path ?? '')}
          onClose={() => setMenu(null)}
        />
      )}
    </nav>
  );
}

