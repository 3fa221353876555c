// Folds one thread-stream event into the open thread. A streaming turn sends an event per text delta, so every
// member the event does not touch keeps its object and the work per event follows the size of the change.
import {
  compareThreadActivities,
  type OrchestrationCheckpointSummary,
  type OrchestrationEvent,
  type OrchestrationEventOf,
  type OrchestrationLatestTurn,
  type OrchestrationMessage,
  type OrchestrationProposedPlan,
  type OrchestrationSession,
  type OrchestrationThread,
  type OrchestrationThreadActivity,
} from "@kavri/contracts";
import { noteSharedPrefix } from "@kavri/shared/sharedPrefix";

export type ThreadDetailResult =
  | { readonly kind: "updated"; readonly thread: OrchestrationThread }
  | { readonly kind: "deleted" }
  | { readonly kind: "unchanged" };

const UNCHANGED: ThreadDetailResult = { kind: "unchanged" };
const DELETED: ThreadDetailResult = { kind: "deleted" };

type Activity = OrchestrationThreadActivity;
type Checkpoint = OrchestrationCheckpointSummary;
type LatestTurn = OrchestrationLatestTurn;

const updated = (thread: OrchestrationThread, patch: Partial<OrchestrationThread>): ThreadDetailResult => ({
  kind: "updated",
  thread: { ...thread, ...patch },
});

// Orders --------------------------------------------------------------------------------------------------------

const compareText = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

const comparePlans = (a: OrchestrationProposedPlan, b: OrchestrationProposedPlan): number =>
  compareText(a.createdAt, b.createdAt) || compareText(a.id, b.id);

const compareCheckpoints = (a: Checkpoint, b: Checkpoint): number => {
  const left = a.checkpointTurnCount as number | undefined;
  const right = b.checkpointTurnCount as number | undefined;
  if (left === undefined || right === undefined) return left === right ? 0 : left === undefined ? 1 : -1;
  return left - right;
};

// Context-window activities -------------------------------------------------------------------------------------

/** A context-window reading the meter can use: only the newest of a turn is kept. */
export const isResolvableContextWindowActivity = (activity: Activity): boolean => {
  if (activity.kind !== "context-window.updated") return false;
  const payload = activity.payload;
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return false;
  const used = (payload as Record<string, unknown>)["usedTokens"];
  return typeof used === "number" && Number.isFinite(used) && used >= 0;
};

// Null is one more turn value, kept apart from every id.
const turnKey = (turnId: string | null): string => (turnId === null ? "\u0000null" : `=${turnId}`);

interface ActivityIndex {
  readonly byId: Map<string, Activity>;
  readonly contextByTurn: Map<string, Array<Activity>>;
}

// The index travels with the newest list only; an older list (or one from a snapshot) takes the full path.
const activityIndexes = new WeakMap<ReadonlyArray<Activity>, ActivityIndex>();

const buildIndex = (list: ReadonlyArray<Activity>): ActivityIndex | undefined => {
  const byId = new Map<string, Activity>();
  const contextByTurn = new Map<string, Array<Activity>>();
  for (const activity of list) {
    if (byId.has(activity.id)) return undefined;
    byId.set(activity.id, activity);
    if (isResolvableContextWindowActivity(activity)) {
      const key = turnKey(activity.turnId);
      const bucket = contextByTurn.get(key);
      if (bucket) bucket.push(activity);
      else contextByTurn.set(key, [activity]);
    }
  }
  return { byId, contextByTurn };
};

/** The first position whose activity sorts after `activity`. */
const upperBound = (list: ReadonlyArray<Activity>, activity: Activity): number => {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (compareThreadActivities(list[middle]!, activity) <= 0) low = middle + 1;
    else high = middle;
  }
  return low;
};

/** The position of an activity known to be in the sorted list, found by its order. */
const positionOf = (list: ReadonlyArray<Activity>, activity: Activity): number => {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (compareThreadActivities(list[middle]!, activity) < 0) low = middle + 1;
    else high = middle;
  }
  for (let index = low; index < list.length; index++) {
    if (list[index] === activity) return index;
    if (compareThreadActivities(list[index]!, activity) > 0) break;
  }
  return list.indexOf(activity);
};

const insertActivityFull = (list: ReadonlyArray<Activity>, activity: Activity): Array<Activity> => {
  const resolvable = isResolvableContextWindowActivity(activity);
  const next = list.filter(
    (existing) =>
      existing.id !== activity.id &&
      !(resolvable && existing.turnId === activity.turnId && isResolvableContextWindowActivity(existing)),
  );
  next.push(activity);
  next.sort(compareThreadActivities);
  const index = buildIndex(next);
  if (index) activityIndexes.set(next, index);
  return next;
};

