// A turn recorded from `kavri serve` running the real `claude` CLI against a loopback model stand-in: streamed
// text, one Bash tool use, a final answer.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";
import type { OrchestrationLatestTurn, OrchestrationMessage, OrchestrationThreadActivity } from "@kavri/contracts";
import { deriveMessagesTimelineRows } from "../MessagesTimeline.logic.ts";
import { derivePendingApprovals, deriveTurnStats } from "./activityState.ts";
import { untouchedTimelineView } from "./testActivities.ts";
import { deriveTimelineEntries } from "./timelineEntries.ts";
import { deriveWorkLogEntries, workEntryIndicatesToolSuccess } from "./workLog.ts";

const thread = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "fixtures", "claudeBashTurn.json"), "utf8")) as {
  readonly messages: ReadonlyArray<OrchestrationMessage>;
  readonly activities: ReadonlyArray<OrchestrationThreadActivity>;
  readonly latestTurn: OrchestrationLatestTurn;
};

test("the Bash call is one completed work row built from its first activity", () => {
  const rows = deriveWorkLogEntries(thread.activities);
  const bash = thread.activities.find((activity) => activity.kind.startsWith("tool."))!;
  expect(rows).toHaveLength(1);
  expect(rows[0]).toMatchObject({
    id: bash.id,
    toolLifecycleStatus: "completed",
    itemType: "command_execution",
    requestKind: "command",
    command: "touch kavri-marker && echo kavri-tool-ran",
    detail: "kavri-tool-ran",
  });
  // Claude's Bash input is the bare command: nothing to unwrap, so no separate raw form.
  expect(rows[0]!.rawCommand).toBeUndefined();
  expect(workEntryIndicatesToolSuccess(rows[0]!)).toBe(true);
  expect(derivePendingApprovals(thread.activities)).toEqual([]);
  expect(deriveTurnStats(thread.activities).get(thread.latestTurn.turnId)).toMatchObject({ toolCalls: 1, completed: true });
});

test("once settled the turn folds behind 'Worked for …' followed by the final reply only", () => {
  const entries = deriveTimelineEntries(thread.messages, [], deriveWorkLogEntries(thread.activities));
  const rows = deriveMessagesTimelineRows({
    entries,
    latestTurn: thread.latestTurn,
    runningTurnId: null,
    ...untouchedTimelineView(),
    isWorking: false,
    workingStartedAt: null,
  });
  expect(rows.map((row) => row.kind)).toEqual(["message", "turn-fold", "message"]);
  // from the prompt to the final reply, the CLI's start included: the same once a later turn is the latest
  expect(rows[1]).toMatchObject({ label: "Worked for 2.9s", expanded: false });
  const final = rows[2]!;
  expect(final.kind === "message" && final.message.text).toBe("The command printed kavri-tool-ran.");
  expect(final.kind === "message" && final.showAssistantMeta).toBe(true);
});
