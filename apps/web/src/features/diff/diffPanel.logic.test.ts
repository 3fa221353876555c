// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import {
  checkpointDiffRequest,
  clickedDiffTitlePath,
  diffPreviewRetryCwd,
  openDiffFilePrimaryAction,
  diffBody,
  diffPanelFiles,
  diffPanelGate,
  diffScopeLabel,
  NO_NET_CHANGES_TEXT,
  NO_PATCH_TEXT,
  NO_TURNS_TEXT,
  NOT_A_REPOSITORY_TEXT,
  NO_THREAD_TEXT,
  orderTurnDiffSummaries,
  toggleAllDiffFiles,
} from "./diffPanel.logic.ts";

describe("turn diffs", () => {
  it("turn count 1 asks for the whole thread up to it; count 4 for the step from 3", () => {
    expect(checkpointDiffRequest("t", 1, true)).toEqual({ method: "getFullThreadDiff", input: { threadId: "t", toTurnCount: 1, ignoreWhitespace: true } });
    expect(checkpointDiffRequest("t", 4, false)).toEqual({ method: "getTurnDiff", input: { threadId: "t", fromTurnCount: 3, toTurnCount: 4, ignoreWhitespace: false } });
  });

  it("orders newest first, equal counts by completion time", () => {
    const ordered = orderTurnDiffSummaries([
      { turnId: "a", checkpointTurnCount: 1, completedAt: "2026-01-01T00:00:01Z" },
      { turnId: "b", checkpointTurnCount: 2, completedAt: "2026-01-01T00:00:02Z" },
      { turnId: "c", checkpointTurnCount: 2, completedAt: "2026-01-01T00:00:03Z" },
      { turnId: "d", checkpointTurnCount: null, completedAt: "2026-01-01T00:00:04Z" },
    ]);
    expect(ordered.map((summary) => summary.turnId)).toEqual(["c", "b", "a", "d"]);
  });

  it.each([
    [{ kind: "unstaged" } as const, 3, false, "Working tree"],
    [{ kind: "branch", baseRef: "main" } as const, null, false, "Branch changes"],
    [{ kind: "turn", turnId: "x", filePath: null, revealRequestId: 1 } as const, 3, true, "Latest turn"],
    [{ kind: "turn", turnId: "x", filePath: null, revealRequestId: 1 } as const, 2, false, "Turn 2"],
    [{ kind: "turn", turnId: "x", filePath: null, revealRequestId: 1 } as const, null, false, "Turn ?"],
  ])("scope %j (count %s, latest %s) reads %s", (selection, count, latest, label) => {
    expect(diffScopeLabel(selection, count, latest)).toBe(label);
  });
});

describe("what the panel shows", () => {
  it.each([
    [{ hasThread: false, isGitRepo: false, turnSelected: true, turnCount: 0 }, NO_THREAD_TEXT],
    [{ hasThread: true, isGitRepo: false, turnSelected: true, turnCount: 0 }, NOT_A_REPOSITORY_TEXT],
    [{ hasThread: true, isGitRepo: true, turnSelected: true, turnCount: 0 }, NO_TURNS_TEXT],
    [{ hasThread: true, isGitRepo: true, turnSelected: false, turnCount: 0 }, null],
  ])("gate %j", (input, expected) => {
    expect(diffPanelGate(input)).toBe(expected);
  });

  const raw = { kind: "raw", text: "foo", reason: "r" } as const;
  it.each([
    ["an error with nothing shown", { patch: undefined, loading: false, error: "boom", renderable: null }, { kind: "error", message: "boom" }],
    ["loading", { patch: undefined, loading: true, error: null, renderable: null }, { kind: "loading" }],
    ["only whitespace", { patch: " \n", loading: false, error: null, renderable: null }, { kind: "message", text: NO_NET_CHANGES_TEXT }],
    ["no source", { patch: null, loading: false, error: null, renderable: null }, { kind: "message", text: NO_PATCH_TEXT }],
    ["a patch", { patch: "foo", loading: false, error: null, renderable: raw }, { kind: "patch", patch: raw }],
  ] as const)("%s", (_name, input, expected) => {
    expect(diffBody(input)).toEqual(expected);
  });
});

describe("files", () => {
  it("lists files by display path in natural order", () => {
    const files = diffPanelFiles([{ name: "b/src/file10.ts" }, { name: "src/file9.ts" }, { name: "", prevName: "a/README.md" }]);
    expect(files.map((file) => file.name || file.prevName)).toEqual(["a/README.md", "src/file9.ts", "b/src/file10.ts"]);
  });

  it("collapse all with two of three collapsed collapses the third; again expands all", () => {
    const keys = ["a", "b", "c"];
    const once = toggleAllDiffFiles(keys, new Set(["a", "b"]));
    expect([...once].sort()).toEqual(keys);
    expect(toggleAllDiffFiles(keys, once).size).toBe(0);
  });
});

describe("file titles", () => {
  const title = (text: string) => {
    const element = document.createElement("span");
    element.setAttribute("data-title", "");
    element.textContent = text;
    return element;
  };

  it("reads the trimmed title a click passed through, and nothing elsewhere", () => {
    const inner = document.createElement("b");
    expect(clickedDiffTitlePath([inner, title("  src/a.ts \n"), document.body])).toBe("src/a.ts");
    expect(clickedDiffTitlePath([inner, document.body, window])).toBeNull();
    expect(clickedDiffTitlePath([title("   ")])).toBeNull();
  });

  it("opens the file beside a thread, else in the editor at the diff's directory", async () => {
    const openFileSurface = vi.fn();
    const openInEditor = vi.fn(async () => undefined);
    openDiffFilePrimaryAction({ threadRef: { threadId: "t" }, filePath: "src/a.ts", activeCwd: "/repo", openFileSurface, openInEditor });
    expect(openFileSurface).toHaveBeenCalledWith("src/a.ts");
    expect(openInEditor).not.toHaveBeenCalled();

    openDiffFilePrimaryAction({ threadRef: null, filePath: "src/a.ts", activeCwd: "/repo/", openFileSurface, openInEditor });
    expect(openInEditor).toHaveBeenCalledWith("/repo/src/a.ts");
    expect(openFileSurface).toHaveBeenCalledTimes(1);
  });

  it("logs an editor that fails to open, without throwing", async () => {
    const logFailure = vi.fn();
    const failure = new Error("no editor");
    openDiffFilePrimaryAction({ threadRef: null, filePath: "a.ts", activeCwd: "/repo", openFileSurface: vi.fn(), openInEditor: () => Promise.reject(failure), logFailure });
    await Promise.resolve();
    await Promise.resolve();
    expect(logFailure).toHaveBeenCalledWith("open-diff-file", failure);
  });
});

describe("diffPreviewRetryCwd", () => {
  it.each([
    { error: "Path /w is outside the configured workspace root.", serverCwd: "/srv", expected: "/srv" },
    { error: "Path /w is outside the configured workspace root.", serverCwd: "/w", expected: null },
    { error: "Path /w is outside the configured workspace root.", serverCwd: null, expected: null },
    { error: "git failed", serverCwd: "/srv", expected: null },
    { error: null, serverCwd: "/srv", expected: null },
  ])("$error at server cwd $serverCwd -> $expected", ({ error, serverCwd, expected }) => {
    expect(diffPreviewRetryCwd({ error, activeCwd: "/w", serverCwd })).toBe(expected);
  });
});
