// The timeline of a thread: messages, work rows and the work log, activity state (activity/), turn progress,
// the minimap, following the end, and the proposed plan card.

export { ChatTimeline, type ChatTimelineApi } from "./ChatTimeline.tsx";
export { MessagesTimeline } from "./MessagesTimeline.tsx";
export {
  deriveLatestPromptSuggestion,
  derivePendingApprovals,
  derivePendingUserInputs,
  derivePhase,
  type PendingApproval,
  type PendingUserInput,
  type ThreadTotals,
} from "./activity/activityState.ts";
export { formatScoreboardCost, formatScoreboardWhole, scoreboardCountUpDurationMs, scoreboardCountUpEasing } from "./activity/chatFormat.ts";
export { deriveTimelineEntries, type TimelineEntry } from "./activity/timelineEntries.ts";
export { deriveWorkLogEntries, type WorkLogEntry } from "./activity/workLog.ts";
export { createThreadTimeline, type AssetResource, type ThreadTimelineServices } from "./createThreadTimeline.ts";
export type { FailedStartRetry } from "./failedStart.logic.ts";
export { createRoutedThread } from "./threadSource.ts";
export { chatTimelineKey, registerChatTimelineApi } from "./timelineApiRegistry.ts";
export { isRevocablePreviewUrl, removeOptimisticUserMessage, type TimelineMessage } from "./timelineMessages.logic.ts";
export { agentTimelineHref, formatTurnDuration } from "./timelineRows.logic.ts";
export { ToolOutputBody } from "./ToolOutputBody.tsx";
