// How the page's pool of highlighting workers is made: its size, cache, highlighter settings, and how long a worker
// may take to start before its slot counts as failed.
import { registerCustomTheme } from "@pierre/diffs";
import type { WorkerInitializationRenderOptions, WorkerPoolOptions } from "@pierre/diffs/worker";
import { diffWorkerPoolSize } from "../../lib/diffRendering.ts";
import { loadRavuviThemes, type DiffThemeName } from "../../lib/syntaxThemes.ts";

export const DIFF_THEMES = { light: "ravuvi-light", dark: "ravuvi-dark" } as const;

let themesRegistered = false;
/** Both code themes, registered once so the pool (and the page, when it falls back) can load either. */
export const registerDiffThemes = () => {
  if (themesRegistered) return;
  themesRegistered = true;
  const load = (name: string) => async () => (await loadRavuviThemes()).find((theme) => theme.name === name)!;
  registerCustomTheme(DIFF_THEMES.light, load(DIFF_THEMES.light));
  registerCustomTheme(DIFF_THEMES.dark, load(DIFF_THEMES.dark));
};

/**
 * A worker that fails to load reports an error event at once, so this limit only decides how long a worker that is
 * merely slow (a loaded machine compiling the highlighter) may take. Until one starts, views show plain text; a slot
 * is given up only after two starts past it, and then views highlight on the page itself. The library's 5 s was
 * passed on busy machines, giving up every slot and logging an error for what was only a late start.
 */
export const DIFF_WORKER_START_LIMIT_MS = 30_000;

export interface DiffWorkerPoolSetup {
  readonly poolOptions: WorkerPoolOptions;
  readonly highlighterOptions: WorkerInitializationRenderOptions;
}

export const diffWorkerPoolOptions = (
  theme: DiffThemeName,
  workerFactory: () => Worker,
  logicalCores: number | undefined,
  languages: ReadonlyArray<string> = [],
): DiffWorkerPoolSetup => ({
  poolOptions: {
    workerFactory,
    poolSize: diffWorkerPoolSize(logicalCores),
    totalASTLRUCacheSize: 240,
    workerInitializationTimeout: DIFF_WORKER_START_LIMIT_MS,
  },
  highlighterOptions: {
    theme,
    tokenizeMaxLineLength: 1000,
    useTokenTransformer: true,
    lineDiffType: "none",
    ...(languages.length > 0 ? { langs: [...languages] as NonNullable<WorkerInitializationRenderOptions["langs"]> } : {}),
  },
});
