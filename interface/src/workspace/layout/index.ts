export { WorkspaceLayout, preloadAfterFirstScreen, type WorkspaceLayoutProps } from './WorkspaceLayout';
export { matchShortcut, isMenuAction, viewModeForWidth, NARROW_WINDOW_PX, type ShortcutAction, type MenuAction } from './shortcuts';
