export { WorkspaceLayout, preloadAfterFirstScreen, type WorkspaceLayoutProps } from './WorkspaceLayout';
export { matchShortcut, isMenuAction, viewModeForRoom, NARROW_ROOM_PX, type ShortcutAction, type MenuAction } from './shortcuts';
