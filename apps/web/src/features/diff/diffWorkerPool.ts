// The page's one pool of highlighting workers, made on first use in the current appearance's code theme, with both
// code themes registered; the theme follows the appearance when it flips.
import { registerCustomTheme } from "@pierre/diffs";
import { getOrCreateWorkerPoolSingleton, type WorkerPoolManager } from "@pierre/diffs/worker";
import DiffsWorker from "@pierre/diffs/worker/worker-portable.js?worker";
import { diffWorkerPoolSize } from "../../lib/diffRendering.ts";
import { loadRavuviThemes, type DiffThemeName } from "../../lib/syntaxThemes.ts";
import { DiffWorkerError, syncDiffWorkerPoolTheme } from "./diffWorkerTheme.ts";

export const DIFF_THEMES = { light: "ravuvi-light", dark: "ravuvi-dark" } as const;

let themesRegistered = false;
const registerThemes = () => {
  if (themesRegistered) return;
  themesRegistered = true;
  const load = (name: string) => async () => (await loadRavuviThemes()).find((theme) => theme.name === name)!;
  registerCustomTheme(DIFF_THEMES.light, load(DIFF_THEMES.light));
  registerCustomTheme(DIFF_THEMES.dark, load(DIFF_THEMES.dark));
};

/** The pool, made on first use with the given theme; later calls answer the same pool whatever theme they name. */
export const diffWorkerPool = (theme: DiffThemeName): WorkerPoolManager | undefined => {
  registerThemes();
  if (typeof Worker === "undefined") return undefined;
  return getOrCreateWorkerPoolSingleton({
    poolOptions: {
      workerFactory: () => {
        try {
          return new DiffsWorker();
        } catch (cause) {
          throw new DiffWorkerError("create-worker", theme, cause);
        }
      },
      poolSize: diffWorkerPoolSize(typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency),
      totalASTLRUCacheSize: 240,
    },
    highlighterOptions: { theme, tokenizeMaxLineLength: 1000, useTokenTransformer: true, lineDiffType: "none" },
  });
};

/** Moves the pool (when there is one) to the theme of the appearance now shown. */
export const followDiffWorkerPoolTheme = (theme: DiffThemeName): void => {
  const pool = diffWorkerPool(theme);
  if (pool) void syncDiffWorkerPoolTheme(pool, theme);
};
