// A long settled message's blocks parse in a worker (settledParsing.worker.ts) while its first screen shows; the
// reveal draws each block once its tree is back. One worker serves the page, started while the page is idle once
// this view's chunk has loaded, and ended once it has sat idle (lib/workerIdleEnd.ts). Where no worker can start,
// or the one started fails, the page parses the blocks itself, as it always could.
import type { Root as HastRoot } from "hast";
import type { InlineSkill } from "./inlineSkills.ts";
import type { SettledParseCancel, SettledParseReply, SettledParseRequest } from "./settledParsing.worker.ts";
import { createWorkerIdleEnd, type WorkerIdleTimers } from "../../lib/workerIdleEnd.ts";

export interface SettledParseWorker {
  onmessage: ((event: MessageEvent<SettledParseReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  postMessage(message: SettledParseRequest | SettledParseCancel): void;
  terminate(): void;
}

export interface SettledParseJob {
  readonly texts: readonly string[];
  readonly lineBreaks: boolean;
  readonly skills: readonly InlineSkill[];
  /** The trees of `texts[from]` on, in order; null: nothing more comes (the worker failed), parse the rest here. */
  readonly onTrees: (from: number, trees: readonly HastRoot[] | null) => void;
}

export interface OffThreadParser {
  /** Whether blocks can parse off the page's thread (false where no worker can start, or after it failed). */
  readonly available: () => boolean;
  /** Hands the blocks to the worker; the returned function withdraws what has not come back. */
  readonly parse: (job: SettledParseJob) => () => void;
}

export function createOffThreadParser(startWorker: () => SettledParseWorker | null, idleTimers?: WorkerIdleTimers): OffThreadParser {
  let worker: SettledParseWorker | null | undefined;
  let failed = false;
  // One worker has started: after an idle end the parser stays available without starting another to say so.
  let startedOnce = false;
  let nextId = 0;
  const jobs = new Map<number, SettledParseJob>();
  const idleEnd = createWorkerIdleEnd(
    () => {
      if (jobs.size > 0 || !worker) return;
      worker.terminate();
      worker = undefined;
    },
    idleTimers,
  );
  // a worker that errs is given up for the page: the jobs it still owed parse here
  const fail = (): void => {
    failed = true;
    worker?.terminate();
    worker = null;
    const owed = [...jobs.values()];
    jobs.clear();
    for (const job of owed) job.onTrees(0, null);
  };
  const started = (): SettledParseWorker | null => {
    if (worker !== undefined || failed) return worker ?? null;
    try {
      worker = startWorker();
    } catch {
      worker = null;
    }
    if (!worker) {
      failed = true;
      return null;
    }
    startedOnce = true;
    worker.onmessage = (event) => {
      const { id, from, trees, done } = event.data;
      const job = jobs.get(id);
      if (!job) return;
      if (done || trees === null) jobs.delete(id);
      idleEnd.settle(jobs.size === 0);
      job.onTrees(from, trees);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      fail();
    };
    worker.onmessageerror = fail;
    return worker;
  };
  return {
    available: () => {
      if (!failed && worker === undefined && startedOnce) return true;
      const target = started();
      if (target && jobs.size === 0) idleEnd.settle(true);
      return target !== null;
    },
    parse: (job) => {
      const target = started();
      if (!target) {
        job.onTrees(0, null);
        return () => undefined;
      }
      const id = nextId++;
      jobs.set(id, job);
      idleEnd.settle(false);
      target.postMessage({ id, texts: job.texts, lineBreaks: job.lineBreaks, skills: job.skills.map((skill) => ({ name: skill.name, displayName: skill.displayName })) });
      return () => {
        if (!jobs.delete(id)) return;
        worker?.postMessage({ id, cancel: true });
        idleEnd.settle(jobs.size === 0);
      };
    },
  };
}

const startPageWorker = (): SettledParseWorker | null =>
  typeof Worker === "function"
    ? (new Worker(new URL("./settledParsing.worker.ts", import.meta.url), { type: "module", name: "markdown-parsing" }) as unknown as SettledParseWorker)
    : null;

let pageParser: OffThreadParser | undefined;

/** The page's off-thread parser, made on first use. */
export const offThreadParser = (): OffThreadParser => (pageParser ??= createOffThreadParser(startPageWorker));
