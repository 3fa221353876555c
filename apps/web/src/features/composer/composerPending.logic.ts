// Texts and key handling of the composer's pending approval and question panels.
import { formatWorkspaceRelativePath } from "../../lib/filePathDisplay.ts";
import { mcpToolLabel } from "../../lib/toolNames.ts";
import type { PendingApproval, WorkLogEntry } from "../timeline/index.ts";

export interface PendingChangeDetail {
  readonly kind: "change";
  /** A work-log entry of the change, for the tool output body. */
  readonly entry: WorkLogEntry;
}

export type PendingApprovalDetail = PendingChangeDetail | { readonly kind: "text"; readonly text: string };

/** What the approval panel and the prompt box say of a request. */
export interface PendingApprovalView {
  /** The panel's headline: the kind of request, or the tool that asks. */
  readonly summary: string;
  readonly detailLabel: string;
  /** What the request would do; null when there is nothing to show. */
  readonly detail: PendingApprovalDetail | null;
  /** The prompt box's text while the request waits; undefined leaves the box its own. */
  readonly placeholder: string | undefined;
}

// Request types whose tool is neither a command, a file read nor a file change: such a request names its tool.
const TOOL_CALL_REQUEST_TYPES: ReadonlySet<string> = new Set(["dynamic_tool_call", "unknown"]);

const isPlainObject = (value: unknown): value is Readonly<Record<string, unknown>> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const text = (value: unknown): string | undefined => (typeof value === "string" && value.trim() !== "" ? value.trim() : undefined);

/**
 * The tool's input: the one its row carries, else the JSON object a detail such as "Read: {...}" ends with (a
 * detail cut short, or no object, gives none).
 */
function approvalInput(approval: PendingApproval): Readonly<Record<string, unknown>> | undefined {
  if (isPlainObject(approval.toolInput)) return approval.toolInput;
  const detail = approval.detail;
  if (typeof detail !== "string") return undefined;
  const prefix = typeof approval.toolName === "string" && approval.toolName !== "" ? `${approval.toolName}:` : "";
  if (prefix === "" || !detail.startsWith(prefix)) return undefined;
  const rest = detail.slice(prefix.length).trim();
  if (!rest.startsWith("{")) return undefined;
  try {
    const parsed: unknown = JSON.parse(rest);
    return isPlainObject(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

const inputPath = (input: Readonly<Record<string, unknown>> | undefined): string | undefined =>
  input === undefined ? undefined : (text(input["file_path"]) ?? text(input["notebook_path"]) ?? text(input["path"]));

/** One member a line, as "name: value"; values that are not text as their JSON. */
function inputLines(input: Readonly<Record<string, unknown>>): string {
  return Object.entries(input)
    .map(([key, value]) => {
      if (typeof value === "string") return `${key}: ${value}`;
      let shown: string | undefined;
      try {
        shown = JSON.stringify(value);
      } catch {
        shown = undefined;
      }
      return `${key}: ${shown ?? String(value)}`;
    })
    .join("\n");
}

// The argument that says most of what a tool call will do, for the one-line prompt box.
const TELLING_KEYS = ["command", "cmd", "file_path", "notebook_path", "path", "url", "pattern", "query", "description", "skill"] as const;

function tellingArgument(input: Readonly<Record<string, unknown>> | undefined, workspaceRoot: string | null): string | undefined {
  if (input === undefined) return undefined;
  for (const key of TELLING_KEYS) {
    const value = text(input[key]);
    if (value !== undefined) return key.endsWith("path") ? formatWorkspaceRelativePath(value, workspaceRoot) : value;
  }
  return undefined;
}

const KIND_TEXTS = {
  command: { summary: "Command approval requested", detailLabel: "Command" },
  "file-read": { summary: "File-read approval requested", detailLabel: "File to read" },
  "file-change": { summary: "File-change approval requested", detailLabel: "File change" },
} as const;

/**
 * What an approval asks, read from whatever the request holds. A command, a file read or a file change reads as
 * its kind: an edit or a write whose input is at hand as the change itself, a read as its file, anything else as
 * the agent's summary. A tool of no such kind (an MCP tool, whatever its name says, or a tool the provider calls
 * a dynamic one) names itself, and shows its input one member a line. Any input shape gives a view: members of
 * an unexpected type are passed over or shown as their JSON.
 */
export function describePendingApproval(approval: PendingApproval, workspaceRoot: string | null): PendingApprovalView {
  const input = approvalInput(approval);
  const toolName = text(approval.toolName);
  const detail = text(approval.detail);
  const mcp = toolName === undefined ? null : mcpToolLabel(toolName);
  const path = inputPath(input);
  const hasChange = input !== undefined && (typeof input["new_string"] === "string" || typeof input["content"] === "string" || Array.isArray(input["edits"]));
  const change: PendingChangeDetail | null =
    approval.requestKind === "file-change" && input !== undefined && path !== undefined && hasChange
      ? { kind: "change", entry: { id: approval.requestId, createdAt: approval.createdAt, label: "", tone: "tool", requestKind: "file-change", toolInput: input } }
      : null;
  const isToolCall = toolName !== undefined && (mcp !== null || (approval.requestType !== undefined && TOOL_CALL_REQUEST_TYPES.has(approval.requestType)));

  if (isToolCall) {
    const name = mcp ?? toolName!;
    const argument = tellingArgument(input, workspaceRoot);
    const shown: PendingApprovalDetail | null =
      change ?? (input !== undefined && Object.keys(input).length > 0 ? { kind: "text", text: inputLines(input) } : detail !== undefined ? { kind: "text", text: detail } : null);
    return {
      summary: `${name} approval requested`,
      detailLabel: change !== null ? KIND_TEXTS["file-change"].detailLabel : "Input",
      detail: shown,
      placeholder: argument !== undefined ? `${name} ${argument}` : name,
    };
  }

  const texts = KIND_TEXTS[approval.requestKind] ?? KIND_TEXTS["file-change"];
  const file = path === undefined ? undefined : formatWorkspaceRelativePath(path, workspaceRoot);
  const named = file !== undefined && (change !== null || approval.requestKind === "file-read") ? (toolName !== undefined ? `${toolName} ${file}` : file) : undefined;
  const shown: PendingApprovalDetail | null =
    change ?? (approval.requestKind === "file-read" && file !== undefined ? { kind: "text", text: file } : detail !== undefined ? { kind: "text", text: approval.detail! } : null);
  return { summary: texts.summary, detailLabel: texts.detailLabel, detail: shown, placeholder: named ?? approval.detail };
}

export function multiSelectCommitText(customAnswer: string, selectedCount: number): string {
  if (customAnswer.trim() !== "") return "Using your typed answer";
  return selectedCount > 0 ? `${selectedCount} selected` : "Nothing selected yet";
}

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** The option index a number key picks, or null: modifiers and keys typed into editable elements are left alone. */
export function pendingOptionKeyTarget(
  event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "target">,
  optionCount: number,
): number | null {
  if (event.metaKey || event.ctrlKey || event.altKey) return null;
  if (isEditableTarget(event.target)) return null;
  if (!/^[1-9]$/u.test(event.key)) return null;
  const index = Number(event.key) - 1;
  return index < optionCount ? index : null;
}
