import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  describeAccountSyncHealth,
  getAccountSyncHealthSnapshot,
  recordSyncFailure,
  recordSyncPending,
  recordSyncSuccess,
  reportSyncedClientSettings,
  resetAccountSyncHealth,
  subscribeAccountSyncHealth,
} from "./accountSyncHealth.ts";

const START = Date.UTC(2026, 11, 17, 9, 0, 0);

describe("account sync health", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(START);
    resetAccountSyncHealth();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => {
    resetAccountSyncHealth();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  const summary = () => describeAccountSyncHealth(getAccountSyncHealthSnapshot(), Date.now());

  it("reads as the host's events say, first match winning", () => {
    expect(summary()).toEqual({ ok: true, summary: "Settings sync has not run yet." });
    recordSyncSuccess(0);
    expect(summary()).toEqual({ ok: true, summary: "Settings are up to date." });
    recordSyncPending(3);
    expect(summary()).toEqual({ ok: true, summary: "Syncing 3 pending change(s)." });
    vi.advanceTimersByTime(11 * 60_000);
    expect(summary()).toEqual({ ok: false, summary: "Settings sync has not completed recently." });
    reportSyncedClientSettings({ rejectedFields: ["chimeSound", "timestampFormat"] });
    expect(summary()).toEqual({
      ok: false,
      summary:
        "Some settings could not be applied on this device: chimeSound, timestampFormat. It is probably running an older release.",
    });
    recordSyncFailure("transport", new Error("KavriCode sync request failed (500)."));
    expect(summary()).toEqual({ ok: false, summary: "Settings sync failed: KavriCode sync request failed (500)." });
    expect(getAccountSyncHealthSnapshot().lastFailure).toEqual({
      stage: "transport",
      message: "KavriCode sync request failed (500).",
      atMs: START + 11 * 60_000,
    });
    // A success clears the failure, not the refused fields.
    recordSyncSuccess(0);
    expect(summary().summary).toMatch(/^Some settings could not be applied/);
  });

  it("stays fresh for exactly ten minutes", () => {
    recordSyncSuccess(0);
    vi.advanceTimersByTime(600_000);
    expect(summary().ok).toBe(true);
    vi.advanceTimersByTime(1);
    expect(summary()).toEqual({ ok: false, summary: "Settings sync has not completed recently." });
  });

  it("keeps a numbered history, newest first, at most 50, and ignores repeats that change nothing", () => {
    const seen: number[] = [];
    const stop = subscribeAccountSyncHealth((health) => seen.push(health.history.length));
    recordSyncPending(0); // unchanged count
    reportSyncedClientSettings({ rejectedFields: [] }); // unchanged list
    expect(seen).toEqual([]);
    recordSyncPending(2);
    reportSyncedClientSettings({ rejectedFields: ["a"] });
    reportSyncedClientSettings({ rejectedFields: ["a"] });
    recordSyncFailure("client-settings", "Client settings were changing in a loop; their sync is paused for two minutes.");
    const history = getAccountSyncHealthSnapshot().history;
    expect(history.map((e) => [e.sequence, e.kind])).toEqual([
      [3, "failure"],
      [2, "rejected-fields"],
      [1, "pending"],
    ]);
    expect(console.warn).toHaveBeenCalledWith("KavriCode could not apply synchronized settings: a.");
    expect(console.warn).toHaveBeenCalledWith(
      "KavriCode settings sync failed during client-settings.",
      "Client settings were changing in a loop; their sync is paused for two minutes.",
    );
    for (let i = 0; i < 60; i += 1) recordSyncSuccess(i % 2);
    expect(getAccountSyncHealthSnapshot().history).toHaveLength(50);
    expect(getAccountSyncHealthSnapshot().history[0]!.sequence).toBe(63);
    resetAccountSyncHealth();
    recordSyncPending(1);
    expect(getAccountSyncHealthSnapshot().history.map((e) => e.sequence)).toEqual([1]);
    stop();
  });
});
