// One streamed token through the thread view's reactive timeline on a thread of 10,000 messages and 1,000 tool
// calls: the thread object is replaced (the reply's text grows, activities keep their identity), and the timeline's
// memos (createThreadTimeline), its rows (the incremental deriver and the stable rows, as MessagesTimeline runs them)
// and the minimap's items settle. Goal: 2 ms of script per token. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/timelineToken.vitest.config.ts
import { bench, describe } from "vitest";
import { createMemo, createRoot, createSignal } from "solid-js";
import type { OrchestrationMessage } from "@kavri/contracts";
import { createThreadTimeline, type ThreadTimelineThread } from "../../apps/web/src/features/timeline/createThreadTimeline.ts";
import {
  computeStableMessagesTimelineRows,
  createMessagesTimelineRowsDeriver,
  EMPTY_STABLE_ROWS_STATE,
} from "../../apps/web/src/features/timeline/MessagesTimeline.logic.ts";
import { deriveTimelineMinimapItems } from "../../apps/web/src/features/timeline/timelineMinimap.logic.ts";
import { buildLargeThread, largeThreadLatestTurn, withStreamedToken } from "./largeThread.ts";

const { messages, activities } = buildLargeThread();
const threadOf = (list: ReadonlyArray<OrchestrationMessage>): ThreadTimelineThread => ({
  id: "thread-1",
  messages: list,
  activities,
  proposedPlans: [],
  checkpoints: [],
  session: { status: "running", activeTurnId: largeThreadLatestTurn.turnId } as never,
  latestTurn: largeThreadLatestTurn as never,
});

const none: ReadonlySet<string> = new Set();
const noMap = new Map();
const [thread, setThread] = createSignal(threadOf(messages));
let settle: () => unknown = () => undefined;
createRoot(() => {
  const timeline = createThreadTimeline({
    get thread() {
      return thread();
    },
    environmentId: "env-1",
    serverThreadRef: null,
    optimisticMessages: [],
    isSendBusy: false,
    localDispatchStartedAt: null,
    hasPendingApproval: false,
    hasPendingUserInput: false,
    isRevertingCheckpoint: false,
  });
  const deriveRows = createMessagesTimelineRowsDeriver();
  let stable = EMPTY_STABLE_ROWS_STATE;
  const rows = createMemo(() => {
    stable = computeStableMessagesTimelineRows(
      deriveRows({
        entries: timeline.timelineEntries(),
        latestTurn: timeline.latestTurn(),
        runningTurnId: timeline.runningTurnId(),
        expandedTurnIds: none,
        collapsedTurnIds: none,
        expandedWorkGroupIds: none,
        collapsedWorkGroupIds: none,
        turnFoldsExpandedByDefault: false,
        workGroupsExpandedByDefault: false,
        isWorking: timeline.isWorking(),
        workingStartedAt: timeline.activeWorkStartedAt(),
        turnDiffSummaryByAssistantMessageId: timeline.turnDiffSummaryByAssistantMessageId() ?? noMap,
        revertTurnCountByUserMessageId: timeline.revertTurnCountByUserMessageId() ?? noMap,
      }),
      stable,
    );
    deriveRows.adopt(stable.result);
    return stable.result;
  });
  // as the timeline column derives them: past the rows it derived them from last
  let minimapRows: ReturnType<typeof rows> = [];
  const minimap = createMemo((previous: ReturnType<typeof deriveTimelineMinimapItems> | undefined) => {
    const current = rows();
    const items = deriveTimelineMinimapItems(current, previous, minimapRows);
    minimapRows = current;
    return items;
  });
  settle = () => [rows(), minimap(), timeline.workingStats(), timeline.threadTotals()];
});
settle();

let current = messages;
let tokens = 0;
describe("one streamed token through the thread view's timeline, 10,000 messages", () => {
  bench("the reply's new text, the timeline's memos, rows and minimap settled", () => {
    current = withStreamedToken(current, ` w${tokens++ % 10}`);
    setThread(threadOf(current));
    settle();
  });
  bench("baseline: the new messages array alone (the thread reducer's copy)", () => {
    current = withStreamedToken(current, ` w${tokens++ % 10}`);
  });
});
