import { describe, expect, it } from "vitest";
import {
  getTerminalLabel,
  nextTerminalId,
  projectScriptCwd,
  projectScriptRuntimeEnv,
  resolveChatListAnchoredEndSpace,
  resolveTerminalSessionLabel,
  truncate,
} from "./smallHelpers.ts";

describe("terminals", () => {
  it.each([
    ["term-3", "Terminal 3"],
    ["TERMINAL-12", "Terminal 12"],
    ["shell-1", "shell-1"],
    ["term-x1", "term-x1"],
  ])("labels %s as %s", (id, label) => {
    expect(getTerminalLabel(id)).toBe(label);
  });
  it("prefers a non-blank label from the server", () => {
    expect(resolveTerminalSessionLabel("term-1", { label: "  build  " } as never)).toBe("build");
    expect(resolveTerminalSessionLabel("term-1", { label: "  " } as never)).toBe("Terminal 1");
  });
  it.each([
    [[], "term-1"],
    [["term-1", "term-3"], "term-2"],
    [["term-1", " ", "Term-2"], "term-2"],
  ])("next id after %j is %s", (ids, expected) => {
    expect(nextTerminalId(ids)).toBe(expected);
  });
});

describe("project scripts", () => {
  it("run in the worktree when there is one, with both directories in the environment", () => {
    expect(projectScriptCwd({ cwd: "/p" }, "/w")).toBe("/w");
    expect(projectScriptCwd({ cwd: "/p" }, "")).toBe("/p");
    expect(projectScriptRuntimeEnv({ cwd: "/p" }, "/w", { KAVRICODE_PROJECT_ROOT: "/x", A: "1" })).toEqual({
      KAVRICODE_PROJECT_ROOT: "/x",
      KAVRICODE_WORKTREE_PATH: "/w",
      A: "1",
    });
    expect(projectScriptRuntimeEnv({ cwd: "/p" })).toEqual({ KAVRICODE_PROJECT_ROOT: "/p" });
  });
});

describe("small helpers", () => {
  it("anchors on the last item carrying the anchor id", () => {
    const items = [{ id: "a" }, { id: "b" }, { id: "a" }];
    expect(resolveChatListAnchoredEndSpace(items, "a", (item) => item.id)).toEqual({ anchorIndex: 2, anchorOffset: 16 });
    expect(resolveChatListAnchoredEndSpace(items, "c", (item) => item.id)).toBeUndefined();
    expect(resolveChatListAnchoredEndSpace(items, null, (item) => item.id)).toBeUndefined();
  });
  it("shortens long texts and trims short ones", () => {
    expect(truncate("x".repeat(60))).toBe(`${"x".repeat(50)}...`);
    expect(truncate(`  ${"y".repeat(50)}  `)).toBe("y".repeat(50));
  });
});
