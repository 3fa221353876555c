import { describe, expect, it } from "vitest";
import { preloadWhenIdle, type IdleHost } from "./idlePreload.ts";

// A host whose frames, tasks and idle moments the test runs by hand, in the order they were asked for.
const manualHost = (idle: boolean) => {
  const queue: Array<{ kind: string; run: () => void; cancelled: boolean }> = [];
  const ask = (kind: string, run: () => void) => queue.push({ kind, run, cancelled: false }) - 1;
  const cancel = (handle: number) => void (queue[handle]!.cancelled = true);
  const host: IdleHost = {
    requestAnimationFrame: (run) => ask("frame", run),
    cancelAnimationFrame: cancel,
    setTimeout: (run) => ask("task", run),
    clearTimeout: cancel,
    requestIdleCallback: idle ? (run) => ask("idle", run) : undefined,
    cancelIdleCallback: idle ? cancel : undefined,
  };
  const step = async (): Promise<string | null> => {
    const next = queue.find((entry) => !entry.cancelled && entry.run !== noop);
    if (!next) return null;
    const { run } = next;
    next.run = noop;
    run();
    for (let i = 0; i < 10; i++) await Promise.resolve();
    return next.kind;
  };
  return { host, step };
};
const noop = () => undefined;

describe("preloading after the first paint", () => {
  it.each([
    ["idle callbacks", true, "idle"],
    ["no idle callbacks (a short pause instead)", false, "task"],
  ])("runs each loader in its own idle moment after the next frame, with %s", async (_name, idle, wait) => {
    const { host, step } = manualHost(idle);
    const loaded: string[] = [];
    preloadWhenIdle(
      [
        async () => void loaded.push("editor"),
        async () => {
          loaded.push("markdown");
          throw new Error("offline");
        },
        async () => void loaded.push("later"),
      ],
      host,
    );
    expect(loaded).toEqual([]);
    expect(await step()).toBe("frame");
    expect(await step()).toBe("task");
    expect(loaded).toEqual([]);
    expect(await step()).toBe(wait);
    expect(loaded).toEqual(["editor"]);
    expect(await step()).toBe(wait);
    // a failed load is left to the first real use; the next one still runs
    expect(await step()).toBe(wait);
    expect(loaded).toEqual(["editor", "markdown", "later"]);
    expect(await step()).toBeNull();
  });

  it("loads nothing once cancelled, even with an idle moment already asked for", async () => {
    const { host, step } = manualHost(true);
    const loaded: string[] = [];
    const cancel = preloadWhenIdle([async () => void loaded.push("editor")], host);
    await step();
    await step();
    cancel();
    expect(await step()).toBeNull();
    expect(loaded).toEqual([]);
  });
});
