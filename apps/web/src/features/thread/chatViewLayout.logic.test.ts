import { describe, expect, it, vi } from "vitest";
import {
  decideChatKey,
  isDraftHeroState,
  reconcileMountedTerminalThreadIds,
  resolvePanelLayoutControlsPlacement,
  runChatShortcutAction,
  shouldShowRightPanelMaximizeControl,
  type TypeToFocusKey,
} from "./chatViewLayout.logic.ts";

describe("draft hero", () => {
  it.each([
    [{ isLocalDraftThread: true, timelineEntryCount: 0, isWorking: false, dockRequested: false }, true],
    [{ isLocalDraftThread: true, timelineEntryCount: 0, isWorking: false, dockRequested: true }, false],
    [{ isLocalDraftThread: true, timelineEntryCount: 1, isWorking: false, dockRequested: false }, false],
    [{ isLocalDraftThread: true, timelineEntryCount: 0, isWorking: true, dockRequested: false }, false],
    [{ isLocalDraftThread: false, timelineEntryCount: 0, isWorking: false, dockRequested: false }, false],
  ])("%o -> %s", (input, expected) => expect(isDraftHeroState(input)).toBe(expected));
});

describe("panel layout controls", () => {
  it.each([
    [false, false, "header", false],
    [true, false, "root", true],
    [true, true, "sheet", false],
  ] as const)("open %s, sheet %s", (rightPanelOpen, useSheet, placement, maximize) => {
    expect(resolvePanelLayoutControlsPlacement({ rightPanelOpen, useSheet })).toBe(placement);
    expect(shouldShowRightPanelMaximizeControl({ rightPanelOpen, useSheet })).toBe(maximize);
  });
});

describe("mounted terminal drawers", () => {
  const hidden = Array.from({ length: 11 }, (_, index) => `t${index}`);
  it("keeps the ten most recent hidden open drawers and always the active open one", () => {
    const mounted = reconcileMountedTerminalThreadIds({
      currentThreadIds: hidden,
      openThreadIds: [...hidden, "active"],
      activeThreadId: "active",
      activeThreadTerminalOpen: true,
    });
    expect(mounted).toEqual([...hidden.slice(1), "active"]);
  });

  it("unmounts a hidden drawer that closed", () => {
    expect(
      reconcileMountedTerminalThreadIds({ currentThreadIds: ["a", "b"], openThreadIds: ["b"], activeThreadId: "c", activeThreadTerminalOpen: false }),
    ).toEqual(["b"]);
  });
});

