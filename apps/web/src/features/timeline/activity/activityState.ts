// State that a thread's activities and session carry outside the message rows: open approvals and questions, the
// running plan and one plan chip per turn, the suggested next prompt, per-turn statistics and the live phase.
import type {
  ApprovalRequestId,
  OrchestrationCheckpointSummary,
  OrchestrationLatestTurn,
  OrchestrationSession,
  OrchestrationThreadActivity,
  TurnId,
} from "@kavri/contracts";
import { isRecord, payloadOf, requestKindFromPayload, sortActivitiesByOrder, type RequestKind } from "./activityOrder.ts";

export interface PendingApproval {
  readonly requestId: ApprovalRequestId;
  readonly requestKind: RequestKind;
  readonly createdAt: string;
  readonly detail?: string;
  /** The provider's own type of the request ("dynamic_tool_call" for a tool that is neither a command nor a file). */
  readonly requestType?: string;
  /** The tool call the request is for, as its own row reports it: the tool's name and its whole input. */
  readonly toolName?: string;
  readonly toolInput?: Readonly<Record<string, unknown>>;
}

export interface UserInputQuestionOption {
  readonly label: string;
  readonly description: string;
}

export interface UserInputQuestion {
  readonly id: string;
  readonly header: string;
  readonly question: string;
  readonly options: ReadonlyArray<UserInputQuestionOption>;
  /** True only where the agent asked for several answers; the parse always says which. */
  readonly multiSelect?: boolean;
}

export interface PendingUserInput {
  readonly requestId: ApprovalRequestId;
  readonly createdAt: string;
  readonly questions: ReadonlyArray<UserInputQuestion>;
}

export type PlanStepStatus = "pending" | "inProgress" | "completed";

export interface ActivePlanState {
  readonly createdAt: string;
  readonly turnId: TurnId | null;
  readonly explanation?: string | null;
  readonly steps: ReadonlyArray<{ readonly step: string; readonly status: PlanStepStatus }>;
}

export interface TurnPlanEntry {
  readonly id: string;
  readonly createdAt: string;
  readonly turnId: TurnId | null;
  readonly plan: ActivePlanState;
}

export interface TurnStats {
  readonly outputTokens: number;
  readonly inputTokens: number;
  readonly thinkingTokens: number;
  readonly toolCalls: number;
  readonly apiCalls: number;
  readonly textChars: number;
  readonly costUsd: number | null;
  readonly completed: boolean;
  readonly durationMs: number | null;
  /** The thread's totals up to and with this turn, as the server recorded them with the turn's stats. */
  readonly threadTotals?: ThreadTotals;
}

export interface ThreadTotals {
  readonly outputTokens: number;
  readonly thinkingTokens: number;
  readonly toolCalls: number;
  readonly apiCalls: number;
  readonly durationMs: number;
  readonly costUsd: number | null;
  readonly turns: number;
}

export interface LiveTurnPhase {
  readonly phase: string;
  readonly label: string;
  readonly detail: string | null;
  readonly since: string;
  readonly estimatedTokens: number | null;
}

export type SessionPhase = "disconnected" | "connecting" | "running" | "ready";

// Requests -------------------------------------------------------------------------------------------------------

const STALE_REQUEST_DETAILS = [
  "stale pending approval request",
  "stale pending user-input request",
  "unknown pending approval request",
  "unknown pending permission request",
  "unknown pending user-input request",
  "unknown pending user input request",
  "unknown pending codex user input request",
];

// A failed answer closes the request only when the provider no longer knows it; other failures leave it answerable.
const isStaleRequestFailure = (detail: unknown): boolean => {
  if (typeof detail !== "string") return false;
  const lower = detail.toLowerCase();
  return STALE_REQUEST_DETAILS.some((text) => lower.includes(text));
};

const byCreatedAt = <T extends { readonly createdAt: string }>(a: T, b: T) =>
  a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0;

const walkRequests = <T extends { readonly createdAt: string }>(
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  kinds: { readonly open: string; readonly resolved: string; readonly failed: string },
  open: (activity: OrchestrationThreadActivity, payload: Readonly<Record<string, unknown>>, requestId: ApprovalRequestId) => T | null,
): Array<T> => {
  const pending = new Map<string, T>();
  for (const activity of sortActivitiesByOrder(activities)) {
    const kind = activity.kind;
    if (kind !== kinds.open && kind !== kinds.resolved && kind !== kinds.failed) continue;
    const payload = payloadOf(activity);
    const requestId = payload?.["requestId"];
    if (!payload || typeof requestId !== "string") continue;
    if (kind === kinds.open) {
      const request = open(activity, payload, requestId as ApprovalRequestId);
      if (request) {
        pending.delete(requestId);
        pending.set(requestId, request);
      }
    } else if (kind === kinds.resolved || isStaleRequestFailure(payload["detail"])) {
      pending.delete(requestId);
    }
  }
  return [...pending.values()].sort(byCreatedAt);
};

