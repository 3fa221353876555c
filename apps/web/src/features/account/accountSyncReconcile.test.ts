import type { SyncDeviceId } from "@kavri/contracts";
import { SettingsSyncEngine, type SettingsSyncTransport } from "@kavri/client-runtime";
import { InMemorySettingsSyncService, MemorySyncStorage } from "@kavri/client-runtime/testing/settingsSyncService";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { describeAccountSyncHealth, getAccountSyncHealthSnapshot, resetAccountSyncHealth } from "./accountSyncHealth.ts";
import { reconcileAccountSync, scheduleAccountSyncReconcile } from "./accountSyncReconcile.ts";

describe("reconcile", () => {
  beforeEach(() => {
    resetAccountSyncHealth();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => {
    resetAccountSyncHealth();
    vi.restoreAllMocks();
  });

  it("records pending changes, a failure at the transport stage, and success once the outbox is through", async () => {
    const service = new InMemorySettingsSyncService();
    const inner = service.transport();
    let failing = true;
    const transport: SettingsSyncTransport = {
      push: (request) => (failing ? Promise.reject(new Error("KavriCode sync request failed (500).")) : inner.push(request)),
      pull: inner.pull,
    };
    const engine = new SettingsSyncEngine({ deviceId: "dev-a" as SyncDeviceId, storage: new MemorySyncStorage(), transport });
    await engine.updateDocument({ kind: "client-settings", id: "global" }, { a: 1, b: 2, c: 3 });
    await reconcileAccountSync(engine);
    const failed = getAccountSyncHealthSnapshot();
    expect(failed.pendingMutations).toBe(3);
    expect(failed.lastFailure).toMatchObject({ stage: "transport", message: "KavriCode sync request failed (500)." });
    expect(describeAccountSyncHealth(failed, Date.now()).summary).toBe(
      "Settings sync failed: KavriCode sync request failed (500).",
    );
    failing = false;
    await reconcileAccountSync(engine);
    expect(describeAccountSyncHealth(getAccountSyncHealthSnapshot(), Date.now()).summary).toBe("Settings are up to date.");
    expect(service.log).toHaveLength(3);
  });

  it("runs every minute plus a jitter fixed per session, and on visibility and focus", () => {
    const target = new EventTarget();
    const doc = Object.assign(target, { visibilityState: "hidden" as DocumentVisibilityState });
    const win = new EventTarget();
    const intervals: Array<{ run: () => void; ms: number; cleared: boolean }> = [];
    let runs = 0;
    const schedule = scheduleAccountSyncReconcile({
      reconcile: async () => void (runs += 1),
      random: () => 0.5,
      setInterval: (run, ms) => {
        const handle = { run, ms, cleared: false };
        intervals.push(handle);
        return handle;
      },
      clearInterval: (handle) => ((handle as { cleared: boolean }).cleared = true),
      document: doc as unknown as Document,
      window: win as unknown as Window,
    });
    expect(schedule.periodMs).toBe(67_500);
    expect(intervals.map((i) => i.ms)).toEqual([67_500]);
    intervals[0]!.run();
    target.dispatchEvent(new Event("visibilitychange")); // still hidden
    doc.visibilityState = "visible";
    target.dispatchEvent(new Event("visibilitychange"));
    win.dispatchEvent(new Event("focus"));
    expect(runs).toBe(3);
    schedule.stop();
    expect(intervals[0]!.cleared).toBe(true);
    win.dispatchEvent(new Event("focus"));
    expect(runs).toBe(3);
  });
});
