import { Exit } from "effect";
import { describe, expect, it } from "vitest";
import type { SnoozeOutcome } from "./threadList.logic.ts";
import { shellOf } from "../thread/actions/threadShellFixture.ts";
import { createThreadSelectionStore } from "../thread/actions/threadSelectionStore.ts";
import { createSelectionMenu, type SelectionMenuDeps } from "./SidebarSelectionMenu.ts";

const threads = [shellOf("t1"), shellOf("t2", { hasPendingApprovals: true }), shellOf("t3")];

function harness(options: { pick: string; snooze?: (id: string) => SnoozeOutcome; deleteFails?: string; confirm?: boolean }) {
  const selection = createThreadSelectionStore();
  for (const thread of threads) selection.toggleThread(`env-1:${thread.id}`);
  const calls: Array<string> = [];
  const toasts: Array<any> = [];
  const failures: Array<string> = [];
  const menus: Array<ReadonlyArray<{ id: string; label: string }>> = [];
  const deps: SelectionMenuDeps = {
    actionableThreads: () => threads,
    supports: () => true,
    selection,
    actions: {
      deleteThread: async (ref, opts) => {
        calls.push(`delete ${ref.threadId} gone=${[...(opts?.deletedThreadKeys ?? [])].join(",")}`);
        return ref.threadId === options.deleteFails ? Exit.fail(new Error("refused")) : Exit.succeed(undefined);
      },
      unsnoozeThread: async (ref) => {
        calls.push(`wake ${ref.threadId}`);
        return Exit.succeed(undefined);
      },
    },
    settle: async (ref, batch) => void calls.push(`settle ${ref.threadId} batch=${batch.size}`),
    snooze: async (ref, _preset, batch) => {
      calls.push(`snooze ${ref.threadId} batch=${batch.size}`);
      return options.snooze?.(ref.threadId) ?? { kind: "snoozed" };
    },
    regenerateTitle: async () => Exit.succeed(undefined),
    markThreadUnread: (key) => void calls.push(`unread ${key}`),
    confirmThreadDelete: () => options.confirm !== undefined,
    timestampFormat: () => "24-hour" as never,
    contextMenu: () => async (items) => {
      menus.push(items as never);
      return options.pick;
    },
    confirmDialog: () => async () => options.confirm ?? true,
    addToast: (toast) => void toasts.push(toast),
    failureToast: (title, error) => void failures.push(`${title}: ${(error as Error).message}`),
    now: () => new Date("2026-03-04T10:00:00.000Z"),
  };
  return { menu: createSelectionMenu(deps), selection, calls, toasts, failures, menus };
}

describe("multi-selection menu", () => {
  it("snoozes the batch together and reports 2 of 3 with Undo waking the two", async () => {
    const blocked = new Error("This thread is waiting on you. Respond to the pending request before snoozing it.");
    const h = harness({ pick: "snooze:hour", snooze: (id) => (id === "t2" ? { kind: "failure", error: blocked } : { kind: "snoozed" }) });
    await h.menu.open({ x: 1, y: 2 });
    expect(h.calls).toEqual(["snooze t1 batch=3", "snooze t2 batch=3", "snooze t3 batch=3"]);
    expect(h.selection.hasSelection()).toBe(false);
    expect(h.toasts).toHaveLength(1);
    expect(h.toasts[0]).toMatchObject({ type: "warning", title: "Snoozed 2 of 3 threads", description: "1 thread couldn't be snoozed.", timeout: 5_000 });
    h.toasts[0].actionProps.onClick();
    await Promise.resolve();
    expect(h.calls.filter((call) => call.startsWith("wake"))).toEqual(["wake t1", "wake t3"]);
  });

  it("deletes one after another, stops at the first failure, and drops the batch from the selection", async () => {
    const h = harness({ pick: "delete", deleteFails: "t2", confirm: true });
    await h.menu.open({ x: 0, y: 0 });
    expect(h.calls).toEqual(["delete t1 gone=", "delete t2 gone=env-1:t1"]);
    expect(h.failures).toEqual(["Failed to delete threads: refused"]);
    expect(h.selection.hasSelection()).toBe(false);
  });

  it("does nothing when the delete question is declined", async () => {
    const h = harness({ pick: "delete", confirm: false });
    await h.menu.open({ x: 0, y: 0 });
    expect(h.calls).toEqual([]);
    expect(h.selection.getState().selectedThreadKeys.size).toBe(3);
  });

  it("settles the batch together, skipping explicitly settled threads", async () => {
    threads.push(shellOf("t4", { settledOverride: "settled" } as never));
    try {
      const h = harness({ pick: "settle" });
      await h.menu.open({ x: 0, y: 0 });
      expect(h.calls).toEqual(["settle t1 batch=4", "settle t2 batch=4", "settle t3 batch=4"]);
      expect(h.menus[0]!.map((item) => item.label)[0]).toBe("Settle (4)");
    } finally {
      threads.pop();
    }
  });
});