// The input of the tool call a request names (its `toolUseId`): the request itself carries only a summary.
const toolCallInput = (
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  toolUseId: unknown,
): { readonly toolName?: string; readonly toolInput?: Readonly<Record<string, unknown>> } => {
  if (typeof toolUseId !== "string" || toolUseId === "") return {};
  for (let index = activities.length - 1; index >= 0; index--) {
    const activity = activities[index]!;
    if (!activity.kind.startsWith("tool.")) continue;
    const payload = payloadOf(activity);
    if (payload?.["toolCallId"] !== toolUseId) continue;
    const data = payload["data"];
    const input = isRecord(data) ? data["input"] : undefined;
    const name = isRecord(data) && typeof data["toolName"] === "string" ? data["toolName"] : undefined;
    if (!isRecord(input) || Object.keys(input).length === 0) continue;
    return { ...(name !== undefined ? { toolName: name } : {}), toolInput: input };
  }
  return {};
};

export const derivePendingApprovals = (activities: ReadonlyArray<OrchestrationThreadActivity>): Array<PendingApproval> =>
  walkRequests<PendingApproval>(
    activities,
    { open: "approval.requested", resolved: "approval.resolved", failed: "provider.approval.respond.failed" },
    (activity, payload, requestId) => {
      // A request of a kind this interface does not know (a provider's newer request) still waits for an answer:
      // it opens as a tool call, as a dynamic tool call does, so the turn never waits on a request nobody sees.
      const requestKind = requestKindFromPayload(payload) ?? "command";
      const detail = payload["detail"];
      const requestType = payload["requestType"];
      const requestedTool = payload["toolName"];
      return {
        requestId,
        requestKind,
        createdAt: activity.createdAt,
        ...(typeof detail === "string" && detail.length > 0 ? { detail } : {}),
        ...(typeof requestType === "string" && requestType.length > 0 ? { requestType } : {}),
        ...(typeof requestedTool === "string" && requestedTool.trim().length > 0 ? { toolName: requestedTool.trim() } : {}),
        ...toolCallInput(activities, payload["toolUseId"]),
      };
    },
  );

const parseQuestions = (value: unknown): Array<UserInputQuestion> => {
  if (!Array.isArray(value)) return [];
  const questions: Array<UserInputQuestion> = [];
  for (const raw of value) {
    if (typeof raw !== "object" || raw === null) continue;
    const q = raw as Record<string, unknown>;
    if (typeof q["id"] !== "string" || typeof q["header"] !== "string" || typeof q["question"] !== "string") continue;
    if (!Array.isArray(q["options"])) continue;
    const options: Array<UserInputQuestionOption> = [];
    for (const option of q["options"] as Array<unknown>) {
      if (typeof option !== "object" || option === null) continue;
      const { label, description } = option as Record<string, unknown>;
      if (typeof label === "string" && typeof description === "string") options.push({ label, description });
    }
    if (options.length === 0) continue;
    // Several answers only when the agent asked for them: a question without the flag takes one.
    questions.push({ id: q["id"], header: q["header"], question: q["question"], options, multiSelect: q["multiSelect"] === true });
  }
  return questions;
};

export const derivePendingUserInputs = (activities: ReadonlyArray<OrchestrationThreadActivity>): Array<PendingUserInput> =>
  walkRequests<PendingUserInput>(
    activities,
    { open: "user-input.requested", resolved: "user-input.resolved", failed: "provider.user-input.respond.failed" },
    (activity, payload, requestId) => {
      const questions = parseQuestions(payload["questions"]);
      return questions.length > 0 ? { requestId, createdAt: activity.createdAt, questions } : null;
    },
  );

// Plans ----------------------------------------------------------------------------------------------------------

const planCache = new WeakMap<OrchestrationThreadActivity, ActivePlanState | null>();

