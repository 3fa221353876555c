// One reconcile of an account sync session (push the outbox, pull until current) with its health records, and
// the schedule that runs it: every minute plus a jitter chosen once per session, so the devices of one account
// do not pull in lockstep, and at once when the page becomes visible or the window gains focus.
import type { SettingsSyncEngine } from "@kavri/client-runtime";
import { recordSyncFailure, recordSyncPending, recordSyncSuccess } from "./accountSyncHealth.ts";

export const ACCOUNT_SYNC_RECONCILE_MS = 60_000;
export const ACCOUNT_SYNC_JITTER_MS = 15_000;

/** `live` is false once the session stopped: a reconcile still in flight then records nothing. */
export const reconcileAccountSync = async (
  engine: Pick<SettingsSyncEngine, "syncOnce" | "pendingMutationCount">,
  live: () => boolean = () => true,
) => {
  if (!live()) return;
  recordSyncPending(engine.pendingMutationCount());
  try {
    await engine.syncOnce();
    if (live()) recordSyncSuccess(engine.pendingMutationCount());
  } catch (error) {
    if (!live()) return;
    recordSyncPending(engine.pendingMutationCount());
    recordSyncFailure("transport", error);
  }
};

export interface ReconcileScheduleDeps {
  readonly reconcile: () => Promise<void>;
  readonly random?: () => number;
  readonly setInterval?: (run: () => void, ms: number) => unknown;
  readonly clearInterval?: (handle: unknown) => void;
  /** The page, for "visibilitychange" and "focus"; none outside a page. */
  readonly document?: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
  readonly window?: Pick<Window, "addEventListener" | "removeEventListener">;
}

/** Starts the schedule; the returned function stops it. */
export const scheduleAccountSyncReconcile = (deps: ReconcileScheduleDeps): { readonly periodMs: number; readonly stop: () => void } => {
  const periodMs = ACCOUNT_SYNC_RECONCILE_MS + Math.floor((deps.random ?? Math.random)() * ACCOUNT_SYNC_JITTER_MS);
  const run = () => void deps.reconcile();
  const setTimer = deps.setInterval ?? ((f, ms) => setInterval(f, ms));
  const clearTimer = deps.clearInterval ?? ((handle) => clearInterval(handle as ReturnType<typeof setInterval>));
  const timer = setTimer(run, periodMs);
  const onVisible = () => {
    if (deps.document?.visibilityState === "visible") run();
  };
  deps.document?.addEventListener("visibilitychange", onVisible);
  deps.window?.addEventListener("focus", run);
  return {
    periodMs,
    stop: () => {
      clearTimer(timer);
      deps.document?.removeEventListener("visibilitychange", onVisible);
      deps.window?.removeEventListener("focus", run);
    },
  };
};
