export { SettingsDialog } from './SettingsDialog';
export type { SettingsDialogProps, SettingsTab } from './SettingsDialog';
export { formatSize, parseRetention, settingsRetention, storedRetention } from './retention';
export { DEFAULT_RETENTION_DAYS, DEFAULT_RETENTION_COUNT, RETENTION_DAYS_KEY, RETENTION_COUNT_KEY } from './retention';