const planStateOf = (activity: OrchestrationThreadActivity): ActivePlanState | null => {
  const cached = planCache.get(activity);
  if (cached !== undefined) return cached;
  const payload = payloadOf(activity);
  let state: ActivePlanState | null = null;
  const plan = payload?.["plan"];
  if (payload && Array.isArray(plan)) {
    const steps: Array<{ step: string; status: PlanStepStatus }> = [];
    for (const element of plan) {
      if (typeof element !== "object" || element === null) continue;
      const { step, status } = element as Record<string, unknown>;
      if (typeof step !== "string") continue;
      steps.push({ step, status: status === "completed" || status === "inProgress" ? status : "pending" });
    }
    if (steps.length > 0) {
      const base = { createdAt: activity.createdAt, turnId: activity.turnId, steps };
      state = "explanation" in payload ? { ...base, explanation: (payload["explanation"] as string | null) ?? null } : base;
    }
  }
  planCache.set(activity, state);
  return state;
};

export const deriveActivePlanState = (
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  latestTurnId?: TurnId | null,
): ActivePlanState | null => {
  let ofLatest: OrchestrationThreadActivity | undefined;
  let any: OrchestrationThreadActivity | undefined;
  for (const activity of sortActivitiesByOrder(activities)) {
    if (activity.kind !== "turn.plan.updated") continue;
    any = activity;
    if (latestTurnId != null && activity.turnId === latestTurnId) ofLatest = activity;
  }
  const chosen = ofLatest ?? any;
  return chosen ? planStateOf(chosen) : null;
};

const turnPlanCache = new WeakMap<OrchestrationThreadActivity, WeakMap<ActivePlanState, TurnPlanEntry>>();

export const deriveTurnPlans = (activities: ReadonlyArray<OrchestrationThreadActivity>): Array<TurnPlanEntry> => {
  const entries = new Map<string, { first: OrchestrationThreadActivity; plan: ActivePlanState }>();
  for (const activity of sortActivitiesByOrder(activities)) {
    if (activity.kind !== "turn.plan.updated") continue;
    const key = activity.turnId ?? "no-turn";
    const plan = planStateOf(activity);
    if (plan === null) {
      entries.delete(key);
      continue;
    }
    const existing = entries.get(key);
    if (existing) existing.plan = plan;
    else entries.set(key, { first: activity, plan });
  }
  const result: Array<TurnPlanEntry> = [];
  for (const [key, { first, plan }] of entries) {
    // Same first activity and same snapshot: hand back the same chip object.
    let byPlan = turnPlanCache.get(first);
    if (!byPlan) {
      byPlan = new WeakMap();
      turnPlanCache.set(first, byPlan);
    }
    let entry = byPlan.get(plan);
    if (!entry) {
      entry = { id: `turn-plan:${key}`, createdAt: first.createdAt, turnId: first.turnId, plan };
      byPlan.set(plan, entry);
    }
    result.push(entry);
  }
  return result;
};

export const deriveLatestPromptSuggestion = (
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  latestTurnId?: TurnId | null,
): string | null => {
  let last: OrchestrationThreadActivity | undefined;
  for (const activity of sortActivitiesByOrder(activities)) if (activity.kind === "prompt.suggestion") last = activity;
  const payload = last ? payloadOf(last) : null;
  if (!payload) return null;
  const suggestion = typeof payload["suggestion"] === "string" ? payload["suggestion"].trim() : "";
  if (suggestion.length === 0) return null;
  const turnId = payload["turnId"];
  if (typeof turnId === "string" && latestTurnId != null && turnId !== latestTurnId) return null;
  return suggestion;
};

// Turn statistics ------------------------------------------------------------------------------------------------

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0);
const isCount = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value >= 0;

// The server's running totals of the thread, which a turn's stats carry so that the thread's figures stand however
// many of its older activities the server has let go of. Malformed totals count as none.
const readThreadTotals = (value: unknown): ThreadTotals | undefined => {
  if (typeof value !== "object" || value === null) return undefined;
  const t = value as Record<string, unknown>;
  const counts = [t["turns"], t["outputTokens"], t["thinkingTokens"], t["toolCalls"], t["apiCalls"], t["durationMs"]];
  if (!counts.every(isCount)) return undefined;
  const cost = t["costUsd"];
  return {
    turns: t["turns"] as number,
    outputTokens: t["outputTokens"] as number,
    thinkingTokens: t["thinkingTokens"] as number,
    toolCalls: t["toolCalls"] as number,
    apiCalls: t["apiCalls"] as number,
    durationMs: t["durationMs"] as number,
    costUsd: typeof cost === "number" && Number.isFinite(cost) && cost >= 0 ? cost : null,
  };
};

