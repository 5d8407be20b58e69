export { GitPanel } from './GitPanel';
export type { GitPanelProps } from './GitPanel';
