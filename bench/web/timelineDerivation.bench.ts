// Timeline derivation hot paths on a large thread: 10,000 messages and 1,000 tool calls (about 5,000 activities).
// Measures the whole derivation the timeline runs per thread update: work log, activity state (requests, plans,
// turn statistics), timeline entries and stable rows. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts timelineDerivation
import type { OrchestrationMessage, OrchestrationThreadActivity, TurnId } from "@kavri/contracts";
import { bench, describe } from "vitest";
import {
  computeStableMessagesTimelineRows,
  createMessagesTimelineRowsDeriver,
  deriveMessagesTimelineRows,
  EMPTY_STABLE_ROWS_STATE,
  type StableMessagesTimelineRowsState,
} from "../../apps/web/src/features/timeline/MessagesTimeline.logic.ts";
import {
  deriveActivePlanState,
  derivePendingApprovals,
  derivePendingUserInputs,
  deriveTurnPlans,
  deriveTurnStats,
} from "../../apps/web/src/features/timeline/activity/activityState.ts";
import { untouchedTimelineView } from "../../apps/web/src/features/timeline/activity/testActivities.ts";
import { deriveTimelineEntries, deriveWorkLogEntries } from "../../apps/web/src/features/timeline/activity/workLog.ts";

const MESSAGES = 10_000;
const TOOL_CALLS = 1_000;
const TURNS = MESSAGES / 2;
const iso = (ms: number) => new Date(Date.UTC(2026, 0, 1) + ms).toISOString();
const turnId = (n: number) => `turn-${n}` as TurnId;

const buildThread = () => {
  const messages: Array<OrchestrationMessage> = [];
  const activities: Array<OrchestrationThreadActivity> = [];
  let sequence = 0;
  const push = (kind: string, turn: number, at: number, payload: Record<string, unknown>, tone: OrchestrationThreadActivity["tone"] = "tool") =>
    activities.push({
      id: `act-${sequence}`,
      kind,
      tone,
      summary: kind,
      payload,
      turnId: turnId(turn),
      sequence: sequence++,
      createdAt: iso(at),
    } as OrchestrationThreadActivity);
  for (let turn = 0; turn < TURNS; turn++) {
    const base = turn * 10_000;
    const last = turn === TURNS - 1;
    messages.push({ id: `u-${turn}`, role: "user", text: `Question ${turn}`, turnId: null, streaming: false, createdAt: iso(base), updatedAt: iso(base) } as OrchestrationMessage);
    if (turn % (TURNS / TOOL_CALLS) === 0) {
      const call = `call-${turn}`;
      const data = { item: { command: `bash -lc "npm test -- ${turn}"` } };
      push("tool.started", turn, base + 10, { toolCallId: call, itemType: "command_execution" });
      push("tool.updated", turn, base + 20, { toolCallId: call, itemType: "command_execution", status: "inProgress", title: "Ran command", data });
      push("tool.progress", turn, base + 30, { toolCallId: call });
      push("tool.updated", turn, base + 40, { toolCallId: call, itemType: "command_execution", status: "inProgress", title: "Ran command", data });
      push("tool.completed", turn, base + 50, { toolCallId: call, itemType: "command_execution", title: "Ran command", output: `ok ${turn}\n<exited with exit code 0>`, data });
    }
    messages.push({
      id: `a-${turn}`,
      role: "assistant",
      text: `Answer ${turn} `.repeat(20),
      turnId: turnId(turn),
      streaming: last,
      createdAt: iso(base + 100),
      updatedAt: iso(base + 200),
    } as OrchestrationMessage);
  }
  return { messages, activities };
};

const { messages: baseMessages, activities: baseActivities } = buildThread();
const latestTurn = { turnId: turnId(TURNS - 1), state: "running" as const, startedAt: iso((TURNS - 1) * 10_000), completedAt: null };