export const deriveTurnStats = (activities: ReadonlyArray<OrchestrationThreadActivity>): Map<TurnId, TurnStats> => {
  const latest = new Map<TurnId, OrchestrationThreadActivity>();
  for (const activity of sortActivitiesByOrder(activities)) {
    if (activity.kind === "turn.stats" && activity.turnId !== null) latest.set(activity.turnId, activity);
  }
  const stats = new Map<TurnId, TurnStats>();
  for (const [turnId, activity] of latest) {
    const p = payloadOf(activity) ?? {};
    const cost = p["costUsd"];
    const duration = p["durationMs"];
    const threadTotals = readThreadTotals(p["threadTotals"]);
    stats.set(turnId, {
      outputTokens: count(p["outputTokens"]),
      inputTokens: count(p["inputTokens"]),
      thinkingTokens: count(p["thinkingTokens"]),
      toolCalls: count(p["toolCalls"]),
      apiCalls: count(p["apiCalls"]),
      textChars: count(p["textChars"]),
      costUsd: typeof cost === "number" && Number.isFinite(cost) && cost >= 0 ? cost : null,
      completed: p["completed"] === true,
      durationMs: typeof duration === "number" && Number.isFinite(duration) ? duration : null,
      ...(threadTotals ? { threadTotals } : {}),
    });
  }
  return stats;
};

const STAT_KEYS: ReadonlyArray<Exclude<keyof TurnStats, "threadTotals">> = [
  "outputTokens",
  "inputTokens",
  "thinkingTokens",
  "toolCalls",
  "apiCalls",
  "textChars",
  "costUsd",
  "completed",
  "durationMs",
];
const TOTAL_KEYS: ReadonlyArray<keyof ThreadTotals> = ["turns", "outputTokens", "thinkingTokens", "toolCalls", "apiCalls", "durationMs", "costUsd"];

const totalsEqual = (a: ThreadTotals | undefined, b: ThreadTotals | undefined): boolean =>
  a === b || (a !== undefined && b !== undefined && TOTAL_KEYS.every((key) => a[key] === b[key]));

export const turnStatsMapsEqual = (a: ReadonlyMap<TurnId, TurnStats>, b: ReadonlyMap<TurnId, TurnStats>): boolean => {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const [turnId, left] of a) {
    const right = b.get(turnId);
    if (!right || STAT_KEYS.some((key) => left[key] !== right[key]) || !totalsEqual(left.threadTotals, right.threadTotals))
      return false;
  }
  return true;
};

export const estimateLiveOutputTokens = (input: {
  readonly stats: TurnStats | null | undefined;
  readonly liveThinkingTokens: number | null;
  readonly assistantChars: number;
}): number => {
  const reported = input.stats?.outputTokens ?? 0;
  const beyond = Math.max(0, input.assistantChars - (input.stats?.textChars ?? 0));
  return reported + Math.max(0, input.liveThinkingTokens ?? 0) + Math.ceil(beyond / 4);
};

/**
 * Over all the thread's turns: the totals the last turn with recorded totals carries (its turns and every one before
 * it, including those whose activities the server no longer holds), plus each turn after it; a thread whose stats
 * carry no totals (recorded before they were) adds up the turns it holds.
 */
export const summarizeThreadTotals = (stats: ReadonlyMap<TurnId, TurnStats>): ThreadTotals => {
  const turns = [...stats.values()];
  let from = 0;
  for (let i = turns.length - 1; i >= 0; i--) {
    if (turns[i]!.threadTotals) {
      from = i + 1;
      break;
    }
  }
  const base = from > 0 ? turns[from - 1]!.threadTotals! : undefined;
  let outputTokens = base?.outputTokens ?? 0;
  let thinkingTokens = base?.thinkingTokens ?? 0;
  let toolCalls = base?.toolCalls ?? 0;
  let apiCalls = base?.apiCalls ?? 0;
  let durationMs = base?.durationMs ?? 0;
  let costUsd: number | null = base?.costUsd ?? null;
  for (const turn of turns.slice(from)) {
    outputTokens += turn.outputTokens;
    thinkingTokens += turn.thinkingTokens;
    toolCalls += turn.toolCalls;
    apiCalls += turn.apiCalls;
    durationMs += turn.durationMs ?? 0;
    if (turn.costUsd !== null) costUsd = (costUsd ?? 0) + turn.costUsd;
  }
  return { outputTokens, thinkingTokens, toolCalls, apiCalls, durationMs, costUsd, turns: (base?.turns ?? 0) + turns.length - from };
};

