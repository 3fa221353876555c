// The client side of a send, from the user's Enter until the thread's stream shows the server took the turn.
export interface LocalDispatchSnapshot {
  readonly startedAt: string;
  readonly preparingWorktree: boolean;
  readonly latestUserMessageId: string | null;
  readonly latestTurnTurnId: string | null;
  readonly latestTurnRequestedAt: string | null;
  readonly latestTurnStartedAt: string | null;
  readonly latestTurnCompletedAt: string | null;
  readonly sessionStatus: string | null;
  readonly sessionUpdatedAt: string | null;
  /**
   * The errors the thread already showed when the send began (the view's line and the session's last error): only
   * a different one answers this send.
   */
  readonly threadError: string | null;
  readonly sessionLastError: string | null;
}

export interface DispatchLatestTurn {
  readonly turnId: string;
  readonly requestedAt?: string | null;
  readonly startedAt?: string | null;
  readonly completedAt?: string | null;
}

export interface DispatchSession {
  readonly status: string;
  readonly updatedAt: string;
  readonly activeTurnId?: string | null;
  readonly lastError?: string | null;
}

export interface DispatchThread {
  readonly messages: ReadonlyArray<{ readonly id: string; readonly role: string }>;
  readonly latestTurn: DispatchLatestTurn | null;
  readonly session: DispatchSession | null;
}

export const latestUserMessageIdOf = (messages: DispatchThread["messages"]): string | null => {
  for (let index = messages.length - 1; index >= 0; index--) {
    if (messages[index]!.role === "user") return messages[index]!.id;
  }
  return null;
};

export const createLocalDispatchSnapshot = (
  thread: DispatchThread | null,
  options: { readonly preparingWorktree: boolean; readonly threadError: string | null; readonly now: Date },
): LocalDispatchSnapshot => ({
  startedAt: options.now.toISOString(),
  preparingWorktree: options.preparingWorktree,
  latestUserMessageId: thread ? latestUserMessageIdOf(thread.messages) : null,
  latestTurnTurnId: thread?.latestTurn?.turnId ?? null,
  latestTurnRequestedAt: thread?.latestTurn?.requestedAt ?? null,
  latestTurnStartedAt: thread?.latestTurn?.startedAt ?? null,
  latestTurnCompletedAt: thread?.latestTurn?.completedAt ?? null,
  sessionStatus: thread?.session?.status ?? null,
  sessionUpdatedAt: thread?.session?.updatedAt ?? null,
  threadError: options.threadError,
  sessionLastError: thread?.session?.lastError ?? null,
});

export const hasServerAcknowledgedLocalDispatch = (input: {
  readonly snapshot: LocalDispatchSnapshot | null;
  readonly phase: string;
  readonly latestTurn: DispatchLatestTurn | null;
  readonly latestUserMessageId: string | null;
  readonly session: DispatchSession | null;
  readonly hasPendingApproval: boolean;
  readonly hasPendingUserInput: boolean;
  readonly threadError: string | null;
}): boolean => {
  const snapshot = input.snapshot;
  if (!snapshot) return false;
  if (input.hasPendingApproval || input.hasPendingUserInput) return true;
  const error = input.threadError;
  if (error !== null && error !== snapshot.threadError && error !== snapshot.sessionLastError) return true;
  const turn = input.latestTurn;
  const userMessageChanged = input.latestUserMessageId !== snapshot.latestUserMessageId;
  const turnChanged =
    (turn?.turnId ?? null) !== snapshot.latestTurnTurnId ||
    (turn?.requestedAt ?? null) !== snapshot.latestTurnRequestedAt ||
    (turn?.startedAt ?? null) !== snapshot.latestTurnStartedAt ||
    (turn?.completedAt ?? null) !== snapshot.latestTurnCompletedAt;
  if (input.phase === "running") {
    if (userMessageChanged) return true;
    if (!turnChanged || !turn || !turn.startedAt) return false;
    const activeTurnId = input.session?.activeTurnId ?? null;
    return activeTurnId === null || activeTurnId === turn.turnId;
  }
  return (
    turnChanged ||
    (input.session?.status ?? null) !== snapshot.sessionStatus ||
    (input.session?.updatedAt ?? null) !== snapshot.sessionUpdatedAt
  );
};

/** How long from now until the grace window of a dispatch started at `startedAt` closes; never negative. */
export const localDispatchExpiryDelayMs = (startedAt: string, nowMs: number, graceMs: number): number => {
  const started = Date.parse(startedAt);
  return Number.isFinite(started) ? Math.max(0, started + graceMs - nowMs) : 0;
};