/** Inserts in sort order after every equal-ordered activity, replacing what the activity supersedes. */
export const insertActivity = (list: ReadonlyArray<Activity>, activity: Activity): Array<Activity> => {
  const index = activityIndexes.get(list);
  if (!index) return insertActivityFull(list, activity);
  const removed = new Set<Activity>();
  const sameId = index.byId.get(activity.id);
  if (sameId) removed.add(sameId);
  const resolvable = isResolvableContextWindowActivity(activity);
  const key = turnKey(activity.turnId);
  if (resolvable) for (const previous of index.contextByTurn.get(key) ?? []) removed.add(previous);
  // One pass builds the new list: removals are skipped, and the removed items do not move the insertion point.
  const skip = new Set<number>();
  for (const item of removed) {
    const position = positionOf(list, item);
    if (position >= 0) skip.add(position);
  }
  const insertAt = upperBound(list, activity);
  const next = new Array<Activity>(list.length - skip.size + 1);
  let write = 0;
  for (let read = 0; read <= list.length; read++) {
    if (read === insertAt) next[write++] = activity;
    if (read < list.length && !skip.has(read)) next[write++] = list[read]!;
  }
  // Hand the index on: the previous list no longer carries it.
  activityIndexes.delete(list);
  for (const item of removed) {
    if (index.byId.get(item.id) === item) index.byId.delete(item.id);
    if (isResolvableContextWindowActivity(item)) {
      const bucket = index.contextByTurn.get(turnKey(item.turnId));
      if (bucket) {
        const at = bucket.indexOf(item);
        if (at >= 0) bucket.splice(at, 1);
        if (bucket.length === 0) index.contextByTurn.delete(turnKey(item.turnId));
      }
    }
  }
  index.byId.set(activity.id, activity);
  if (resolvable) index.contextByTurn.set(key, [activity]);
  activityIndexes.set(next, index);
  return next;
};

/** Whether the list carries the insertion index (for tests and benchmarks). */
export const hasActivityIndex = (list: ReadonlyArray<Activity>): boolean => activityIndexes.has(list);

// Latest turn ---------------------------------------------------------------------------------------------------

const latestTurnsEqual = (a: LatestTurn, b: LatestTurn): boolean =>
  a.turnId === b.turnId &&
  a.state === b.state &&
  a.requestedAt === b.requestedAt &&
  a.startedAt === b.startedAt &&
  a.completedAt === b.completedAt &&
  a.assistantMessageId === b.assistantMessageId &&
  (a.sourceProposedPlan === undefined) === (b.sourceProposedPlan === undefined);

const keepIfEqual = (previous: LatestTurn | null, next: LatestTurn): LatestTurn =>
  previous !== null && latestTurnsEqual(previous, next) ? previous : next;

const isTurnStillRunning = (session: OrchestrationSession | null, turnId: string | null): boolean =>
  turnId !== null && session !== null && session.status === "running" && session.activeTurnId === turnId;

const checkpointTurnState = (status: Checkpoint["status"]): LatestTurn["state"] =>
  status === "error" ? "error" : "completed";

/** A turn already settled as stopped or failed keeps that state: its checkpoint is taken after the stop. */
const settledTurnState = (previous: LatestTurn | null, turnId: string, status: Checkpoint["status"]): LatestTurn["state"] =>
  previous !== null && previous.turnId === turnId && (previous.state === "interrupted" || previous.state === "error")
    ? previous.state
    : checkpointTurnState(status);

// Events --------------------------------------------------------------------------------------------------------

type EventOf<T extends OrchestrationEvent["type"]> = OrchestrationEventOf<T>;

