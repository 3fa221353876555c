import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { LocalCheckoutBranchMismatch } from "../chatSend.logic.ts";
import type { CommandOutcome } from "./commandOutcome.ts";
import { createBranchMismatch, type BranchMismatchServices } from "./createBranchMismatch.ts";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const setup = (options: { switched?: CommandOutcome<{ refName: string | null }>; updated?: CommandOutcome<unknown> } = {}) => {
  const threadId = `t-${Math.random()}`;
  const [mismatch, setMismatch] = createSignal<LocalCheckoutBranchMismatch | null>({ threadBranch: "a", currentBranch: "b" });
  const [content, setContent] = createSignal(false);
  const [changes, setChanges] = createSignal(false);
  const calls: Array<string> = [];
  const services: BranchMismatchServices = {
    switchRef: vi.fn(async (input) => {
      calls.push(`switch ${input.cwd} ${input.refName}`);
      return options.switched ?? { kind: "ok" as const, value: { refName: "a" } };
    }),
    updateThreadBranch: vi.fn(async (input) => {
      calls.push(`meta ${input.branch}`);
      return options.updated ?? { kind: "ok" as const, value: null };
    }),
    refreshStatus: () => calls.push("refresh"),
    errorToast: (title, description) => calls.push(`toast ${title}: ${description}`),
    scheduleComposerFocus: () => calls.push("focus"),
  };
  const api = createRoot(() =>
    createBranchMismatch(
      {
        activeThreadId: threadId,
        activeThreadBranch: "a",
        activeProjectCwd: "/repo",
        get localCheckoutBranchMismatch() {
          return mismatch();
        },
        get composerHasContent() {
          return content();
        },
        get hasWorkingTreeChanges() {
          return changes();
        },
      },
      services,
    ),
  );
  return { api, calls, setMismatch, setContent, setChanges, threadId };
};

describe("when the notice shows", () => {
  it("waits for typed text, then stays while the text is cleared", () => {
    const { api, setContent } = setup();
    expect(api.showBranchMismatchBanner()).toBe(false);
    setContent(true);
    expect(api.showBranchMismatchBanner()).toBe(true);
    setContent(false);
    expect(api.showBranchMismatchBanner()).toBe(true);
  });

  it("a dismissal silences one pair of branches; a move to a third branch raises a new notice", () => {
    const { api, setContent, setMismatch, threadId } = setup();
    setContent(true);
    api.dismiss();
    expect(api.showBranchMismatchBanner()).toBe(false);
    setMismatch({ threadBranch: "a", currentBranch: "c" });
    expect(api.activeBranchMismatchKey()).toBe(`${threadId}:a:c`);
    expect(api.showBranchMismatchBanner()).toBe(true);
  });

  it("a mismatch that ends and returns waits for content again", () => {
    const { api, setContent, setMismatch } = setup();
    setContent(true);
    setContent(false);
    setMismatch(null);
    expect(api.showBranchMismatchBanner()).toBe(false);
    setMismatch({ threadBranch: "a", currentBranch: "b" });
    expect(api.showBranchMismatchBanner()).toBe(false);
  });
});

describe("restoring the thread's branch", () => {
  it("asks first when the checkout has uncommitted changes", async () => {
    const { api, calls, setChanges } = setup();
    setChanges(true);
    api.handleRestoreThreadBranch();
    expect(api.branchRestoreDialog.open).toBe(true);
    expect(api.branchRestoreDialog.threadBranch).toBe("a");
    expect(calls).toEqual([]);
    api.branchRestoreDialog.onConfirm();
    await flush();
    expect(api.branchRestoreDialog.open).toBe(false);
    expect(calls).toEqual(["switch /repo a", "refresh", "focus"]);
  });

  it("switches at once without changes and records a branch the server answers differently", async () => {
    const { api, calls } = setup({ switched: { kind: "ok", value: { refName: "a2" } } });
    api.handleRestoreThreadBranch();
    expect(api.isRestoringThreadBranch()).toBe(true);
    await flush();
    expect(calls).toEqual(["switch /repo a", "meta a2", "refresh", "focus"]);
    expect(api.isRestoringThreadBranch()).toBe(false);
  });

  it.each([
    ["a failed switch", { switched: { kind: "failed", error: null, message: "conflict" } }, ["switch /repo a", "toast Failed to switch checkout: conflict"]],
    ["an interrupted switch", { switched: { kind: "interrupted" } }, ["switch /repo a"]],
    [
      "a failed thread update",
      { switched: { kind: "ok", value: { refName: "a2" } }, updated: { kind: "failed", error: null, message: "gone" } },
      ["switch /repo a", "meta a2", "toast Checkout switched, but the thread could not be updated: gone", "refresh"],
    ],
  ] as const)("%s", async (_name, options, expected) => {
    const { api, calls } = setup(options as never);
    await api.handleSwitchCheckoutToThread();
    expect(calls).toEqual(expected);
    expect(api.isRestoringThreadBranch()).toBe(false);
  });
});
