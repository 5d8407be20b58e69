export { McpSettingsTab } from './McpSettingsTab';
export { ToolLogsStrip, ToolLogViewer } from './ToolLogViewer';
export { useMcpSettings, type McpSettings } from './useMcpSettings';
