// The page's pools of highlighting workers, each made on first use in the current appearance's code theme, with both
// code themes registered; the theme follows the appearance when it flips. The view library's pool serves its code
// views; the diff panel's own rows have a pool of the same worker program that keeps its answers packed
// (`diffTokenWorkers.ts`).
import { getFiletypeFromFileName, resolveLanguages, resolveThemes } from "@pierre/diffs";
import { getOrCreateWorkerPoolSingleton, type WorkerPoolManager } from "@pierre/diffs/worker";
import DiffsWorker from "@pierre/diffs/worker/worker-portable.js?worker";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import { diffWorkerPoolSize } from "../../lib/diffRendering.ts";
import { highlightDiffHeadsFirst, headRowsFor } from "./diffHeadFirst.ts";
import { DiffTokenPool } from "./diffTokenWorkers.ts";
import { DIFF_THEMES, DIFF_WORKER_START_LIMIT_MS, diffWorkerPoolOptions, registerDiffThemes } from "./diffWorkerPoolOptions.ts";
import { DiffWorkerError, syncDiffWorkerPoolTheme } from "./diffWorkerTheme.ts";

/**
 * The pool, made on first use with the given theme (its workers start with the given grammars); later calls answer
 * the same pool whatever theme and grammars they name.
 */
export const diffWorkerPool = (theme: DiffThemeName, languages: ReadonlyArray<string> = []): WorkerPoolManager | undefined => {
  registerDiffThemes();
  if (typeof Worker === "undefined") return undefined;
  const workerFactory = () => {
    try {
      return new DiffsWorker();
    } catch (cause) {
      throw new DiffWorkerError("create-worker", theme, cause);
    }
  };
  poolMade = true;
  const pool = getOrCreateWorkerPoolSingleton(
    diffWorkerPoolOptions(theme, workerFactory, typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency, languages),
  );
  // a long diff's first rows are coloured ahead of the rest of it
  highlightDiffHeadsFirst(pool, () => headRowsFor(typeof window === "undefined" ? undefined : window.innerHeight));
  return pool;
};

let poolMade = false;
/** Whether the pool has been made: it starts its workers as it is made. */
export const diffWorkerPoolMade = (): boolean => poolMade;

/** Moves the pool (when there is one) to the theme of the appearance now shown. */
export const followDiffWorkerPoolTheme = (theme: DiffThemeName): void => {
  const pool = diffWorkerPool(theme);
  if (pool) void syncDiffWorkerPoolTheme(pool, theme);
};

/**
 * What the diff rows' highlighting keeps: a 5,000-line diff's packed lines take about 2.5 MB, so a few such diffs, or
 * many small ones; the library's pool counts 240 files whatever their size.
 */
const TOKEN_CACHE_BYTES = 24 * 1024 * 1024;

let tokenPool: DiffTokenPool | undefined;
/** The diff rows' workers, made on first use in the given theme; undefined where the page cannot run workers. */
export const diffTokenPool = (theme: DiffThemeName): DiffTokenPool | undefined => {
  registerDiffThemes();
  if (typeof Worker === "undefined") return undefined;
  tokenPool ??= new DiffTokenPool({
    size: diffWorkerPoolSize(typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency),
    theme,
    createWorker: () => new DiffsWorker(),
    resolveThemes: () => resolveThemes([DIFF_THEMES.light, DIFF_THEMES.dark]),
    resolveLanguages: (languages) => resolveLanguages(languages as Parameters<typeof resolveLanguages>[0]),
    languageOf: getFiletypeFromFileName,
    cacheBytes: TOKEN_CACHE_BYTES,
    startLimitMs: DIFF_WORKER_START_LIMIT_MS,
    afterPaint: (start) => requestAnimationFrame(() => setTimeout(start)),
  });
  return tokenPool;
};