const derive = (
  messages: ReadonlyArray<OrchestrationMessage>,
  activities: ReadonlyArray<OrchestrationThreadActivity>,
  previous: StableMessagesTimelineRowsState,
): StableMessagesTimelineRowsState => {
  derivePendingApprovals(activities);
  derivePendingUserInputs(activities);
  deriveActivePlanState(activities, latestTurn.turnId);
  deriveTurnStats(activities);
  const work = deriveWorkLogEntries(activities);
  const entries = deriveTimelineEntries(messages, [], work, deriveTurnPlans(activities));
  const rows = deriveMessagesTimelineRows({
    entries,
    latestTurn,
    runningTurnId: latestTurn.turnId,
    ...untouchedTimelineView(),
    isWorking: true,
    workingStartedAt: latestTurn.startedAt,
  });
  return computeStableMessagesTimelineRows(rows, previous);
};

// Fresh objects, so no cache keyed by the previous thread's objects helps (the thread-open case).
const freshCopy = () => ({
  messages: baseMessages.map((m) => ({ ...m })),
  activities: baseActivities.map((a) => ({ ...a })),
});

describe("timeline derivation, 10,000 messages and 1,000 tool calls", () => {
  // A gauge of the machine's load: on an idle machine this takes well under a millisecond.
  bench("reference: 10,000 map insertions", () => {
    const map = new Map<string, number>();
    for (let i = 0; i < MESSAGES; i++) map.set(baseMessages[i]!.id, i);
  });

  bench("copy the thread objects only (baseline of the cold case)", () => {
    freshCopy();
  });

  bench("full derivation with cold caches (thread open)", () => {
    const { messages, activities } = freshCopy();
    derive(messages, activities, EMPTY_STABLE_ROWS_STATE);
  });

  let streamedState = derive(baseMessages, baseActivities, EMPTY_STABLE_ROWS_STATE);
  let tokens = 0;
  bench("re-derivation after one streamed token", () => {
    const messages = baseMessages.slice();
    const last = messages[messages.length - 1]!;
    messages[messages.length - 1] = { ...last, text: `${last.text}${tokens++ % 10}` };
    streamedState = derive(messages, baseActivities, streamedState);
  });

  let activityState = derive(baseMessages, baseActivities, EMPTY_STABLE_ROWS_STATE);
  let added = 0;
  bench("re-derivation after one new activity", () => {
    const n = added++;
    const fresh = {
      id: `new-${n}`,
      kind: "tool.updated",
      tone: "tool",
      summary: "Ran command",
      payload: { toolCallId: `live-${n}`, itemType: "command_execution", status: "inProgress", data: { command: "ls" } },
      turnId: latestTurn.turnId,
      sequence: baseActivities.length + n,
      createdAt: iso((TURNS - 1) * 10_000 + 500),
    } as OrchestrationThreadActivity;
    activityState = derive(baseMessages, [...baseActivities, fresh], activityState);
  });
});

describe("timeline rows alone, one streamed token into a thread of 10,000 messages", () => {
  const none: ReadonlySet<string> = new Set();
  const noMap = new Map();
  const rowsInput = (messages: ReadonlyArray<OrchestrationMessage>) => ({
    entries: deriveTimelineEntries(messages, [], deriveWorkLogEntries(baseActivities)),
    latestTurn,
    runningTurnId: latestTurn.turnId,
    expandedTurnIds: none,
    collapsedTurnIds: none,
    expandedWorkGroupIds: none,
    collapsedWorkGroupIds: none,
    turnFoldsExpandedByDefault: false,
    workGroupsExpandedByDefault: false,
    isWorking: true,
    workingStartedAt: latestTurn.startedAt,
    turnDiffSummaryByAssistantMessageId: noMap,
    revertTurnCountByUserMessageId: noMap,
  });
  let tokens = 0;
  const streamed = () => {
    const messages = baseMessages.slice();
    const last = messages[messages.length - 1]!;
    messages[messages.length - 1] = { ...last, text: `${last.text}${tokens++ % 10}` };
    return rowsInput(messages);
  };
  bench("every row derived again", () => {
    deriveMessagesTimelineRows(streamed());
  });
  const deriveRows = createMessagesTimelineRowsDeriver();
  deriveRows(rowsInput(baseMessages));
  bench("only the live turn's rows derived again (the timeline's way)", () => {
    deriveRows(streamed());
  });
});