const messageSent = (thread: OrchestrationThread, event: EventOf<"thread.message-sent">): ThreadDetailResult => {
  const payload = event.payload;
  const incoming: OrchestrationMessage = {
    id: payload.messageId,
    role: payload.role,
    text: payload.text,
    ...(payload.attachments !== undefined ? { attachments: payload.attachments } : {}),
    turnId: payload.turnId,
    streaming: payload.streaming,
    createdAt: payload.createdAt,
    updatedAt: payload.updatedAt,
  };
  let messages: Array<OrchestrationMessage> | undefined;
  const source = thread.messages;
  let firstReplaced = source.length;
  for (let index = source.length - 1; index >= 0; index--) {
    const old = source[index]!;
    if (old.id !== incoming.id) continue;
    messages ??= source.slice();
    firstReplaced = index;
    const text = incoming.streaming ? old.text + incoming.text : incoming.text !== "" ? incoming.text : old.text;
    messages[index] = {
      ...old,
      text,
      streaming: incoming.streaming,
      turnId: incoming.turnId,
      updatedAt: incoming.streaming ? old.updatedAt : incoming.updatedAt,
      ...(incoming.attachments !== undefined ? { attachments: incoming.attachments } : {}),
    };
  }
  if (!messages) {
    messages = source.slice();
    messages.push(incoming);
  }
  // the timeline's readers then compare only from the replaced message on, not the thousands before it
  noteSharedPrefix(messages, source, firstReplaced);

  let latestTurn = thread.latestTurn;
  let checkpoints = thread.checkpoints;
  const turnId = incoming.turnId;
  if (incoming.role === "assistant" && turnId !== null) {
    if (latestTurn === null || latestTurn.turnId === turnId) {
      const previous = latestTurn;
      const settles = !incoming.streaming && !isTurnStillRunning(thread.session, turnId);
      const next: LatestTurn = {
        turnId,
        state: settles
          ? previous !== null && (previous.state === "interrupted" || previous.state === "error")
            ? previous.state
            : "completed"
          : "running",
        requestedAt: previous?.requestedAt ?? incoming.createdAt,
        startedAt: previous?.startedAt ?? incoming.createdAt,
        completedAt: settles ? incoming.updatedAt : (previous?.completedAt ?? null),
        assistantMessageId: incoming.id,
      };
      latestTurn = keepIfEqual(previous, next);
    }
    let rebound: Array<Checkpoint> | undefined;
    for (let index = 0; index < checkpoints.length; index++) {
      const checkpoint = checkpoints[index]!;
      if (checkpoint.turnId !== turnId || checkpoint.assistantMessageId === incoming.id) continue;
      rebound ??= checkpoints.slice();
      rebound[index] = { ...checkpoint, assistantMessageId: incoming.id };
    }
    if (rebound) checkpoints = rebound;
  }
  return updated(thread, { messages, latestTurn, checkpoints, updatedAt: event.occurredAt });
};

const sessionSet = (thread: OrchestrationThread, event: EventOf<"thread.session-set">): ThreadDetailResult => {
  const session = event.payload.session;
  const previous = thread.latestTurn;
  let latestTurn = previous;
  if (session.status === "running" && session.activeTurnId !== null) {
    const same = previous !== null && previous.turnId === session.activeTurnId ? previous : null;
    latestTurn = keepIfEqual(previous, {
      turnId: session.activeTurnId,
      state: "running",
      requestedAt: same?.requestedAt ?? session.updatedAt,
      startedAt: same?.startedAt ?? session.updatedAt,
      completedAt: null,
      assistantMessageId: same?.assistantMessageId ?? null,
    });
  } else if (previous !== null && previous.state === "running") {
    const settled: LatestTurn["state"] | undefined =
      session.status === "idle" || session.status === "ready"
        ? "completed"
        : session.status === "error"
          ? "error"
          : session.status === "interrupted" || session.status === "stopped"
            ? "interrupted"
            : undefined;
    if (settled !== undefined) latestTurn = { ...previous, state: settled, completedAt: session.updatedAt };
  }
  return updated(thread, { session, latestTurn, updatedAt: event.occurredAt });
};

const turnDiffCompleted = (
  thread: OrchestrationThread,
  event: EventOf<"thread.turn-diff-completed">,
): ThreadDetailResult => {
  const payload = event.payload;
  const existing = thread.checkpoints.find((checkpoint) => checkpoint.turnId === payload.turnId);
  // A checkpoint that could not be captured never hides one that was.
  if (existing && existing.status !== "missing" && payload.status === "missing") return UNCHANGED;
  const checkpoint: Checkpoint = {
    turnId: payload.turnId,
    checkpointTurnCount: payload.checkpointTurnCount,
    checkpointRef: payload.checkpointRef,
    status: payload.status,
    files: payload.files,
    assistantMessageId: payload.assistantMessageId,
    completedAt: payload.completedAt,
  };
  const checkpoints = thread.checkpoints.filter((item) => item.turnId !== payload.turnId);
  checkpoints.push(checkpoint);
  checkpoints.sort(compareCheckpoints);
  let latestTurn = thread.latestTurn;
  const previous = latestTurn;
  if (
    !isTurnStillRunning(thread.session, payload.turnId) &&
    (previous === null || previous.turnId === payload.turnId)
  ) {
    latestTurn = keepIfEqual(previous, {
      turnId: payload.turnId,
      state: settledTurnState(previous, payload.turnId, payload.status),
      requestedAt: previous?.requestedAt ?? payload.completedAt,
      startedAt: previous?.startedAt ?? payload.completedAt,
      completedAt: payload.completedAt,
      assistantMessageId: payload.assistantMessageId,
    });
  }
  return updated(thread, { checkpoints, latestTurn, updatedAt: event.occurredAt });
};

