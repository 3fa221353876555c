// Texts and key handling of the composer's pending approval and question panels.
import { formatWorkspaceRelativePath } from "../../lib/filePathDisplay.ts";
import type { PendingApproval, WorkLogEntry } from "../timeline/index.ts";

export function pendingApprovalTexts(requestKind: string): { readonly summary: string; readonly detailLabel: string } {
  if (requestKind === "command") return { summary: "Command approval requested", detailLabel: "Command" };
  if (requestKind === "file-read") return { summary: "File-read approval requested", detailLabel: "File to read" };
  return { summary: "File-change approval requested", detailLabel: "File change" };
}

export interface PendingChangeDetail {
  readonly kind: "change";
  /** A work-log entry of the change, for the tool output body. */
  readonly entry: WorkLogEntry;
}

/**
 * What the approval panel shows of a request: for a file change whose tool input is at hand (an edit's old and new
 * text, a write's content) the change itself; for a file read the file, relative to the workspace; otherwise the
 * request's detail as the agent summarised it. Null when there is nothing to show.
 */
export function pendingApprovalDetail(
  approval: PendingApproval,
  workspaceRoot: string | null,
): PendingChangeDetail | { readonly kind: "text"; readonly text: string } | null {
  const input = approval.toolInput;
  const path = input ? [input["file_path"], input["notebook_path"], input["path"]].find((value): value is string => typeof value === "string" && value.trim() !== "") : undefined;
  const edits = input !== undefined && (typeof input["new_string"] === "string" || typeof input["content"] === "string" || Array.isArray(input["edits"]));
  if (approval.requestKind === "file-change" && input !== undefined && path !== undefined && edits) {
    return { kind: "change", entry: { id: approval.requestId, createdAt: approval.createdAt, label: "", tone: "tool", requestKind: "file-change", toolInput: input } };
  }
  if (approval.requestKind === "file-read" && path !== undefined) return { kind: "text", text: formatWorkspaceRelativePath(path, workspaceRoot) };
  return approval.detail ? { kind: "text", text: approval.detail } : null;
}

/**
 * The prompt box's placeholder while the approval waits: the tool and its file for a file change or read whose input
 * is at hand ("Edit src/greet.py"), the agent's summary of the request otherwise.
 */
export function pendingApprovalPlaceholder(approval: PendingApproval | null | undefined, workspaceRoot: string | null): string | undefined {
  if (!approval) return undefined;
  const shown = pendingApprovalDetail(approval, workspaceRoot);
  if (shown?.kind === "change" || (shown?.kind === "text" && approval.requestKind === "file-read" && approval.toolInput !== undefined)) {
    const input = approval.toolInput!;
    const path = [input["file_path"], input["notebook_path"], input["path"]].find((value): value is string => typeof value === "string" && value.trim() !== "")!;
    const file = formatWorkspaceRelativePath(path, workspaceRoot);
    return approval.toolName ? `${approval.toolName} ${file}` : file;
  }
  return approval.detail;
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
