// The page's one pool of highlighting workers, made on first use in the current appearance's code theme, with both
// code themes registered; the theme follows the appearance when it flips.
import { getOrCreateWorkerPoolSingleton, type WorkerPoolManager } from "@pierre/diffs/worker";
import DiffsWorker from "@pierre/diffs/worker/worker-portable.js?worker";
import type { DiffThemeName } from "../../lib/syntaxThemes.ts";
import { diffWorkerPoolOptions, registerDiffThemes } from "./diffWorkerPoolOptions.ts";
import { DiffWorkerError, syncDiffWorkerPoolTheme } from "./diffWorkerTheme.ts";

/** The pool, made on first use with the given theme; later calls answer the same pool whatever theme they name. */
export const diffWorkerPool = (theme: DiffThemeName): WorkerPoolManager | undefined => {
  registerDiffThemes();
  if (typeof Worker === "undefined") return undefined;
  const workerFactory = () => {
    try {
      return new DiffsWorker();
    } catch (cause) {
      throw new DiffWorkerError("create-worker", theme, cause);
    }
  };
  return getOrCreateWorkerPoolSingleton(diffWorkerPoolOptions(theme, workerFactory, typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency));
};

/** Moves the pool (when there is one) to the theme of the appearance now shown. */
export const followDiffWorkerPoolTheme = (theme: DiffThemeName): void => {
  const pool = diffWorkerPool(theme);
  if (pool) void syncDiffWorkerPoolTheme(pool, theme);
};
