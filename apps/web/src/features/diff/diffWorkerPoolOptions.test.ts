import { WorkerPoolManager } from "@pierre/diffs/worker";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DIFF_WORKER_START_LIMIT_MS, diffWorkerPoolOptions, registerDiffThemes } from "./diffWorkerPoolOptions.ts";

// A worker stand-in that answers the pool's start request after `startMs`, never, or fails to load.
type Start = { readonly startMs: number } | "never" | "load-error";

class StandInWorker extends EventTarget {
  constructor(private readonly start: Start) {
    super();
  }
  postMessage(request: { readonly type: string; readonly id: string }): void {
    if (request.type !== "initialize" || this.start === "never") return;
    if (this.start === "load-error") {
      setTimeout(() => this.dispatchEvent(new Event("error")), 10);
      return;
    }
    setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: { type: "success", requestType: "initialize", id: request.id, sentAt: Date.now() } })), this.start.startMs);
  }
  terminate(): void {}
}

let pools: WorkerPoolManager[] = [];
let logged: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  logged = vi.spyOn(console, "error").mockImplementation(() => {});
  registerDiffThemes();
});

afterEach(() => {
  for (const pool of pools) pool.terminate();
  pools = [];
  vi.useRealTimers();
  logged.mockRestore();
});

/** A pool of two stand-in workers, returned once both have been asked to start (the start limit runs from then). */
async function poolOf(start: Start): Promise<WorkerPoolManager> {
  let made = 0;
  let bothMade!: () => void;
  const madeTwo = new Promise<void>((resolve) => (bothMade = resolve));
  const setup = diffWorkerPoolOptions(
    "ravuvi-light",
    () => {
      if (++made === 2) bothMade();
      return new StandInWorker(start) as unknown as Worker;
    },
    4,
  );
  const pool = new WorkerPoolManager(setup.poolOptions, setup.highlighterOptions);
  pools.push(pool);
  await madeTwo;
  return pool;
}

const slots = (pool: WorkerPoolManager) => {
  const { readyWorkers, failedWorkerSlots, workersFailed } = pool.getStats();
  return { readyWorkers, failedWorkerSlots, workersFailed };
};

describe("the highlighting workers' start", () => {
  it("takes a worker that starts well past five seconds as started, with nothing logged", async () => {
    const pool = await poolOf({ startMs: 12_000 });
    await vi.advanceTimersByTimeAsync(11_000);
    expect(slots(pool)).toEqual({ readyWorkers: 0, failedWorkerSlots: 0, workersFailed: false });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(slots(pool)).toEqual({ readyWorkers: 2, failedWorkerSlots: 0, workersFailed: false });
    await expect(pool.initialize()).resolves.toBeUndefined();
    expect(logged).not.toHaveBeenCalled();
  });

  it("gives up a worker that never answers only after two starts past the limit", async () => {
    const pool = await poolOf("never");
    await vi.advanceTimersByTimeAsync(2 * DIFF_WORKER_START_LIMIT_MS - 1);
    expect(slots(pool)).toEqual({ readyWorkers: 0, failedWorkerSlots: 0, workersFailed: false });
    await vi.advanceTimersByTimeAsync(1);
    expect(slots(pool)).toEqual({ readyWorkers: 0, failedWorkerSlots: 2, workersFailed: true });
  });

  it("gives up a worker that fails to load at once, whatever the limit", async () => {
    const pool = await poolOf("load-error");
    await vi.advanceTimersByTimeAsync(100);
    expect(slots(pool)).toEqual({ readyWorkers: 0, failedWorkerSlots: 2, workersFailed: true });
  });
});
