import { cleanup, fireEvent, render, screen, within } from "@solidjs/testing-library";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { BranchToolbarEnvModeSelector, BranchToolbarRunContextMenu } from "./BranchToolbar.tsx";

afterEach(cleanup);
// jsdom lays nothing out; the select's list measures itself and scrolls its highlighted item into view
beforeAll(() => {
  Element.prototype.scrollIntoView ??= () => undefined;
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

const openWithKeyboard = (trigger: HTMLElement) => fireEvent.keyDown(trigger, { key: "ArrowDown" });

describe("workspace selector", () => {
  it("offers the previous thread's worktree by its branch; choosing it reuses that worktree instead of switching mode", async () => {
    const onEnvModeChange = vi.fn();
    const onUsePreviousWorktree = vi.fn();
    render(() => (
      <BranchToolbarEnvModeSelector
        envLocked={false}
        effectiveEnvMode="local"
        activeWorktreePath={null}
        onEnvModeChange={onEnvModeChange}
        previousWorktreeLabel="Previous worktree (feature)"
        onUsePreviousWorktree={onUsePreviousWorktree}
        compact={false}
      />
    ));
    openWithKeyboard(screen.getByRole("combobox", { name: "Workspace" }));
    const listbox = await screen.findByRole("listbox");
    expect(within(listbox).getAllByRole("option").map((option) => option.textContent?.trim())).toEqual([
      "Current checkout",
      "New worktree",
      "Previous worktree (feature)",
    ]);
    fireEvent.click(within(listbox).getByRole("option", { name: "Previous worktree (feature)" }));
    expect(onUsePreviousWorktree).toHaveBeenCalledTimes(1);
    expect(onEnvModeChange).not.toHaveBeenCalled();
  });
});

describe("phone run-context menu", () => {
  const environments = [
    { environmentId: "local", projectId: "p-local", label: "This device", isPrimary: true },
    { environmentId: "remote", projectId: "p-remote", label: "Build box", isPrimary: false },
  ];
  const base = {
    environmentId: "local",
    availableEnvironments: environments,
    showEnvironment: true,
    envLocked: false,
    workspaceLocked: false,
    effectiveEnvMode: "local" as const,
    activeWorktreePath: null,
    compact: false,
  };

  it("one menu holds both choices: another environment moves the draft, a workspace item sets the mode", async () => {
    const onEnvironmentChange = vi.fn();
    const onEnvModeChange = vi.fn();
    render(() => <BranchToolbarRunContextMenu {...base} onEnvironmentChange={onEnvironmentChange} onEnvModeChange={onEnvModeChange} />);
    const trigger = screen.getByRole("button", { name: "Run context" });
    expect(trigger.textContent).toContain("This device");
    openWithKeyboard(trigger);
    const menu = await screen.findByRole("menu");
    expect(within(menu).getAllByRole("menuitemradio").map((item) => [item.textContent?.trim(), item.getAttribute("aria-checked")])).toEqual([
      ["This device", "true"],
      ["Build box", "false"],
      ["Current checkout", "true"],
      ["New worktree", "false"],
    ]);
    fireEvent.click(within(menu).getByRole("menuitemradio", { name: "Build box" }));
    expect(onEnvironmentChange).toHaveBeenCalledWith("remote");
    openWithKeyboard(trigger);
    fireEvent.click(within(await screen.findByRole("menu")).getByRole("menuitemradio", { name: "New worktree" }));
    expect(onEnvModeChange).toHaveBeenCalledWith("worktree");
  });

  it("without a live environment picker the menu holds the workspace only, and the trigger reads the workspace", async () => {
    render(() => <BranchToolbarRunContextMenu {...base} showEnvironment={false} effectiveEnvMode="worktree" onEnvModeChange={vi.fn()} />);
    const trigger = screen.getByRole("button", { name: "Run context" });
    expect(trigger.textContent).toContain("New worktree");
    openWithKeyboard(trigger);
    const menu = await screen.findByRole("menu");
    expect(within(menu).queryByText("Run on")).toBeNull();
    expect(within(menu).getAllByRole("menuitemradio").map((item) => item.textContent?.trim())).toEqual(["Current checkout", "New worktree"]);
  });

  it("a locked workspace is a static label, not a menu", () => {
    render(() => (
      <BranchToolbarRunContextMenu {...base} showEnvironment={false} workspaceLocked activeWorktreePath="/w/feature" onEnvModeChange={vi.fn()} />
    ));
    expect(screen.queryByRole("button", { name: "Run context" })).toBeNull();
    expect(screen.getByTestId("branch-toolbar-run-context").textContent).toContain("Worktree");
  });
});
