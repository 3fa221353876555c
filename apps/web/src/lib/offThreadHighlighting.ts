// Highlighting settled code in a worker: the first use of a grammar compiles its rules in one long call, and a long
// message's code blocks would add up to frames the page cannot paint. One worker serves the page, started on first
// use and ended once it has sat idle (workerIdleEnd.ts); its replies come back in order of the requests. Where no
// worker can start, or the one started fails, the page highlights itself.
import type { HighlightReply, HighlightRequest } from "./syntaxHighlighting.worker.ts";
import { getSyntaxHighlighterPromise, highlightCodeToHtml, type HighlightedHtml } from "./syntaxHighlighting.ts";
import { createWorkerIdleEnd, type WorkerIdleTimers } from "./workerIdleEnd.ts";

export interface HighlightWorker {
  onmessage: ((event: MessageEvent<HighlightReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  postMessage(request: HighlightRequest): void;
  terminate(): void;
}

export interface OffThreadHighlighter {
  /** Whether highlighting runs off the page's thread (false where no worker can start, or after it failed). */
  readonly available: () => boolean;
  /** The code's HTML (null when even plain text failed); rejects when no highlighter can load at all. */
  readonly highlight: (code: string, language: string, themeName: string) => Promise<HighlightedHtml | null>;
}

export interface OffThreadHighlighterOptions {
  /** null: workers cannot start here. */
  readonly startWorker: () => HighlightWorker | null;
  readonly inPage: (code: string, language: string, themeName: string) => Promise<HighlightedHtml | null>;
  /** The idle end's timers (the page's by default). */
  readonly idleTimers?: WorkerIdleTimers;
}

interface Pending {
  readonly request: HighlightRequest;
  readonly resolve: (highlighted: HighlightedHtml | null) => void;
  readonly reject: (error: unknown) => void;
}

export class HighlightUnavailableError extends Error {
  override readonly name = "HighlightUnavailableError";
  constructor(readonly language: string) {
    super(`No highlighter could load for language "${language}".`);
  }
}

export function createOffThreadHighlighter(options: OffThreadHighlighterOptions): OffThreadHighlighter {
  let worker: HighlightWorker | null | undefined;
  let failed = false;
  // One worker has started: after an idle end the highlighter stays available without starting another to say so.
  let startedOnce = false;
  let nextId = 0;
  const pending = new Map<number, Pending>();
  const idleEnd = createWorkerIdleEnd(
    () => {
      if (pending.size > 0 || !worker) return;
      worker.terminate();
      worker = undefined;
    },
    options.idleTimers,
  );
  // the same code asked for twice (one reply quoted in two messages) is highlighted once
  const inFlight = new Map<string, Promise<HighlightedHtml | null>>();

  const inPage = (entry: Pending): void => {
    const { code, language, themeName } = entry.request;
    options.inPage(code, language, themeName).then(entry.resolve, entry.reject);
  };
  // a worker that errs is given up for the page: what it still owed is highlighted here
  const fail = (): void => {
    failed = true;
    worker?.terminate();
    worker = null;
    const owed = [...pending.values()];
    pending.clear();
    for (const entry of owed) inPage(entry);
  };
  const started = (): HighlightWorker | null => {
    if (worker !== undefined || failed) return worker ?? null;
    try {
      worker = options.startWorker();
    } catch {
      worker = null;
    }
    if (!worker) {
      failed = true;
      return null;
    }
    startedOnce = true;
    worker.onmessage = (event) => {
      const entry = pending.get(event.data.id);
      if (!entry) return;
      pending.delete(event.data.id);
      idleEnd.settle(pending.size === 0);
      if (event.data.highlighted === null) entry.reject(new HighlightUnavailableError(entry.request.language));
      else entry.resolve(event.data.highlighted);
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
      if (target && pending.size === 0) idleEnd.settle(true);
      return target !== null;
    },
    highlight: (code, language, themeName) => {
      const key = `${language}\u0000${themeName}\u0000${code}`;
      const known = inFlight.get(key);
      if (known) return known;
      const result = new Promise<HighlightedHtml | null>((resolve, reject) => {
        const entry: Pending = { request: { id: nextId++, code, language, themeName }, resolve, reject };
        const target = started();
        if (!target) return inPage(entry);
        pending.set(entry.request.id, entry);
        idleEnd.settle(false);
        target.postMessage(entry.request);
      });
      inFlight.set(key, result);
      const forget = () => inFlight.delete(key);
      result.then(forget, forget);
      return result;
    },
  };
}

const startPageWorker = (): HighlightWorker | null =>
  typeof Worker === "function"
    ? (new Worker(new URL("./syntaxHighlighting.worker.ts", import.meta.url), { type: "module", name: "code-highlighting" }) as unknown as HighlightWorker)
    : null;

const highlightInPage = async (code: string, language: string, themeName: string): Promise<HighlightedHtml | null> =>
  highlightCodeToHtml(await getSyntaxHighlighterPromise(language), code, language, themeName);

let pageHighlighter: OffThreadHighlighter | undefined;

/** The page's off-thread highlighter, made on first use. */
export const offThreadHighlighter = (): OffThreadHighlighter =>
  (pageHighlighter ??= createOffThreadHighlighter({ startWorker: startPageWorker, inPage: highlightInPage }));
