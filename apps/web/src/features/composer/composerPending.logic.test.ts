import { describe, expect, it } from "vitest";
import type { PendingApproval } from "../timeline/index.ts";
import { pendingApprovalDetail } from "./composerPending.logic.ts";

const approval = (patch: Partial<PendingApproval>): PendingApproval =>
  ({ requestId: "req-1", requestKind: "file-change", createdAt: "2026-01-01T00:00:00.000Z", ...patch }) as PendingApproval;

describe("what the approval panel shows", () => {
  it("an edit or a write as the change itself, not the JSON of its input", () => {
    const edit = { file_path: "/w/src/greet.py", old_string: "hello", new_string: "hi" };
    const shown = pendingApprovalDetail(approval({ detail: `Edit: ${JSON.stringify(edit)}`, toolName: "Edit", toolInput: edit }), "/w");
    expect(shown).toMatchObject({ kind: "change", entry: { requestKind: "file-change", toolInput: edit } });
    const write = { file_path: "/w/new.py", content: "print(1)\n" };
    expect(pendingApprovalDetail(approval({ toolName: "Write", toolInput: write }), "/w")?.kind).toBe("change");
  });

  it("a read as its file; anything else as the agent's summary", () => {
    expect(pendingApprovalDetail(approval({ requestKind: "file-read", detail: "Read: {…}", toolInput: { file_path: "/w/a.txt" } }), "/w")).toEqual({ kind: "text", text: "w/a.txt" });
    expect(pendingApprovalDetail(approval({ requestKind: "command", detail: "Bash: ls", toolInput: { command: "ls" } }), "/w")).toEqual({ kind: "text", text: "Bash: ls" });
    // A change whose input is not at hand (another agent, an older log) falls back to the summary.
    expect(pendingApprovalDetail(approval({ detail: "apply_patch" }), "/w")).toEqual({ kind: "text", text: "apply_patch" });
    expect(pendingApprovalDetail(approval({}), "/w")).toBeNull();
  });
});

describe("the prompt box while an approval waits", () => {
  it("reads the tool and its file rather than the JSON of the input", async () => {
    const { pendingApprovalPlaceholder } = await import("./composerPending.logic.ts");
    const edit = { file_path: "/w/src/greet.py", old_string: "hello", new_string: "hi" };
    expect(pendingApprovalPlaceholder(approval({ detail: `Edit: ${JSON.stringify(edit)}`, toolName: "Edit", toolInput: edit }), "/w")).toBe("Edit w/src/greet.py");
    expect(pendingApprovalPlaceholder(approval({ requestKind: "command", detail: "Bash: ls" }), "/w")).toBe("Bash: ls");
    expect(pendingApprovalPlaceholder(null, "/w")).toBeUndefined();
  });
});
