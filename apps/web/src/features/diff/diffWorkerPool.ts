// The page's one pool of highlighting workers, made on first use, with both code themes registered.
import { registerCustomTheme } from "@pierre/diffs";
import { getOrCreateWorkerPoolSingleton, type WorkerPoolManager } from "@pierre/diffs/worker";
import DiffsWorker from "@pierre/diffs/worker/worker-portable.js?worker";
import { diffWorkerPoolSize } from "../../lib/diffRendering.ts";
import { loadRavuviThemes } from "../../lib/syntaxThemes.ts";

export const DIFF_THEMES = { light: "ravuvi-light", dark: "ravuvi-dark" } as const;

let themesRegistered = false;
const registerThemes = () => {
  if (themesRegistered) return;
  themesRegistered = true;
  const load = (name: string) => async () => (await loadRavuviThemes()).find((theme) => theme.name === name)!;
  registerCustomTheme(DIFF_THEMES.light, load(DIFF_THEMES.light));
  registerCustomTheme(DIFF_THEMES.dark, load(DIFF_THEMES.dark));
};

export const diffWorkerPool = (): WorkerPoolManager | undefined => {
  registerThemes();
  if (typeof Worker === "undefined") return undefined;
  return getOrCreateWorkerPoolSingleton({
    poolOptions: {
      workerFactory: () => new DiffsWorker(),
      poolSize: diffWorkerPoolSize(typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency),
      totalASTLRUCacheSize: 240,
    },
    highlighterOptions: { theme: DIFF_THEMES, tokenizeMaxLineLength: 1000, useTokenTransformer: true, lineDiffType: "none" },
  });
};
