// Small activity and message builders for the timeline logic tests.
import type { OrchestrationMessage, OrchestrationThreadActivity } from "@kavri/contracts";
import type { MessagesTimelineRowsInput } from "../MessagesTimeline.logic.ts";

let counter = 0;
const BASE = Date.UTC(2026, 0, 1, 12, 0, 0);
export const iso = (seconds: number) => new Date(BASE + seconds * 1000).toISOString();

export const activity = (
  kind: string,
  payload: unknown,
  options: Partial<{ id: string; summary: string; tone: OrchestrationThreadActivity["tone"]; turnId: string | null; at: number; sequence: number }> = {},
): OrchestrationThreadActivity => {
  counter += 1;
  const base = {
    id: options.id ?? `act-${String(counter).padStart(5, "0")}`,
    tone: options.tone ?? "tool",
    kind,
    summary: options.summary ?? kind,
    payload,
    turnId: options.turnId === undefined ? "turn-1" : options.turnId,
    createdAt: iso(options.at ?? counter),
  };
  return (options.sequence === undefined ? base : { ...base, sequence: options.sequence }) as OrchestrationThreadActivity;
};

export const message = (
  id: string,
  role: "user" | "assistant",
  at: number,
  options: Partial<{ turnId: string | null; text: string; streaming: boolean; updatedAt: number }> = {},
): OrchestrationMessage =>
  ({
    id,
    role,
    text: options.text ?? `${role} ${id}`,
    turnId: options.turnId === undefined ? (role === "user" ? null : "turn-1") : options.turnId,
    streaming: options.streaming ?? false,
    createdAt: iso(at),
    updatedAt: iso(options.updatedAt ?? at),
  }) as OrchestrationMessage;

/** The row-derivation input of a view nobody has touched: no fold opened or closed, no diff or revert known. */
export const untouchedTimelineView = (): Omit<MessagesTimelineRowsInput, "entries" | "latestTurn" | "runningTurnId" | "isWorking" | "workingStartedAt"> => ({
  expandedTurnIds: new Set(),
  collapsedTurnIds: new Set(),
  expandedWorkGroupIds: new Set(),
  collapsedWorkGroupIds: new Set(),
  turnFoldsExpandedByDefault: false,
  workGroupsExpandedByDefault: false,
  turnDiffSummaryByAssistantMessageId: new Map(),
  revertTurnCountByUserMessageId: new Map(),
});
