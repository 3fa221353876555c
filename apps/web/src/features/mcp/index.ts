// The MCP panel: the servers of the thread's running agent process, and their controls.
export { McpPanel, type McpPanelProps } from "./McpPanel.tsx";
