import { describe, expect, it } from "vitest";
import {
  diffPanelGitStatusResolutionKey,
  resolveInitialDiffPanelGitScope,
  resolveIsGitRepo,
  resolveRightPanelAvailability,
  resolveRightPanelLayout,
  rightPanelSurfaceTitle,
  rightPanelTabContextMenu,
  toggleMaximizedThreadKey,
} from "./rightPanelChrome.logic.ts";
import type { RightPanelSurface } from "./rightPanelSurfaces.logic.ts";

const diff: RightPanelSurface = { kind: "diff", id: "diff" };
const file: RightPanelSurface = { kind: "file", id: "file:src/app/main.ts", relativePath: "src/app/main.ts", revealLine: null, revealRequestId: 1 };
const mcp: RightPanelSurface = { kind: "mcp", id: "mcp" };

describe("right panel layout", () => {
  it.each([
    ["inline, open, this thread maximised", { open: true, useSheet: false, maximizedThreadKey: "e:t", routeThreadKey: "e:t" }, { canMaximize: true, maximized: true, inlineOwnsTitleBar: true }],
    ["another thread maximised", { open: true, useSheet: false, maximizedThreadKey: "e:u", routeThreadKey: "e:t" }, { canMaximize: true, maximized: false, inlineOwnsTitleBar: true }],
    ["a sheet is never maximised", { open: true, useSheet: true, maximizedThreadKey: "e:t", routeThreadKey: "e:t" }, { canMaximize: false, maximized: false, inlineOwnsTitleBar: false }],
    ["closed", { open: false, useSheet: false, maximizedThreadKey: "e:t", routeThreadKey: "e:t" }, { canMaximize: false, maximized: false, inlineOwnsTitleBar: false }],
  ] as const)("%s", (_name, input, expected) => {
    expect(resolveRightPanelLayout(input)).toEqual(expected);
  });

  it("toggles the maximised thread between the routed one and none", () => {
    expect(toggleMaximizedThreadKey(null, "e:t")).toBe("e:t");
    expect(toggleMaximizedThreadKey("e:t", "e:t")).toBeNull();
    expect(toggleMaximizedThreadKey("e:u", "e:t")).toBe("e:t");
  });
});

describe("git status decisions", () => {
  it.each([
    [null, "branch", "pending", true],
    [{ isRepo: true, hasWorkingTreeChanges: true }, "unstaged", "resolved", true],
    [{ isRepo: true, hasWorkingTreeChanges: false }, "branch", "resolved", true],
    [{ isRepo: false, hasWorkingTreeChanges: false }, "branch", "resolved", false],
  ] as const)("status %j: scope %s, key %s, repository %s", (status, scope, key, repo) => {
    expect(resolveInitialDiffPanelGitScope(status)).toBe(scope);
    expect(diffPanelGitStatusResolutionKey(status)).toBe(key);
    expect(resolveIsGitRepo(status)).toBe(repo);
  });

  it("offers the diff only to a server thread in a repository, files only with a project", () => {
    const base = { previewsSupported: false, isServerThread: true, isGitRepo: true, projectActive: true };
    expect(resolveRightPanelAvailability(base)).toMatchObject({ browser: false, diff: true, files: true, terminal: true });
    expect(resolveRightPanelAvailability({ ...base, isGitRepo: false }).diff).toBe(false);
    expect(resolveRightPanelAvailability({ ...base, isServerThread: false }).diff).toBe(false);
    expect(resolveRightPanelAvailability({ ...base, projectActive: false }).files).toBe(false);
  });
});

describe("tab titles", () => {
  it.each([
    ["a singleton", diff, {}, "Diff"],
    ["a file: its name", file, {}, "main.ts"],
    ["a terminal with a known label", { kind: "terminal", id: "terminal:t1", resourceId: "t1", terminalIds: ["t1"], activeTerminalId: "t1" }, { terminalLabelsById: { t1: "server" } }, "server"],
    ["a numbered terminal", { kind: "terminal", id: "terminal:terminal-2", resourceId: "terminal-2", terminalIds: ["terminal-2"], activeTerminalId: "terminal-2" }, {}, "Terminal 2"],
    ["a preview with a blank title: the host", { kind: "preview", id: "browser:p", resourceId: "p" }, { previewSessions: { p: { title: "  ", url: "http://localhost:5173/x" } } }, "localhost:5173"],
    ["an idle preview", { kind: "preview", id: "browser:p", resourceId: "p" }, { previewSessions: { p: { title: "App", url: "http://a.test", idle: true } } }, "Browser"],
    ["the placeholder", { kind: "preview", id: "browser:new", resourceId: null }, {}, "Browser"],
  ] as const)("%s", (_name, surface, context, title) => {
    expect(rightPanelSurfaceTitle(surface as RightPanelSurface, context)).toBe(title);
  });
});

describe("tab context menu", () => {
  const labels = (items: ReturnType<typeof rightPanelTabContextMenu>) => items.map((item) => `${item.label}${item.disabled ? " (disabled)" : ""}`);

  it("puts Copy path first on a file tab and disables Close to the right on the last tab", () => {
    expect(labels(rightPanelTabContextMenu([diff, file], "file:src/app/main.ts"))).toEqual(["Copy path", "Close", "Close others", "Close to the right (disabled)", "Close all"]);
  });

  it("disables Close others on a lone tab", () => {
    expect(labels(rightPanelTabContextMenu([mcp], "mcp"))).toEqual(["Close", "Close others (disabled)", "Close to the right (disabled)", "Close all"]);
  });

  it("offers nothing for a tab that is gone", () => {
    expect(rightPanelTabContextMenu([diff], "mcp")).toEqual([]);
  });
});
