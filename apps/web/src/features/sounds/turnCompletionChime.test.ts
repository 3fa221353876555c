import { DEFAULT_CLIENT_SETTINGS, type TurnCompletionChimeSound } from "@kavri/contracts";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChimeSoundResolver } from "./chimeResolver.ts";
import type { PlayChimeOptions, ResolvedChimeSound } from "./chimePlayback.ts";
import type { ChimeThreadEntry, ChimeThreadStatus } from "./chimeRules.logic.ts";
import { runTurnCompletionChime, type ChimeSettings } from "./turnCompletionChime.ts";

/** A page of threads and settings the watcher follows, on fake timers. */
function harness(options: { enabled?: boolean; sound?: ResolvedChimeSound | null; threads?: ReadonlyArray<ChimeThreadEntry> } = {}) {
  let settings: ChimeSettings = {
    turnCompletionChimeEnabled: options.enabled ?? true,
    turnCompletionChimeSound: DEFAULT_CLIENT_SETTINGS.turnCompletionChimeSound,
    turnCompletionChimeVolume: 60,
  };
  let threads: ReadonlyArray<ChimeThreadEntry> = options.threads ?? [];
  let resolved: ResolvedChimeSound | null = options.sound === undefined ? { id: "blip", durationMs: 140, url: "blob:blip" } : options.sound;
  const settingsListeners = new Set<() => void>();
  const threadListeners = new Set<() => void>();
  const plays: PlayChimeOptions[] = [];
  const sounds: TurnCompletionChimeSound[] = [];
  const stop = runTurnCompletionChime({
    readSettings: () => settings,
    subscribeSettings: (listener) => (settingsListeners.add(listener), () => settingsListeners.delete(listener)),
    readThreads: () => threads,
    subscribeThreads: (listener) => (threadListeners.add(listener), () => threadListeners.delete(listener)),
    createResolver: (initial): ChimeSoundResolver => {
      sounds.push(initial);
      return { getResolved: () => resolved, subscribe: () => () => undefined, setSound: (sound) => void sounds.push(sound) };
    },
    play: (play) => void plays.push(play),
    queue: (run) => void Promise.resolve().then(run),
  });
  return {
    plays,
    stop,
    sounds,
    setSound: (sound: ResolvedChimeSound | null) => void (resolved = sound),
    /** Replaces the thread list and lets the watcher's pass run. */
    threads: async (next: Record<string, ChimeThreadStatus>) => {
      threads = Object.entries(next).map(([key, status]) => ({ key, status }));
      for (const listener of [...threadListeners]) listener();
      await Promise.resolve();
    },
    settings: async (patch: Partial<ChimeSettings>) => {
      settings = { ...settings, ...patch };
      for (const listener of [...settingsListeners]) listener();
      await Promise.resolve();
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the finished chime watcher", () => {
  it("plays once a thread has stayed handed back for the settle time, at the set volume", async () => {
    const page = harness({ threads: [{ key: "e/a", status: "working" }] });
    await page.threads({ "e/a": "ready" });
    vi.advanceTimersByTime(1_499);
    expect(page.plays).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(page.plays).toEqual([{ sound: { id: "blip", durationMs: 140, url: "blob:blip" }, volume: 60 }]);
  });

  it("plays nothing for threads that were already done when the page loaded", async () => {
    const page = harness({ threads: [{ key: "e/a", status: "ready" }, { key: "e/b", status: "approval" }] });
    await page.threads({ "e/a": "ready", "e/b": "approval" });
    vi.advanceTimersByTime(5_000);
    expect(page.plays).toHaveLength(0);
  });

  it.each<[string, ChimeThreadStatus | null, number]>([
    ["taking the turn again", "working", 0],
    ["monitoring again", "monitoring", 0],
    ["disappearing", null, 0],
    // only a return to work or the thread's disappearance cancels
    ["failing", "failed", 1],
  ])("a thread handed back and then %s within the settle time plays %i times", async (_name, then, count) => {
    const page = harness({ threads: [{ key: "e/a", status: "working" }] });
    await page.threads({ "e/a": "ready" });
    vi.advanceTimersByTime(700);
    await page.threads(then === null ? {} : { "e/a": then });
    vi.advanceTimersByTime(5_000);
    expect(page.plays).toHaveLength(count);
  });

  it("plays once for six threads of two environments finishing together", async () => {
    const keys = ["one/a", "one/b", "one/c", "two/a", "two/b", "two/c"];
    const page = harness({ threads: keys.map((key) => ({ key, status: "working" as const })) });
    await page.threads(Object.fromEntries(keys.map((key) => [key, "ready"])));
    vi.advanceTimersByTime(1_500);
    expect(page.plays).toHaveLength(1);
  });

  it.each([
    [400, 2],
    [300, 1],
  ])("a 140 ms sound %i ms after another plays %i times in all", async (gap, count) => {
    const page = harness({ threads: [{ key: "e/a", status: "working" }, { key: "e/b", status: "working" }] });
    await page.threads({ "e/a": "ready", "e/b": "working" });
    vi.advanceTimersByTime(gap);
    await page.threads({ "e/a": "ready", "e/b": "ready" });
    vi.advanceTimersByTime(1_500 - gap);
    expect(page.plays).toHaveLength(1);
    vi.advanceTimersByTime(gap);
    expect(page.plays).toHaveLength(count);
  });

  it("keeps a pending chime when switched off, and plays nothing for what finished while off", async () => {
    const page = harness({ threads: [{ key: "e/a", status: "working" }, { key: "e/b", status: "working" }] });
    await page.threads({ "e/a": "ready", "e/b": "working" });
    await page.settings({ turnCompletionChimeEnabled: false });
    vi.advanceTimersByTime(1_500);
    expect(page.plays).toHaveLength(1);
    await page.threads({ "e/a": "ready", "e/b": "ready" });
    await page.settings({ turnCompletionChimeEnabled: true });
    vi.advanceTimersByTime(20_000);
    expect(page.plays).toHaveLength(1);
  });

  it("stays silent while the chosen sound cannot be played, and plays it once it can", async () => {
    const page = harness({ sound: null, threads: [{ key: "e/a", status: "working" }] });
    await page.threads({ "e/a": "ready" });
    vi.advanceTimersByTime(1_500);
    expect(page.plays).toHaveLength(0);
    page.setSound({ id: "custom-1", durationMs: 900, url: "blob:custom" });
    await page.threads({ "e/a": "working" });
    await page.threads({ "e/a": "input" });
    vi.advanceTimersByTime(1_500);
    expect(page.plays.map((play) => play.sound?.id)).toEqual(["custom-1"]);
  });

  it("hands sound changes to the resolver and clears its timers when stopped", async () => {
    const page = harness({ threads: [{ key: "e/a", status: "working" }] });
    await page.settings({ turnCompletionChimeSound: { selection: "chord", custom: null } });
    expect(page.sounds.at(-1)).toEqual({ selection: "chord", custom: null });
    await page.threads({ "e/a": "ready" });
    page.stop();
    vi.advanceTimersByTime(5_000);
    expect(page.plays).toHaveLength(0);
  });
});