/**
 * The messages a revert to `turnCount` keeps, as the server's projection keeps them: system messages, those of a
 * retained turn, and, for users and then for the assistant, the earliest messages without a turn until the role
 * has `turnCount` of them. A user's message carries no turn (it is sent before its turn starts), so keeping every
 * message without one would leave the reverted prompts on the page until the next reload.
 */
const retainMessagesAfterRevert = (
  messages: OrchestrationThread["messages"],
  retained: ReadonlySet<string>,
  turnCount: number,
): OrchestrationThread["messages"] => {
  const kept = new Set(messages.filter((message) => message.role === "system" || (message.turnId != null && retained.has(message.turnId))));
  for (const role of ["user", "assistant"] as const) {
    let count = 0;
    for (const message of kept) if (message.role === role) count += 1;
    if (count >= turnCount) continue;
    const candidates = messages
      .filter((message) => message.role === role && message.turnId == null)
      .sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    for (const message of candidates.slice(0, turnCount - count)) kept.add(message);
  }
  return messages.filter((message) => kept.has(message));
};

const reverted = (thread: OrchestrationThread, event: EventOf<"thread.reverted">): ThreadDetailResult => {
  const turnCount = event.payload.turnCount;
  const checkpoints = thread.checkpoints
    .filter((checkpoint) => checkpoint.checkpointTurnCount <= turnCount)
    .sort(compareCheckpoints);
  const retained = new Set<string>(checkpoints.map((checkpoint) => checkpoint.turnId));
  const keeps = (turnId: string | null) => turnId === null || retained.has(turnId);
  const last = checkpoints[checkpoints.length - 1];
  const latestTurn: LatestTurn | null = last
    ? {
        turnId: last.turnId,
        state: checkpointTurnState(last.status),
        requestedAt: last.completedAt,
        startedAt: last.completedAt,
        completedAt: last.completedAt,
        assistantMessageId: last.assistantMessageId ?? null,
      }
    : null;
  return updated(thread, {
    checkpoints,
    messages: retainMessagesAfterRevert(thread.messages, retained, turnCount),
    proposedPlans: thread.proposedPlans.filter((plan) => keeps(plan.turnId)),
    activities: thread.activities.filter((activity) => keeps(activity.turnId)),
    latestTurn,
    updatedAt: event.occurredAt,
  });
};

const threadCreated = (event: EventOf<"thread.created">): OrchestrationThread => {
  const payload = event.payload;
  return {
    id: payload.threadId,
    projectId: payload.projectId,
    title: payload.title,
    modelSelection: payload.modelSelection,
    runtimeMode: payload.runtimeMode,
    interactionMode: payload.interactionMode,
    branch: payload.branch,
    worktreePath: payload.worktreePath,
    latestTurn: null,
    createdAt: payload.createdAt,
    updatedAt: payload.updatedAt,
    archivedAt: null,
    settledOverride: null,
    settledAt: null,
    snoozedUntil: null,
    snoozedAt: null,
    deletedAt: null,
    messages: [],
    proposedPlans: [],
    activities: [],
    checkpoints: [],
    session: null,
  };
};

/**
 * The next thread after one event: "updated" with a new thread object, "deleted", or "unchanged". Never fails and
 * never changes its inputs. Sequences are the caller's business.
 */
