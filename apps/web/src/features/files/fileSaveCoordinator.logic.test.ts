import { describe, expect, test } from "vitest";
import { createFileSaveCoordinator, type SaveTimers } from "./fileSaveCoordinator.logic.ts";

/** A clock that moves only when told, running due timers in order. */
function manualClock() {
  let now = 0;
  let nextId = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const api: SaveTimers = {
    now: () => now,
    set: (run, ms) => {
      const id = nextId++;
      timers.set(id, { at: now + ms, run });
      return id;
    },
    clear: (handle) => void timers.delete(handle as number),
  };
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].run();
      await Promise.resolve();
    }
    now = end;
    await Promise.resolve();
  };
  return { api, advance };
}

function harness(persistResults: Array<boolean> = []) {
  const clock = manualClock();
  const writes: Array<{ contents: string; resolve: (ok: boolean) => void }> = [];
  const pending: boolean[] = [];
  const confirmed: string[] = [];
  const coordinator = createFileSaveCoordinator({
    timers: clock.api,
    persist: (contents) =>
      new Promise<boolean>((resolve) => {
        writes.push({ contents, resolve });
        const result = persistResults.shift();
        if (result !== undefined) resolve(result);
      }),
    onPendingChange: (value) => pending.push(value),
    onConfirmed: (contents) => confirmed.push(contents),
  });
  return { clock, writes, pending, confirmed, coordinator };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe("file save coordinator", () => {
  test("three keys within the pause write once, the last text, and end the pending mark", async () => {
    const { clock, writes, pending, confirmed, coordinator } = harness([true]);
    coordinator.change("a");
    await clock.advance(100);
    coordinator.change("ab");
    await clock.advance(100);
    coordinator.change("abc");
    await clock.advance(499);
    expect(writes).toHaveLength(0);
    await clock.advance(1);
    await settle();
    expect(writes.map((write) => write.contents)).toEqual(["abc"]);
    expect(confirmed).toEqual(["abc"]);
    expect(pending.at(-1)).toBe(false);
  });

  test("typing during a write writes again the rest of the pause after the last key, never two at once", async () => {
    const { clock, writes, pending, coordinator } = harness();
    coordinator.change("one");
    await clock.advance(500);
    expect(writes).toHaveLength(1);
    await clock.advance(200);
    coordinator.change("one two");
    await clock.advance(500); // the pause after "one two" has passed, but the first write still runs
    expect(writes).toHaveLength(1);
    writes[0]!.resolve(true);
    await settle();
    expect(pending.at(-1)).toBe(true); // still unsaved: the mark stays
    await clock.advance(0);
    await settle();
    expect(writes).toHaveLength(2); // the pause was already over: written at once
    expect(writes[1]!.contents).toBe("one two");
    coordinator.change("one two three");
    await clock.advance(300);
    writes[1]!.resolve(true);
    await settle();
    expect(writes).toHaveLength(2);
    await clock.advance(199);
    expect(writes).toHaveLength(2);
    await clock.advance(1);
    await settle();
    expect(writes.map((write) => write.contents)).toEqual(["one", "one two", "one two three"]);
  });

  test("closing right after typing writes the last text; closing untouched writes nothing", async () => {
    const typed = harness([true]);
    typed.coordinator.change("x");
    typed.coordinator.change("xy");
    typed.coordinator.dispose();
    await settle();
    expect(typed.writes.map((write) => write.contents)).toEqual(["xy"]);
    await typed.clock.advance(1000);
    expect(typed.writes).toHaveLength(1);

    const untouched = harness();
    untouched.coordinator.dispose();
    await untouched.clock.advance(1000);
    expect(untouched.writes).toHaveLength(0);
  });

  test("a failed write keeps the file pending until the next change writes again", async () => {
    const { clock, writes, pending, confirmed, coordinator } = harness([false, true]);
    coordinator.change("v1");
    await clock.advance(500);
    await settle();
    expect(writes).toHaveLength(1);
    expect(pending).toEqual([true]);
    expect(confirmed).toEqual([]);
    await clock.advance(5000);
    expect(writes).toHaveLength(1); // no retry loop on its own
    coordinator.change("v2");
    await clock.advance(500);
    await settle();
    expect(writes.map((write) => write.contents)).toEqual(["v1", "v2"]);
    expect(pending.at(-1)).toBe(false);
  });
});
