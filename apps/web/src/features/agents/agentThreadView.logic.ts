// The sub-thread header's words and numbers, and the stored transcript's rows.
import { formatSubagentTokenCount, type SubagentStatus, type SubagentUsage } from "@kavri/client-runtime/state/agentRoster";

export const AGENT_STATUS_LABELS: Readonly<Record<SubagentStatus, string>> = {
  pending: "Working",
  running: "Working",
  waiting: "Working",
  idle: "Idle, resumable",
  completed: "Completed",
  failed: "Failed",
  cancelled: "Stopped",
  interrupted: "Stopped",
};

export const AGENT_SETTLED_DOT_CLASS: Readonly<Record<SubagentStatus, string>> = {
  pending: "bg-info",
  running: "bg-info",
  waiting: "bg-info",
  idle: "bg-muted-foreground",
  completed: "bg-success",
  failed: "bg-destructive",
  cancelled: "bg-muted-foreground/40",
  interrupted: "bg-muted-foreground/40",
};

export const formatElapsedSeconds = (seconds: number): string => {
  const total = Math.max(0, Math.floor(seconds));
  if (total < 60) return `${total}s`;
  if (total < 3600) return `${Math.floor(total / 60)}m ${String(total % 60).padStart(2, "0")}s`;
  return `${Math.floor(total / 3600)}h ${String(Math.floor((total % 3600) / 60)).padStart(2, "0")}m`;
};

export const elapsedBetween = (startedAt: string | null, endIso: string | null, nowMs: number = Date.now()): string => {
  const start = startedAt === null ? Number.NaN : Date.parse(startedAt);
  const end = endIso === null ? nowMs : Date.parse(endIso);
  if (Number.isNaN(start) || Number.isNaN(end)) return "";
  return formatElapsedSeconds((end - start) / 1000);
};

export const agentRoleChip = (role: string | null | undefined, title: string): string | null => {
  const trimmed = role?.trim() ?? "";
  return trimmed === "" || trimmed.toLowerCase() === title.trim().toLowerCase() ? null : trimmed;
};

export const formatAgentTokens = (usage: SubagentUsage | null, format: (tokens: number) => string = formatSubagentTokenCount): string =>
  usage ? `${format(usage.totalTokens)} tok` : "- tok";

export const formatAgentToolUses = (count: number | null | undefined): string => (count == null ? "- tools" : `${count} tools`);

export interface StoredTranscriptEntry {
  readonly role: string;
  readonly text: string;
  readonly kind?: "text" | "tool" | undefined;
}

export const keyStoredTranscript = <E extends StoredTranscriptEntry>(entries: ReadonlyArray<E>): Array<E & { readonly key: string }> =>
  entries.map((entry, index) => ({ ...entry, key: `${index}:${entry.role}` }));

export const storedTranscriptText = (entry: StoredTranscriptEntry): string => (entry.kind === "tool" ? `> ${entry.text}` : entry.text);

export const storedTranscriptClass = (entry: StoredTranscriptEntry): string =>
  entry.kind === "tool" ? "font-mono text-xs text-muted-foreground" : entry.role === "user" ? "text-muted-foreground" : "";
