import { WorkerPoolManager } from "@pierre/diffs/worker";
import { afterEach, expect, it, vi } from "vitest";
import { diffWorkerPoolOptions, registerDiffThemes } from "./diffWorkerPoolOptions.ts";

// The page's pool: made by whichever comes first, the warm-up or a diff view.
const page = vi.hoisted(() => ({ pool: undefined as WorkerPoolManager | undefined, madeByView: false }));
vi.mock("./diffWorkerPool.ts", () => ({ diffWorkerPool: () => page.pool, diffWorkerPoolMade: () => page.madeByView }));
const { warmDiffHighlighting } = await import("./diffWarmup.ts");

// A worker stand-in that starts at once and answers each file with a failure.
class StandInWorker extends EventTarget {
  readonly requests: Array<{ type: string; id: string }> = [];
  postMessage(request: { type: string; id: string }): void {
    this.requests.push(request);
    const data =
      request.type === "initialize"
        ? { type: "success", requestType: "initialize", id: request.id, sentAt: Date.now() }
        : { type: "error", requestType: request.type, id: request.id, error: "stand-in" };
    queueMicrotask(() => this.dispatchEvent(new MessageEvent("message", { data })));
  }
  terminate(): void {}
}

afterEach(() => page.pool?.terminate());

it.each([
  { made: "by the warm-up", madeByView: false, sampled: true },
  { made: "by a panel opened first", madeByView: true, sampled: false },
])("a pool made $made: warm-up samples for each worker, $sampled", async ({ madeByView, sampled }) => {
  registerDiffThemes();
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  const workers: StandInWorker[] = [];
  const setup = diffWorkerPoolOptions("ravuvi-light", () => workers[workers.push(new StandInWorker()) - 1] as unknown as Worker, 4, ["typescript"]);
  page.pool = new WorkerPoolManager(setup.poolOptions, setup.highlighterOptions);
  page.madeByView = madeByView;
  await warmDiffHighlighting("ravuvi-light", ["src/a.ts"]);
  await page.pool.initialize();
  expect(workers.length).toBeGreaterThan(0);
  // the panel's own files would wait behind the samples
  for (const worker of workers) expect(worker.requests.some((request) => request.type === "file")).toBe(sampled);
  logged.mockRestore();
});
