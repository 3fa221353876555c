// What the MCP panel shows of each server the thread's agent process loaded, and which controls a row offers.
import type { OrchestrationListMcpServersResult, OrchestrationMcpServerStatus } from "@kavri/contracts";

export type McpControlAction = "reconnect" | "enable" | "disable";
export type McpStatusTone = "success" | "info" | "destructive" | "warning" | "muted";

export const MCP_STATUS_DISPLAY: Record<OrchestrationMcpServerStatus["status"], { readonly label: string; readonly tone: McpStatusTone }> = {
  connected: { label: "Connected", tone: "success" },
  pending: { label: "Connecting", tone: "info" },
  failed: { label: "Failed", tone: "destructive" },
  "needs-auth": { label: "Needs auth", tone: "warning" },
  disabled: { label: "Disabled", tone: "muted" },
};

export const mcpControlsFor = (status: OrchestrationMcpServerStatus["status"]): ReadonlyArray<McpControlAction> =>
  status === "disabled" ? ["enable"] : ["reconnect", "disable"];

export const MCP_CONTROL_LABELS: Record<McpControlAction, string> = { reconnect: "Reconnect", enable: "Enable", disable: "Disable" };

export const mcpToolCountLabel = (count: number) => `${count} ${count === 1 ? "tool" : "tools"}`;

export interface McpEmptyState {
  readonly title: string;
  readonly description: string;
}

/** The panel's explanation in place of a list, or null when there are servers to show. */
export function mcpEmptyState(input: { readonly hasThread: boolean; readonly result: OrchestrationListMcpServersResult | undefined }): McpEmptyState | null {
  if (!input.hasThread) return { title: "No active thread", description: "Open a conversation to see the MCP servers loaded into its provider process." };
  if (!input.result) return { title: "Loading", description: "Asking the provider for its MCP servers." };
  if (!input.result.available)
    return {
      title: "No MCP information",
      description: "This thread has no running provider session, or its provider does not report MCP servers. Codex does not.",
    };
  if (input.result.servers.length === 0)
    return {
      title: "No MCP servers",
      description: "The running provider process loaded no MCP servers. Add one, then use Reload tools so this process picks it up.",
    };
  return null;
}

/** The same list when the names did not change, so a poll with fresh objects rebuilds no row. */
export const keepSameNames = (previous: ReadonlyArray<string>, next: ReadonlyArray<string>): ReadonlyArray<string> =>
  previous.length === next.length && previous.every((name, index) => name === next[index]) ? previous : next;

export const RELOAD_TOOLS_TOOLTIP =
  "Replaces the provider process so newly configured servers and tools are discovered. This interrupts work in progress but keeps the thread and its conversation.";
