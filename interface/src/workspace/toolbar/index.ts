export { Toolbar, ToolbarButton, EXPORT_MENU_FORMATS, type ToolbarProps, type ToolbarExportFormat } from './Toolbar';
export { FileSearchPopover, SEARCH_DEBOUNCE_MS, type FileSearchPopoverProps } from './FileSearchPopover';
export { breadcrumb, exportLabel, type Crumb } from './breadcrumb';
export { resolveSearchResult, looksLikeFile } from './searchChoice';