export const applyThreadDetailEvent = (
  thread: OrchestrationThread | null,
  event: OrchestrationEvent,
): ThreadDetailResult => {
  if (event.type === "thread.created") return { kind: "updated", thread: threadCreated(event) };
  if (event.type === "thread.deleted") return DELETED;
  if (thread === null) return UNCHANGED;
  switch (event.type) {
    case "thread.archived":
      return updated(thread, {
        archivedAt: event.payload.archivedAt,
        titleRegeneration: null,
        updatedAt: event.payload.updatedAt,
      });
    case "thread.unarchived":
      return updated(thread, { archivedAt: null, updatedAt: event.payload.updatedAt });
    case "thread.settled":
      return updated(thread, {
        settledOverride: "settled",
        settledAt: event.payload.settledAt,
        updatedAt: event.payload.updatedAt,
      });
    case "thread.unsettled":
      return updated(thread, {
        settledOverride: event.payload.reason === "user" ? "active" : null,
        settledAt: null,
        updatedAt: event.payload.updatedAt,
      });
    case "thread.snoozed":
      return updated(thread, {
        snoozedUntil: event.payload.snoozedUntil,
        snoozedAt: event.payload.snoozedAt,
        updatedAt: event.payload.updatedAt,
      });
    case "thread.unsnoozed":
      return updated(thread, { snoozedUntil: null, snoozedAt: null, updatedAt: event.payload.updatedAt });
    case "thread.pinned":
      return updated(thread, {
        pinnedAt: event.payload.pinnedAt,
        ...(event.payload.pinOrderKey !== undefined ? { pinOrderKey: event.payload.pinOrderKey } : {}),
        updatedAt: event.payload.updatedAt,
      });
    case "thread.unpinned":
      return updated(thread, { pinnedAt: null, pinOrderKey: null, updatedAt: event.payload.updatedAt });
    case "thread.pin-reordered":
      return updated(thread, { pinOrderKey: event.payload.orderKey, updatedAt: event.payload.updatedAt });
    case "thread.meta-updated": {
      const payload = event.payload;
      return updated(thread, {
        ...(payload.title !== undefined ? { title: payload.title } : {}),
        ...(payload.titleRegeneration !== undefined ? { titleRegeneration: payload.titleRegeneration } : {}),
        ...(payload.modelSelection !== undefined ? { modelSelection: payload.modelSelection } : {}),
        ...(payload.branch !== undefined ? { branch: payload.branch } : {}),
        ...(payload.worktreePath !== undefined ? { worktreePath: payload.worktreePath } : {}),
        updatedAt: payload.updatedAt,
      });
    }
    case "thread.runtime-mode-set":
      return updated(thread, { runtimeMode: event.payload.runtimeMode, updatedAt: event.payload.updatedAt });
    case "thread.interaction-mode-set":
      return updated(thread, { interactionMode: event.payload.interactionMode, updatedAt: event.payload.updatedAt });
    case "thread.qlix-account-set":
      return updated(thread, { qlixAccount: event.payload.account, updatedAt: event.payload.updatedAt });
    case "thread.turn-start-requested":
      return updated(thread, {
        ...(event.payload.modelSelection !== undefined ? { modelSelection: event.payload.modelSelection } : {}),
        runtimeMode: event.payload.runtimeMode,
        interactionMode: event.payload.interactionMode,
        updatedAt: event.occurredAt,
      });
    case "thread.turn-interrupt-requested": {
      const latest = thread.latestTurn;
      const turnId = event.payload.turnId;
      if (turnId === undefined || latest === null || latest.turnId !== turnId) return UNCHANGED;
      return updated(thread, {
        latestTurn: {
          ...latest,
          state: "interrupted",
          startedAt: latest.startedAt ?? event.payload.createdAt,
          completedAt: latest.completedAt ?? event.payload.createdAt,
        },
        updatedAt: event.occurredAt,
      });
    }
    case "thread.message-sent":
      return messageSent(thread, event);
    case "thread.session-set":
      return sessionSet(thread, event);
    case "thread.session-stop-requested": {
      const session = thread.session;
      if (session === null) return UNCHANGED;
      return updated(thread, {
        session: { ...session, status: "stopped", activeTurnId: null, updatedAt: event.payload.createdAt },
        updatedAt: event.occurredAt,
      });
    }
    case "thread.proposed-plan-upserted": {
      const plan = event.payload.proposedPlan;
      const proposedPlans = thread.proposedPlans.filter((item) => item.id !== plan.id);
      proposedPlans.push(plan);
      proposedPlans.sort(comparePlans);
      return updated(thread, { proposedPlans, updatedAt: event.occurredAt });
    }
    case "thread.turn-diff-completed":
      return turnDiffCompleted(thread, event);
    case "thread.reverted":
      return reverted(thread, event);
    case "thread.activity-appended":
      return updated(thread, {
        activities: insertActivity(thread.activities, event.payload.activity),
        updatedAt: event.occurredAt,
      });
    default:
      return UNCHANGED;
  }
};