describe("key routing", () => {
  const key = (overrides: Partial<TypeToFocusKey> = {}): TypeToFocusKey => ({
    key: "h",
    defaultPrevented: false,
    isComposing: false,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    targetInteractive: false,
    overlayOpen: false,
    ...overrides,
  });
  const decide = (overrides: Partial<Parameters<typeof decideChatKey>[0]> = {}) =>
    decideChatKey({ hasActiveThread: true, paletteOpen: false, modelPickerOpen: false, key: key(), command: null, projectScripts: null, ...overrides });

  it.each([
    ["a letter on the page body", {}, "type-to-focus"],
    ["palette open", { paletteOpen: true }, "ignore"],
    ["no thread", { hasActiveThread: false }, "ignore"],
    ["Control held", { key: key({ ctrlKey: true }) }, "ignore"],
    ["in an input", { key: key({ targetInteractive: true }) }, "ignore"],
    ["a menu open", { key: key({ overlayOpen: true }) }, "ignore"],
    ["a named key", { key: key({ key: "Enter" }) }, "ignore"],
    ["model picker shortcut", { key: key({ ctrlKey: true }), command: "modelPicker.toggle" }, "shortcut"],
    ["script the project lacks", { key: key({ ctrlKey: true }), command: "script.deploy.run", projectScripts: [{ id: "test" }] }, "ignore"],
    ["script the project has", { key: key({ ctrlKey: true }), command: "script.test.run", projectScripts: [{ id: "test" }] }, "shortcut"],
    ["the terminal toggle", { key: key({ ctrlKey: true }), command: "terminal.toggle" }, "shortcut"],
  ] as const)("%s", (_name, overrides, kind) => {
    expect(decide(overrides).kind).toBe(kind);
  });

  it.each([
    ["rightPanel.toggle", "toggleRightPanel"],
    ["diff.toggle", "onToggleDiff"],
  ] as const)("%s runs %s", (command, handler) => {
    const handlers = {
      toggleTerminalVisibility: vi.fn(),
      toggleRightPanel: vi.fn(),
      onToggleDiff: vi.fn(),
      toggleModelPicker: vi.fn(),
      runProjectScript: vi.fn(),
    };
    const decision = decide({ key: key({ ctrlKey: true, key: "d" }), command });
    if (decision.kind !== "shortcut") throw new Error("expected a shortcut");
    runChatShortcutAction(decision.action, handlers);
    expect(handlers[handler]).toHaveBeenCalledOnce();
    expect(Object.values(handlers).filter((fn) => fn.mock.calls.length > 0)).toHaveLength(1);
  });

  it.each([
    { name: "split with the drawer closed opens it", input: { command: "terminal.split" }, action: { kind: "split-drawer-terminal", direction: "horizontal", openDrawer: true } },
    {
      name: "vertical split in the open drawer",
      input: { command: "terminal.splitVertical", terminalOpen: true, terminalFocusOwner: "drawer" },
      action: { kind: "split-drawer-terminal", direction: "vertical", openDrawer: false },
    },
    { name: "split with the panel's terminal focused", input: { command: "terminal.split", terminalFocusOwner: "right-panel" }, action: { kind: "split-panel-terminal", direction: "horizontal" } },
    { name: "close with the drawer closed is swallowed", input: { command: "terminal.close" }, action: { kind: "consume" } },
    { name: "close in the open drawer", input: { command: "terminal.close", terminalOpen: true, activeTerminalId: "term-2" }, action: { kind: "close-drawer-terminal", terminalId: "term-2" } },
    {
      name: "close in the panel's terminal",
      input: { command: "terminal.close", terminalOpen: true, terminalFocusOwner: "right-panel", rightPanelActiveSurface: { kind: "terminal", activeTerminalId: "term-5" } },
      action: { kind: "close-panel-terminal", terminalId: "term-5" },
    },
    { name: "new terminal with the panel's terminal focused", input: { command: "terminal.new", terminalFocusOwner: "right-panel", terminalOpen: true }, action: { kind: "new-panel-terminal" } },
    { name: "new terminal opens the drawer", input: { command: "terminal.new" }, action: { kind: "new-drawer-terminal", openDrawer: true } },
  ] as const)("routes $name", ({ input, action }) => {
    expect(decide({ key: key({ ctrlKey: true }), ...input })).toEqual({ kind: "shortcut", action });
  });

  it("swallows a held-down close shortcut", () => {
    expect(decide({ key: key({ ctrlKey: true }), command: "terminal.close", terminalOpen: true, activeTerminalId: "term-1", repeat: true })).toEqual({
      kind: "shortcut",
      action: { kind: "consume" },
    });
  });

  it("runs a resolved script", () => {
    const runProjectScript = vi.fn();
    const decision = decide({ key: key({ ctrlKey: true }), command: "script.test.run", projectScripts: [{ id: "test" }] });
    if (decision.kind !== "shortcut") throw new Error("expected a shortcut");
    runChatShortcutAction(decision.action, {
      toggleTerminalVisibility: vi.fn(),
      toggleRightPanel: vi.fn(),
      onToggleDiff: vi.fn(),
      toggleModelPicker: vi.fn(),
      runProjectScript,
    });
    expect(runProjectScript).toHaveBeenCalledWith({ id: "test" });
  });
});
