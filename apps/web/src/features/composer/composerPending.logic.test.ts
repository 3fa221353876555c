import { describe, expect, it } from "vitest";
import type { PendingApproval } from "../timeline/index.ts";
import { mcpToolLabel } from "../../lib/toolNames.ts";
import { describePendingApproval } from "./composerPending.logic.ts";

const approval = (patch: Partial<PendingApproval>): PendingApproval =>
  ({ requestId: "req-1", requestKind: "file-change", createdAt: "2026-01-01T00:00:00.000Z", ...patch }) as PendingApproval;

const NAVIGATE = "mcp__kavricode-code__preview_navigate";
const PAGE = "http://127.0.0.1:4100/page.html";

describe("what the approval panel shows", () => {
  it("an edit or a write as the change itself, not the JSON of its input", () => {
    const edit = { file_path: "/w/src/greet.py", old_string: "hello", new_string: "hi" };
    const shown = describePendingApproval(approval({ detail: `Edit: ${JSON.stringify(edit)}`, toolName: "Edit", toolInput: edit }), "/w");
    expect(shown).toMatchObject({ summary: "File-change approval requested", detailLabel: "File change", detail: { kind: "change", entry: { requestKind: "file-change", toolInput: edit } } });
    const write = { file_path: "/w/new.py", content: "print(1)\n" };
    expect(describePendingApproval(approval({ toolName: "Write", toolInput: write }), "/w").detail?.kind).toBe("change");
  });

  it("a read as its file; a command and anything without its input as the agent's summary", () => {
    expect(describePendingApproval(approval({ requestKind: "file-read", detail: "Read: {…}", toolInput: { file_path: "/w/a.txt" } }), "/w")).toMatchObject({
      summary: "File-read approval requested",
      detailLabel: "File to read",
      detail: { kind: "text", text: "w/a.txt" },
    });
    expect(describePendingApproval(approval({ requestKind: "command", detail: "Bash: ls", toolInput: { command: "ls" } }), "/w").detail).toEqual({ kind: "text", text: "Bash: ls" });
    // A change whose input is not at hand (another agent, an older log) falls back to the summary.
    expect(describePendingApproval(approval({ detail: "apply_patch" }), "/w").detail).toEqual({ kind: "text", text: "apply_patch" });
    expect(describePendingApproval(approval({}), "/w").detail).toBeNull();
  });

  it("an MCP tool names itself and shows its input, whatever kind its name suggests", () => {
    // "preview" holds "view", so the provider files the call under reads
    const navigate = approval({ requestKind: "file-read", requestType: "file_read_approval", toolName: NAVIGATE, detail: `${NAVIGATE}: {"url":"${PAGE}"}`, toolInput: { url: PAGE } });
    expect(describePendingApproval(navigate, "/w")).toEqual({
      summary: "kavricode-code preview_navigate approval requested",
      detailLabel: "Input",
      detail: { kind: "text", text: `url: ${PAGE}` },
      placeholder: `kavricode-code preview_navigate ${PAGE}`,
    });
    // a tool the provider calls a dynamic one names itself too
    expect(describePendingApproval(approval({ requestKind: "command", requestType: "dynamic_tool_call", toolName: "WebFetch", toolInput: { url: PAGE, prompt: "Sum it up" } }), null)).toMatchObject({
      summary: "WebFetch approval requested",
      detail: { kind: "text", text: `url: ${PAGE}\nprompt: Sum it up` },
      placeholder: `WebFetch ${PAGE}`,
    });
  });

  // Every approval renders: inputs of any shape, odd members, missing fields.
  it.each<[string, Partial<PendingApproval>, Partial<ReturnType<typeof describePendingApproval>>]>([
    ["a read whose input has a URL and no path", { requestKind: "file-read", toolName: "Read", detail: "Read: {…}", toolInput: { url: PAGE } }, { detail: { kind: "text", text: "Read: {…}" }, placeholder: "Read: {…}" }],
    ["a change whose path is a number", { toolName: "Edit", toolInput: { file_path: 7, new_string: "x" }, detail: "Edit" }, { detail: { kind: "text", text: "Edit" } }],
    ["a change with edits that are not objects", { toolName: "MultiEdit", toolInput: { file_path: "/w/a", edits: [1, null, "x"] } }, { detail: { kind: "change" } as never }],
    ["an MCP call without input or detail", { toolName: NAVIGATE, requestKind: "file-read" }, { summary: "kavricode-code preview_navigate approval requested", detail: null, placeholder: "kavricode-code preview_navigate" }],
    ["an MCP call whose input is only in its detail", { toolName: NAVIGATE, requestKind: "file-read", detail: `${NAVIGATE}: {"url":"${PAGE}"}` }, { detail: { kind: "text", text: `url: ${PAGE}` } }],
    ["an MCP call whose detail was cut short", { toolName: NAVIGATE, requestKind: "file-read", detail: `${NAVIGATE}: {"url":"http://127.0...` }, { detail: { kind: "text", text: `${NAVIGATE}: {"url":"http://127.0...` } }],
    [
      "an MCP call with nested, null, numeric and blank members",
      { toolName: "mcp__x__act", requestKind: "command", toolInput: { target: { kind: "environment-port", port: 4100 }, tabId: null, timeoutMs: 2500, url: " " } },
      { detail: { kind: "text", text: 'target: {"kind":"environment-port","port":4100}\ntabId: null\ntimeoutMs: 2500\nurl:  ' }, placeholder: "x act" },
    ],
    ["an MCP call whose input is an array", { toolName: "mcp__x__act", requestKind: "command", toolInput: [1, 2] as never, detail: "mcp__x__act: [1,2]" }, { detail: { kind: "text", text: "mcp__x__act: [1,2]" } }],
    ["a tool name that is not text", { toolName: 42 as never, requestKind: "command", detail: "42: {}" }, { summary: "Command approval requested", detail: { kind: "text", text: "42: {}" } }],
    ["a kind nobody knows", { requestKind: "tool" as never, detail: "thing" }, { summary: "File-change approval requested", detail: { kind: "text", text: "thing" } }],
  ])("%s", (_name, patch, expected) => {
    expect(describePendingApproval(approval(patch), "/w")).toMatchObject(expected);
  });
});

describe("the prompt box while an approval waits", () => {
  it("reads the tool and its file rather than the JSON of the input", () => {
    const edit = { file_path: "/w/src/greet.py", old_string: "hello", new_string: "hi" };
    expect(describePendingApproval(approval({ detail: `Edit: ${JSON.stringify(edit)}`, toolName: "Edit", toolInput: edit }), "/w").placeholder).toBe("Edit w/src/greet.py");
    expect(describePendingApproval(approval({ requestKind: "command", detail: "Bash: ls" }), "/w").placeholder).toBe("Bash: ls");
  });
});

it.each([
  ["mcp__github__create_issue", "github create_issue"],
  ["mcp__srv__a__b", "srv a__b"],
  ["mcp__srv", null],
  ["mcp__srv__", null],
  ["mcp____tool", null],
  ["Read", null],
])("the MCP tool %s reads %s", (name, label) => expect(mcpToolLabel(name)).toBe(label));
