// The window's keyboard shortcuts as a pure table: which action a key press
// asks for. Rules are tried in order; the first that matches decides.

export type ShortcutAction =
  | 'open'
  | 'cycleViewMode'
  | 'toggleFind'
  | 'save'
  | 'quickExportPdf'
  | 'exitEditing'
  | 'toDocument'
  | 'toggleDevMode'
  | 'toggleTerminal'
  | 'toggleDevConsole'
  | 'settings'
  | 'shortcuts';

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey?: boolean;
}

export interface Shortcut {
  action: ShortcutAction;
  /** Whether the browser's own action is suppressed. */
  preventDefault: boolean;
}

/**
 * A rule holds for its modifiers exactly, as the window's accelerators do:
 * Ctrl+D is not Ctrl+Shift+D, which a terminal or an editor may use for
 * something else.
 */
export function matchShortcut(event: KeyPress, editing: boolean): Shortcut | null {
  const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
  const plain = mod && !event.shiftKey;
  const shifted = mod && event.shiftKey;
  const key = event.key.toLowerCase();
  const hit = (action: ShortcutAction): Shortcut => ({ action, preventDefault: true });
  if (plain && key === 'o') return hit('open');
  if (plain && key === 'e') return hit('cycleViewMode');
  if (plain && key === 'f') return hit('toggleFind');
  if (plain && event.key === 's') return hit('save');
  if (shifted && key === 'e') return hit('quickExportPdf');
  // Escape no open thing took: back to the document, leaving the editor.
  if (event.key === 'Escape') return { action: editing ? 'exitEditing' : 'toDocument', preventDefault: false };
  if (plain && key === 'd') return hit('toggleDevMode');
  if (plain && (event.key === '`' || event.code === 'Backquote')) return hit('toggleTerminal');
  if (shifted && key === 'l') return hit('toggleDevConsole');
  // The window's menu has these too, but a part that takes keys before the
  // menu (the assistant panel) would leave them to the web view, which selects
  // everything on Ctrl+/.
  if (plain && (event.key === '/' || event.code === 'Slash')) return hit('shortcuts');
  if (plain && (event.key === ',' || event.code === 'Comma')) return hit('settings');
  return null;
}

/** The "menu-action" ids the workspace answers; any other id is ignored. */
export type MenuAction = 'open' | 'save' | 'find' | 'toggle_edit' | 'dev_mode' | 'settings' | 'shortcuts' | 'undo' | 'redo';

const MENU_ACTIONS = new Set<string>(['open', 'save', 'find', 'toggle_edit', 'dev_mode', 'settings', 'shortcuts', 'undo', 'redo']);

export function isMenuAction(id: unknown): id is MenuAction {
  return typeof id === 'string' && MENU_ACTIONS.has(id);
}

/**
 * The least room the document's column must have for split view: two panes
 * of 240 px. The room is what the sidebar and the assistant panel leave, not
 * the window's width: at 800 px with the panel open the panes were 95 px each.
 */
export const NARROW_ROOM_PX = 480;

/** Split view does not fit a narrow room; it falls back to the editor alone. */
export function viewModeForRoom<T extends string>(mode: T, room: number): T | 'edit' {
  return mode === 'split' && room < NARROW_ROOM_PX ? 'edit' : mode;
}
