// Timeline derivation hot paths on a large thread: 10,000 messages and 1,000 tool calls (about 5,000 activities).
// Measures the whole derivation the timeline runs per thread update: work log, activity state (requests, plans,
// turn statistics), timeline entries and stable rows. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts timelineDerivation
import type { OrchestrationMessage, OrchestrationThreadActivity } from "@kavri/contracts";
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
import { deriveTimelineEntries } from "../../apps/web/src/features/timeline/activity/timelineEntries.ts";
import { deriveWorkLogEntries } from "../../apps/web/src/features/timeline/activity/workLog.ts";
import { buildLargeThread, iso, largeThreadLatestTurn, MESSAGES, TURNS } from "./largeThread.ts";

const { messages: baseMessages, activities: baseActivities } = buildLargeThread();
const latestTurn = largeThreadLatestTurn;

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
