import { DEFAULT_RESOLVED_KEYBINDINGS } from "@kavri/shared/keybindings";
import { describe, expect, it } from "vitest";
import {
  buildTerminalAttachInput,
  normalizeTerminalSelectionText,
  resolveTerminalSelectionActionPosition,
  sameTerminalAttachView,
  shouldHandleTerminalExit,
  terminalSelectionActionDelayForClickCount,
  terminalSelectionLineRange,
  terminalSurfaceIdentity,
  terminalViewportKeyDecision,
  type TerminalAttachView,
  type TerminalExitSync,
  type TerminalLifecycleStatus,
} from "./terminalViewport.logic.ts";

describe("attach states the view tells apart", () => {
  const running = (error: string | null = null, output = "a"): TerminalAttachView =>
    ({ _tag: "Success", value: { status: "running", error, output } }) as TerminalAttachView;
  const cause = new Error("lost");
  it.each([
    ["more output, same status: the same to the view", running(null, "a"), running(null, "ab"), true],
    ["a new status", running(), { _tag: "Success", value: { status: "exited", error: null } }, false],
    ["a new error", running(), running("failed"), false],
    ["the first state after none", { _tag: "Initial" }, running(), false],
    ["still none", { _tag: "Initial" }, { _tag: "Initial" }, true],
    ["the same failure", { _tag: "Failure", cause }, { _tag: "Failure", cause }, true],
    ["another failure", { _tag: "Failure", cause }, { _tag: "Failure", cause: new Error("lost") }, false],
    ["a failure after output", running(), { _tag: "Failure", cause }, false],
  ] as const)("%s", (_, left, right, same) => {
    expect(sameTerminalAttachView(left as TerminalAttachView, right as TerminalAttachView)).toBe(same);
  });
});

describe("terminal exit synchronisation", () => {
  const run = (start: TerminalLifecycleStatus, statuses: ReadonlyArray<TerminalLifecycleStatus>) => {
    let sync: TerminalExitSync = { status: start, handled: false };
    const messages: Array<string | null> = [];
    for (const status of statuses) {
      const step = shouldHandleTerminalExit(sync, status);
      sync = step.next;
      messages.push(step.message);
    }
    return messages;
  };

  it.each([
    { name: "an exit seen at mount is handled once", start: "closed", statuses: ["exited", "exited", "closed"], messages: ["Process exited", null, null] },
    { name: "a terminal closed at mount is not", start: "closed", statuses: ["closed"], messages: [null] },
    { name: "a restart re-arms the exit", start: "closed", statuses: ["running", "exited", "running", "exited"], messages: [null, "Process exited", null, "Process exited"] },
    { name: "a close while running", start: "closed", statuses: ["running", "closed"], messages: [null, "Terminal closed"] },
  ] as const)("$name", ({ start, statuses, messages }) => {
    expect(run(start, statuses)).toEqual(messages);
  });
});

describe("terminal surface identity and attach input", () => {
  const base = { cwd: "/p", environmentId: "e", terminalId: "term-1", threadId: "t", worktreePath: null, runtimeEnv: { B: "2", A: "1" } };
  it("ignores the order of environment entries and changes with the working directory or the environment", () => {
    expect(terminalSurfaceIdentity(base)).toBe(terminalSurfaceIdentity({ ...base, runtimeEnv: { A: "1", B: "2" } }));
    expect(terminalSurfaceIdentity(base)).not.toBe(terminalSurfaceIdentity({ ...base, cwd: "/q" }));
    expect(terminalSurfaceIdentity(base)).not.toBe(terminalSurfaceIdentity({ ...base, runtimeEnv: { A: "1" } }));
  });

  it("sends the worktree path only when defined (null included) and the environment only when given", () => {
    expect(buildTerminalAttachInput({ threadId: "t", terminalId: "term-1", cwd: "/p" })).toEqual({ threadId: "t", terminalId: "term-1", cwd: "/p" });
    expect(buildTerminalAttachInput({ threadId: "t", terminalId: "term-1", cwd: "/p", worktreePath: null, runtimeEnv: { A: "1" } })).toEqual({
      threadId: "t",
      terminalId: "term-1",
      cwd: "/p",
      worktreePath: null,
      env: { A: "1" },
    });
  });
});

