export { DevConsole, isDevConsoleShortcut, DEV_CONSOLE_POLL_MS } from './DevConsole';
export { filterLogEntries } from './logFilter';
