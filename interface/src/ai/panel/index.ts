export { AssistantPanel } from './AssistantPanel';
export type { AssistantPanelProps } from './AssistantPanel';
export { ShellConfirmDialog } from './ShellConfirmDialog';
