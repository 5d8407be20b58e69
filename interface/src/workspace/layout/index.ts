export { WorkspaceLayout, preloadAfterFirstScreen, type WorkspaceLayoutProps } from './WorkspaceLayout';
export { AboutDialog, PRODUCT_VERSION } from './AboutDialog';
export { matchShortcut, isMenuAction, viewModeForWidth, NARROW_WINDOW_PX, type ShortcutAction, type MenuAction } from './shortcuts';
