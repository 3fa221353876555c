import { WorkerPoolManager } from "@pierre/diffs/worker";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { diffLanguagesOf, warmDiffPool } from "./diffWarmup.ts";
import { diffWorkerPoolOptions, registerDiffThemes } from "./diffWorkerPoolOptions.ts";

interface Request {
  readonly type: string;
  readonly id: string;
  readonly resolvedLanguages?: ReadonlyArray<{ readonly name: string }>;
  readonly file?: { readonly lang?: string; readonly contents: string };
}

// A worker stand-in that starts at once and answers each file it is given with a failure, after a while.
class StandInWorker extends EventTarget {
  readonly requests: Request[] = [];
  postMessage(request: Request): void {
    this.requests.push(request);
    if (request.type === "initialize")
      queueMicrotask(() => this.dispatchEvent(new MessageEvent("message", { data: { type: "success", requestType: "initialize", id: request.id, sentAt: Date.now() } })));
    else if (request.type === "file")
      setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: { type: "error", requestType: "file", id: request.id, error: "stand-in" } })), 5);
  }
  terminate(): void {}
}

let pools: WorkerPoolManager[] = [];
let logged: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  // the pool logs each failed answer of the stand-ins
  logged = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  for (const pool of pools) pool.terminate();
  pools = [];
  logged.mockRestore();
});

describe("warming the diff highlighting for a working tree's changes", () => {
  it.each([
    { paths: ["src/a.ts", "src/b.ts", "README"], languages: ["typescript"] },
    { paths: ["main.py", "lib/x.rs", "lib/y.py"], languages: ["python", "rust"] },
    { paths: ["notes.txt"], languages: [] },
  ])("starts every worker with the grammars of $paths and gives each a sample of each to highlight", async ({ paths, languages }) => {
    registerDiffThemes();
    const workers: StandInWorker[] = [];
    const byLanguage = diffLanguagesOf(paths);
    expect([...byLanguage.keys()]).toEqual(languages);
    const setup = diffWorkerPoolOptions(
      "ravuvi-light",
      () => {
        const worker = new StandInWorker();
        workers.push(worker);
        return worker as unknown as Worker;
      },
      4,
      [...byLanguage.keys()],
    );
    const pool = new WorkerPoolManager(setup.poolOptions, setup.highlighterOptions);
    pools.push(pool);
    await warmDiffPool(pool, byLanguage, 2);
    expect(workers).toHaveLength(2);
    for (const worker of workers) {
      const start = worker.requests.find((request) => request.type === "initialize");
      expect(start?.resolvedLanguages?.map((language) => language.name).sort()).toEqual([...languages].sort());
      // one sample of each language, so no worker meets its grammars for the first time in a file being shown
      expect(worker.requests.filter((request) => request.type === "file").map((request) => request.file?.lang).sort()).toEqual([...languages].sort());
    }
  });
});
