import { afterEach, describe, expect, it, vi } from "vitest";
import { commitBrowserViewportChange, runBrowserViewportMutation, subscribeBrowserViewportChange } from "./previewViewportQueue.ts";

afterEach(() => vi.useRealTimers());

const deferred = () => {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
};

describe("viewport commit queue", () => {
  it("a second commit starts only after the first settled, even past the caller's time-out", async () => {
    vi.useFakeTimers();
    const started: Array<string> = [];
    const first = deferred();
    const stop = subscribeBrowserViewportChange("tab-a", (setting) => {
      started.push(setting._tag);
      return setting._tag === "fill" ? first.promise : Promise.resolve();
    });
    const one = commitBrowserViewportChange("tab-a", { _tag: "fill" });
    const two = commitBrowserViewportChange("tab-a", { _tag: "freeform", width: 400, height: 300 });
    const oneOutcome = one.then(
      () => "ok",
      (error: Error) => error.message,
    );
    await vi.advanceTimersByTimeAsync(15_000);
    expect(await oneOutcome).toBe("Timed out committing the browser viewport for tab tab-a");
    expect(started).toEqual(["fill"]);
    first.resolve();
    await two;
    expect(started).toEqual(["fill", "freeform"]);
    stop();
  });

  it("fails without a handler, and a removal removes only its own handler", async () => {
    await expect(commitBrowserViewportChange("tab-b", { _tag: "fill" })).rejects.toThrow("No visible browser viewport handler for tab tab-b");
    const applied: Array<string> = [];
    const stopOld = subscribeBrowserViewportChange("tab-b", async () => void applied.push("old"));
    const stopNew = subscribeBrowserViewportChange("tab-b", async () => void applied.push("new"));
    stopOld();
    await commitBrowserViewportChange("tab-b", { _tag: "fill" });
    expect(applied).toEqual(["new"]);
    stopNew();
  });

  it("a failed mutation does not stop the next", async () => {
    const order: Array<number> = [];
    const failing = runBrowserViewportMutation("tab-c", async () => {
      order.push(1);
      throw new Error("refused");
    });
    const next = runBrowserViewportMutation("tab-c", async () => order.push(2));
    await expect(failing).rejects.toThrow("refused");
    await next;
    expect(order).toEqual([1, 2]);
  });
});
