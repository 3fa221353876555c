// What the thread view shows while a turn runs: the agent roster, the current plan step, the live phase and the
// working row's counts. Shared empty values keep consumers' inputs identical while nothing changed.
import type { OrchestrationLatestTurn, OrchestrationMessage, OrchestrationSession, OrchestrationThreadActivity, TurnId } from "@kavri/contracts";
import {
  foldSubagentActivities,
  stabilizeRuntimeSubagents,
  type RuntimeSubagent,
} from "@kavri/client-runtime/state/agentRoster";
import {
  deriveLiveTurnPhase,
  estimateLiveOutputTokens,
  turnStatsMapsEqual,
  type ActivePlanState,
  type LiveTurnPhase,
  type SessionPhase,
  type TurnStats,
} from "./activity/activityState.ts";

export interface WorkingStats {
  readonly outputTokens: number;
  readonly toolCalls: number;
}

export const EMPTY_RUNTIME_SUBAGENTS: ReadonlyArray<RuntimeSubagent> = Object.freeze([]);
export const EMPTY_TURN_STATS_MAP: ReadonlyMap<TurnId, TurnStats> = new Map();

export const deriveStableSubagents = (input: {
  readonly activities: ReadonlyArray<OrchestrationThreadActivity>;
  readonly sessionLive: boolean;
  readonly previous: ReadonlyArray<RuntimeSubagent>;
}): ReadonlyArray<RuntimeSubagent> => {
  // Only task rows put an agent on the roster; skip the fold entirely without them.
  if (!input.activities.some((activity) => activity.kind.startsWith("task."))) return EMPTY_RUNTIME_SUBAGENTS;
  const next = foldSubagentActivities(input.activities, { sessionLive: input.sessionLive });
  return stabilizeRuntimeSubagents(next, input.previous);
};

export const deriveWorkingStepLabel = (plan: ActivePlanState | null, latestTurnId: TurnId | null): string | null => {
  if (!plan || latestTurnId === null || plan.turnId !== latestTurnId) return null;
  const step = plan.steps.find((s) => s.status === "inProgress") ?? plan.steps.find((s) => s.status === "pending");
  return step?.step ?? null;
};

type LatestTurn = Pick<OrchestrationLatestTurn, "turnId" | "completedAt">;

export const deriveWorkingPhase = (
  latestTurn: LatestTurn | null,
  activities: ReadonlyArray<OrchestrationThreadActivity>,
): LiveTurnPhase | null =>
  latestTurn && latestTurn.completedAt === null ? deriveLiveTurnPhase(activities, latestTurn.turnId) : null;

export const stabilizeTurnStats = (
  previous: ReadonlyMap<TurnId, TurnStats>,
  next: ReadonlyMap<TurnId, TurnStats>,
): ReadonlyMap<TurnId, TurnStats> => (turnStatsMapsEqual(previous, next) ? previous : next);

export const deriveWorkingStats = (input: {
  readonly latestTurn: LatestTurn | null;
  readonly turnStatsByTurnId: ReadonlyMap<TurnId, TurnStats>;
  readonly messages: ReadonlyArray<Pick<OrchestrationMessage, "role" | "turnId" | "text">>;
  readonly workingPhase: LiveTurnPhase | null;
}): WorkingStats | null => {
  const turn = input.latestTurn;
  if (!turn || turn.completedAt !== null) return null;
  const stats = input.turnStatsByTurnId.get(turn.turnId) ?? null;
  // Turns run one at a time, so the turn's messages are the last ones: the walk back stops at an earlier turn's
  // message instead of reading the whole thread on every streamed token.
  let assistantChars = 0;
  for (let index = input.messages.length - 1; index >= 0; index--) {
    const message = input.messages[index]!;
    if (message.turnId !== null && message.turnId !== turn.turnId) break;
    if (message.role === "assistant" && message.turnId === turn.turnId) assistantChars += message.text.length;
  }
  const thinking = input.workingPhase?.phase === "thinking" ? input.workingPhase.estimatedTokens : null;
  return {
    outputTokens: estimateLiveOutputTokens({ stats, liveThinkingTokens: thinking, assistantChars }),
    toolCalls: stats?.toolCalls ?? 0,
  };
};

export const deriveRunningTurnId = (session: Pick<OrchestrationSession, "status" | "activeTurnId"> | null): TurnId | null =>
  session?.status === "running" ? session.activeTurnId : null;

export const deriveIsWorking = (input: {
  readonly phase: SessionPhase;
  readonly isSendBusy: boolean;
  readonly isConnecting: boolean;
  readonly isRevertingCheckpoint: boolean;
}): boolean => input.phase === "running" || input.isSendBusy || input.isConnecting || input.isRevertingCheckpoint;