describe("keys before the terminal", () => {
  const key = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    { name: "Ctrl+L", event: key("l", { ctrlKey: true }), platform: "Linux x86_64", decision: { kind: "send", data: "\f", failure: "Failed to clear terminal" } },
    { name: "Cmd+K on macOS", event: key("k", { metaKey: true }), platform: "MacIntel", decision: { kind: "send", data: "\f", failure: "Failed to clear terminal" } },
    { name: "Ctrl+Shift+L", event: key("L", { ctrlKey: true, shiftKey: true }), platform: "Linux x86_64", decision: { kind: "terminal" } },
    { name: "Ctrl+Left", event: key("ArrowLeft", { ctrlKey: true }), platform: "Linux x86_64", decision: { kind: "send", data: "\u001bb", failure: "Failed to move cursor" } },
    { name: "Alt+Right", event: key("ArrowRight", { altKey: true }), platform: "Linux x86_64", decision: { kind: "send", data: "\u001bf", failure: "Failed to move cursor" } },
    { name: "Shift+Ctrl+Left", event: key("ArrowLeft", { ctrlKey: true, shiftKey: true }), platform: "Linux x86_64", decision: { kind: "terminal" } },
    { name: "Cmd+Right on macOS", event: key("ArrowRight", { metaKey: true }), platform: "MacIntel", decision: { kind: "send", data: "\u0005", failure: "Failed to move cursor" } },
    { name: "Cmd+Backspace on macOS", event: key("Backspace", { metaKey: true }), platform: "MacIntel", decision: { kind: "send", data: "\u0015", failure: "Failed to delete terminal input" } },
    { name: "Ctrl+W (close)", event: key("w", { ctrlKey: true }), platform: "Linux x86_64", decision: { kind: "close" } },
    { name: "Ctrl+D (split)", event: key("d", { ctrlKey: true }), platform: "Linux x86_64", decision: { kind: "window" } },
    // mod is Cmd on macOS: there no binding claims Ctrl+D, which reaches the shell (its end of input).
    { name: "Ctrl+D on macOS", event: key("d", { ctrlKey: true }), platform: "MacIntel", decision: { kind: "terminal" } },
    { name: "Ctrl+J (toggle)", event: key("j", { ctrlKey: true }), platform: "Linux x86_64", decision: { kind: "window" } },
    { name: "Ctrl+K (not the palette here)", event: key("k", { ctrlKey: true }), platform: "Linux x86_64", decision: { kind: "terminal" } },
    { name: "Ctrl+C", event: key("c", { ctrlKey: true }), platform: "Linux x86_64", decision: { kind: "terminal" } },
  ])("$name", ({ event, platform, decision }) => {
    expect(terminalViewportKeyDecision(event, DEFAULT_RESOLVED_KEYBINDINGS, platform)).toEqual(decision);
  });

  it("hands Ctrl+D to the shell once the split is bound to another key", () => {
    const rebound = DEFAULT_RESOLVED_KEYBINDINGS.filter((rule) => rule.command !== "terminal.split");
    expect(terminalViewportKeyDecision(key("d", { ctrlKey: true }), rebound, "Linux x86_64")).toEqual({ kind: "terminal" });
  });
});

describe("selection action", () => {
  it("waits after a multi-click only, and numbers lines from 1", () => {
    expect([1, 2, 3].map(terminalSelectionActionDelayForClickCount)).toEqual([0, 260, 260]);
    expect(terminalSelectionLineRange(2, 3)).toEqual({ lineStart: 3, lineEnd: 4 });
    expect(terminalSelectionLineRange(5, 4)).toEqual({ lineStart: 6, lineEnd: 6 });
    expect(normalizeTerminalSelectionText("\r\n\nls -la\r\ntotal 0\r\n\n")).toBe("ls -la\ntotal 0");
  });

  const container = { left: 100, top: 500, right: 900, bottom: 780 };
  const viewport = { width: 1000, height: 800 };
  it.each([
    { name: "below the selection's end", selectionEnd: { right: 300, bottom: 600 }, pointer: null, at: { x: 300, y: 604 } },
    { name: "at the pointer, kept in the container", selectionEnd: null, pointer: { x: 50, y: 900 }, at: { x: 100, y: 780 } },
    { name: "near the container's top right", selectionEnd: null, pointer: null, at: { x: 760, y: 512 } },
    { name: "8 px inside the window", selectionEnd: { right: 998, bottom: 797 }, pointer: null, at: { x: 992, y: 792 } },
  ])("places the menu $name", ({ selectionEnd, pointer, at }) => {
    expect(resolveTerminalSelectionActionPosition({ selectionEnd, pointer, container, viewport })).toEqual(at);
  });
});