// Live phase and session -----------------------------------------------------------------------------------------

export const deriveLiveTurnPhase = (
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  turnId: TurnId | null | undefined,
): LiveTurnPhase | null => {
  if (turnId == null) return null;
  let phaseRow: OrchestrationThreadActivity | undefined;
  let reasoningRow: OrchestrationThreadActivity | undefined;
  for (const activity of sortActivitiesByOrder(activities)) {
    if (activity.turnId !== turnId) continue;
    if (activity.kind === "turn.phase") phaseRow = activity;
    else if (activity.kind === "reasoning.progress") reasoningRow = activity;
  }
  const payload = phaseRow ? payloadOf(phaseRow) : null;
  if (!phaseRow || !payload || typeof payload["phase"] !== "string") return null;
  const phase = payload["phase"];
  const label = typeof payload["label"] === "string" && payload["label"].length > 0 ? payload["label"] : phaseRow.summary;
  const detail = typeof payload["detail"] === "string" && payload["detail"].length > 0 ? payload["detail"] : null;
  const since = typeof payload["since"] === "string" ? payload["since"] : phaseRow.createdAt;
  let estimatedTokens: number | null = null;
  if (phase === "thinking" && reasoningRow) {
    const estimate = payloadOf(reasoningRow)?.["estimatedTokens"];
    if (typeof estimate === "number" && Number.isFinite(estimate) && estimate > 0) estimatedTokens = estimate;
  }
  return { phase, label, detail, since, estimatedTokens };
};

type LatestTurnTimes = Pick<OrchestrationLatestTurn, "turnId" | "startedAt" | "completedAt">;
type SessionState = Pick<OrchestrationSession, "status" | "activeTurnId">;

export const isLatestTurnSettled = (latestTurn: LatestTurnTimes | null | undefined, session: SessionState | null | undefined): boolean => {
  if (!latestTurn?.startedAt || !latestTurn.completedAt) return false;
  if (!session) return true;
  return session.status !== "running";
};

export const deriveActiveWorkStartedAt = (
  latestTurn: LatestTurnTimes | null | undefined,
  session: SessionState | null | undefined,
  sendStartedAt: string | null | undefined,
): string | null => {
  const sent = sendStartedAt ?? null;
  if (session?.status === "running" && session.activeTurnId) {
    return latestTurn?.turnId === session.activeTurnId ? (latestTurn.startedAt ?? sent) : sent;
  }
  if (!isLatestTurnSettled(latestTurn, session)) return latestTurn?.startedAt ?? sent;
  return sent;
};

export const inferCheckpointTurnCountByTurnId = (
  summaries: ReadonlyArray<Pick<OrchestrationCheckpointSummary, "turnId" | "completedAt">>,
): Record<string, number> => {
  const ordered = [...summaries].sort((a, b) => (a.completedAt < b.completedAt ? -1 : a.completedAt > b.completedAt ? 1 : 0));
  const counts: Record<string, number> = {};
  ordered.forEach((summary, index) => {
    counts[summary.turnId] = index + 1;
  });
  return counts;
};

export const derivePhase = (session: Pick<OrchestrationSession, "status"> | null | undefined): SessionPhase => {
  if (!session) return "disconnected";
  switch (session.status) {
    case "stopped":
    case "interrupted":
    case "error":
      return "disconnected";
    case "starting":
      return "connecting";
    case "running":
      return "running";
    default:
      return "ready";
  }
};

// Duration text of the "Worked for" labels.
export const formatDuration = (ms: number): string => {
  if (!Number.isFinite(ms) || ms < 0) return "0ms";
  if (ms < 1000) return `${Math.max(1, Math.round(ms))}ms`;
  if (ms < 10_000) {
    const tenths = Math.round(ms / 100) / 10;
    return tenths >= 10 ? "10s" : `${tenths.toFixed(1)}s`;
  }
  if (ms < 60_000) {
    const seconds = Math.round(ms / 1000);
    return seconds >= 60 ? "1m" : `${seconds}s`;
  }
  let minutes = Math.floor(ms / 60_000);
  let seconds = Math.round((ms - minutes * 60_000) / 1000);
  if (seconds >= 60) {
    minutes += 1;
    seconds = 0;
  }
  return seconds === 0 ? `${minutes}m` : `${minutes}m ${seconds}s`;
};
