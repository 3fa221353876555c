// Keeping the highlighting workers on the appearance's code theme: read the pool's options, and set the theme only
// when it differs. A failure is reported, never thrown: the diff stays readable in the old colours.
import type { WorkerPoolManager } from "@pierre/diffs/worker";

export type DiffWorkerOperation = "create-worker" | "get-render-options" | "set-render-options";

export class DiffWorkerError extends Error {
  override readonly name = "DiffWorkerError";
  constructor(
    readonly operation: DiffWorkerOperation,
    readonly theme: string,
    override readonly cause?: unknown,
  ) {
    super(`Diff worker operation ${operation} failed for theme ${theme}.`);
  }
}

export type DiffWorkerThemeTarget = Pick<WorkerPoolManager, "getDiffRenderOptions" | "setRenderOptions">;

export const syncDiffWorkerPoolTheme = async (pool: DiffWorkerThemeTarget, theme: string, report: (error: DiffWorkerError) => void = console.error): Promise<void> => {
  let current: unknown;
  try {
    current = pool.getDiffRenderOptions().theme;
  } catch (cause) {
    report(new DiffWorkerError("get-render-options", theme, cause));
    return;
  }
  if (current === theme) return;
  try {
    await pool.setRenderOptions({ theme });
  } catch (cause) {
    report(new DiffWorkerError("set-render-options", theme, cause));
  }
};
