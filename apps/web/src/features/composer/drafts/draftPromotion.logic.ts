// How a draft becomes its server thread: while its route is shown and the server lists the draft's reserved
// thread, the draft is marked as promoting (it leaves the project lookups, so a new draft can start there);
// once that thread has started, the route moves to the thread's own address; there the session, its composer
// content and its mapping are removed.
import type { DraftSessionState } from "./composerDraftState.ts";

/** What of the server's thread shell the promotion reads. */
export interface PromotionShell {
  readonly latestTurn: unknown;
  readonly session: unknown;
  readonly latestUserMessageAt: string | null;
}

/** A thread has started once its first message, turn or session is on the server. */
export const threadHasStarted = (shell: PromotionShell): boolean =>
  shell.latestUserMessageAt !== null || shell.latestTurn !== null || shell.session !== null;

export type DraftRouteStep = "none" | "mark-promoting" | "open-thread";

/**
 * The draft route's next step for its session and the server's shell of the session's thread (null while the
 * server does not list it): mark the session promoting to that thread (unless it already is), then open the
 * thread's route once it has started.
 */
export const draftRouteStep = (session: DraftSessionState | null, shell: PromotionShell | null): DraftRouteStep => {
  if (session === null || shell === null) return "none";
  if (threadHasStarted(shell)) return "open-thread";
  return session.promotedTo == null ? "mark-promoting" : "none";
};

/** Whether the thread route finalises the draft session that promoted to its thread. */
export const threadRouteFinalizes = (session: DraftSessionState | null, shell: PromotionShell | null): boolean =>
  session !== null && shell !== null && threadHasStarted(shell);
