export { TerminalPanel, type TerminalPanelProps } from './TerminalPanel';
export { ProvidersTab } from './ProvidersTab';
