// The reactive state behind the thread view's timeline column. The thread object changes on every streamed token,
// so each piece is a memo over a narrow slice and the pure helpers hand back previous objects when nothing they
// read changed.
import { createEffect, createMemo, createSignal, on, onCleanup, type Accessor } from "solid-js";
import type {
  OrchestrationCheckpointSummary,
  OrchestrationLatestTurn,
  OrchestrationMessage,
  OrchestrationProposedPlan,
  OrchestrationSession,
  OrchestrationThreadActivity,
  RuntimeMode,
  TurnId,
} from "@kavri/contracts";
import {
  EMPTY_ENVIRONMENT_THREAD_STATE,
  requestOlderThreadTurns,
  threadHasOlderTurns,
  type EnvironmentThreadState,
} from "@kavri/client-runtime/state/threadState";
import { deriveAgentPanelModel, emptyAgentPanelModel, type AgentPanelModel } from "@kavri/client-runtime/state/agentPanel";
import type { RuntimeSubagent } from "@kavri/client-runtime/state/agentRoster";
import {
  deriveActivePlanState,
  deriveActiveWorkStartedAt,
  deriveTurnPlans,
  deriveTurnStats,
  derivePhase,
  inferCheckpointTurnCountByTurnId,
  isLatestTurnSettled,
  summarizeThreadTotals,
  type ActivePlanState,
  type LiveTurnPhase,
  type SessionPhase,
  type ThreadTotals,
  type TurnPlanEntry,
  type TurnStats,
} from "./activity/activityState.ts";
import { createTimelineEntriesDeriver, type TimelineEntry } from "./activity/timelineEntries.ts";
import { deriveWorkLogEntries, type WorkLogEntry } from "./activity/workLog.ts";
import { deriveFailedStartRetry, type FailedStartRetry } from "./failedStart.logic.ts";
import {
  deriveIsWorking,
  deriveRunningTurnId,
  deriveStableSubagents,
  deriveWorkingPhase,
  deriveWorkingStats,
  deriveWorkingStepLabel,
  EMPTY_RUNTIME_SUBAGENTS,
  EMPTY_TURN_STATS_MAP,
  stabilizeTurnStats,
  type WorkingStats,
} from "./turnProgress.logic.ts";
import {
  appendPendingOptimisticMessages,
  applyAttachmentPreviewHandoff,
  applyAttachmentPreviewUrls,
  buildAttachmentUrlById,
  collectAttachmentHandoffPromotions,
  collectMessageAttachmentIds,
  createMessageCopyCache,
  findAttachmentPositions,
  indexTurnDiffSummariesByAssistantMessageId,
  isRevocablePreviewUrl,
  previewUrlsReleasedByHandoff,
  removeAttachmentPreviewHandoff,
  selectUserAttachmentMessages,
  setAttachmentPreviewHandoff,
  type AttachmentPositions,
  type AttachmentPreviewHandoffMap,
  type TimelineMessage,
} from "./timelineMessages.logic.ts";

export interface ThreadTimelineThread {
  readonly id: string;
  readonly messages: ReadonlyArray<OrchestrationMessage>;
  readonly proposedPlans?: ReadonlyArray<OrchestrationProposedPlan>;
  readonly activities: ReadonlyArray<OrchestrationThreadActivity>;
  readonly checkpoints: ReadonlyArray<OrchestrationCheckpointSummary>;
  readonly session: OrchestrationSession | null;
  readonly latestTurn: OrchestrationLatestTurn | null;
  readonly runtimeMode?: RuntimeMode;
}

/** Read through property access, so a props-like object with getters makes every field reactive. */
export interface ThreadTimelineInput {
  readonly thread: ThreadTimelineThread | null;
  readonly environmentId: string | null;
  readonly serverThreadRef: { readonly environmentId: string; readonly threadId: string } | null;
  readonly optimisticMessages: ReadonlyArray<TimelineMessage>;
  readonly isSendBusy: boolean;
  readonly localDispatchStartedAt: string | null;
  readonly hasPendingApproval: boolean;
  readonly hasPendingUserInput: boolean;
  readonly isRevertingCheckpoint: boolean;
  readonly isConnecting?: boolean;
  /** False when the user turned streamed assistant output off: a reply shows once it is complete (default true). */
  readonly streamAssistantMessages?: boolean;
}

export interface AssetResource {
  readonly kind: "attachment";
  readonly id: string;
}

export interface RevertTurnCountInput {
  readonly messages: ReadonlyArray<TimelineMessage>;
  readonly turnDiffSummaryByAssistantMessageId: ReadonlyMap<string, OrchestrationCheckpointSummary>;
  readonly inferredCheckpointTurnCountByTurnId: Readonly<Record<string, number>>;
}

/** What the timeline needs from the app shell and the thread's turn controls; every member has a default. */
export interface ThreadTimelineServices {
  readonly createAssetUrls?: (
    environmentId: Accessor<string | null>,
    resources: Accessor<ReadonlyArray<AssetResource>>,
  ) => Accessor<ReadonlyArray<string | null>>;
  readonly createEnvironmentThread?: (
    environmentId: Accessor<string | null>,
    threadId: Accessor<string | null>,
  ) => Accessor<EnvironmentThreadState>;
  readonly requestOlderThreadTurns?: (environmentId: string, threadId: string) => void;
  readonly deriveRevertTurnCountByUserMessageId?: (input: RevertTurnCountInput) => ReadonlyMap<string, number>;
  /** Resolves once the image loaded; the returned cancel stops the load. */
  readonly preloadImage?: (url: string) => { readonly loaded: Promise<void>; readonly cancel: () => void };
  readonly revokeObjectUrl?: (url: string) => void;
}

export interface LoadEarlierTurns {
  readonly loading: boolean;
  readonly onLoadEarlier: () => void;
}

export interface ThreadTimeline {
  readonly phase: Accessor<SessionPhase>;
  readonly latestTurn: Accessor<OrchestrationLatestTurn | null>;
  readonly latestTurnSettled: Accessor<boolean>;
  readonly workLogEntries: Accessor<ReadonlyArray<WorkLogEntry>>;
  readonly turnPlans: Accessor<ReadonlyArray<TurnPlanEntry>>;
  readonly activePlan: Accessor<ActivePlanState | null>;
  readonly agents: Accessor<ReadonlyArray<RuntimeSubagent>>;
  readonly agentPanelModel: Accessor<AgentPanelModel>;
  readonly workingStepLabel: Accessor<string | null>;
  readonly workingPhase: Accessor<LiveTurnPhase | null>;
  readonly workingStats: Accessor<WorkingStats | null>;
  readonly turnStatsByTurnId: Accessor<ReadonlyMap<TurnId, TurnStats>>;
  readonly threadTotals: Accessor<ThreadTotals>;
  readonly runningTurnId: Accessor<TurnId | null>;
  readonly isWorking: Accessor<boolean>;
  readonly awaitingUserReply: Accessor<boolean>;
  readonly activeTurnInProgress: Accessor<boolean>;
  readonly activeWorkStartedAt: Accessor<string | null>;
  readonly timelineMessages: Accessor<ReadonlyArray<TimelineMessage>>;
  readonly timelineEntries: Accessor<ReadonlyArray<TimelineEntry>>;
  readonly turnDiffSummaries: Accessor<ReadonlyArray<OrchestrationCheckpointSummary>>;
  readonly inferredCheckpointTurnCountByTurnId: Accessor<Readonly<Record<string, number>>>;
  readonly turnDiffSummaryByAssistantMessageId: Accessor<ReadonlyMap<string, OrchestrationCheckpointSummary>>;
  readonly revertTurnCountByUserMessageId: Accessor<ReadonlyMap<string, number>>;
  readonly loadEarlier: Accessor<LoadEarlierTurns | null>;
  /** The one step that gets a message going whose agent refused the thread's permission mode, while it applies. */
  readonly failedStartRetry: Accessor<FailedStartRetry | null>;
  readonly handoffAttachmentPreviews: (messageId: string, previewUrls: ReadonlyArray<string>) => void;
  readonly clearAttachmentPreviewHandoffs: () => void;
}

const EMPTY_MESSAGES: ReadonlyArray<OrchestrationMessage> = [];
const EMPTY_ACTIVITIES: ReadonlyArray<OrchestrationThreadActivity> = [];
const EMPTY_PLANS: ReadonlyArray<OrchestrationProposedPlan> = [];
const EMPTY_CHECKPOINTS: ReadonlyArray<OrchestrationCheckpointSummary> = [];
const EMPTY_REVERT_COUNTS: ReadonlyMap<string, number> = new Map();

const nullAssetUrls: NonNullable<ThreadTimelineServices["createAssetUrls"]> = (_environmentId, resources) => () =>
  resources().map(() => null);
const emptyEnvironmentThread: NonNullable<ThreadTimelineServices["createEnvironmentThread"]> = () => () =>
  EMPTY_ENVIRONMENT_THREAD_STATE;
const browserPreload: NonNullable<ThreadTimelineServices["preloadImage"]> = (url) => {
  const image = new Image();
  const loaded = new Promise<void>((resolve, reject) => {
    image.onload = () => resolve();
    image.onerror = () => reject(new Error("image failed to load"));
  });
  image.src = url;
  return {
    loaded,
    cancel: () => {
      image.onload = null;
      image.onerror = null;
      image.src = "";
    },
  };
};

const isStreamingReply = (message: TimelineMessage) => message.role === "assistant" && message.streaming;

const sameIds = (a: ReadonlyArray<string>, b: ReadonlyArray<string>) => a.length === b.length && a.every((id, i) => id === b[i]);

/** Must run inside a reactive owner: it registers clean-ups. */
export const createThreadTimeline = (input: ThreadTimelineInput, services: ThreadTimelineServices = {}): ThreadTimeline => {
  const revoke = services.revokeObjectUrl ?? ((url: string) => URL.revokeObjectURL(url));
  const revokeLocal = (urls: ReadonlyArray<string>) => {
    for (const url of urls) if (isRevocablePreviewUrl(url)) revoke(url);
  };

  // Narrow slices of the thread ---------------------------------------------------------------------------------
  const thread = () => input.thread;
  const messages = createMemo(() => thread()?.messages ?? EMPTY_MESSAGES);
  const activities = createMemo(() => thread()?.activities ?? EMPTY_ACTIVITIES);
  const proposedPlans = createMemo(() => thread()?.proposedPlans ?? EMPTY_PLANS);
  const checkpoints = createMemo(() => thread()?.checkpoints ?? EMPTY_CHECKPOINTS);
  const session = createMemo(() => thread()?.session ?? null);
  const latestTurn = createMemo(() => thread()?.latestTurn ?? null);
  const latestTurnId = createMemo(() => latestTurn()?.turnId ?? null);

  // Working state and progress --------------------------------------------------------------------------------
  const phase = createMemo(() => derivePhase(session()));
  const latestTurnSettled = createMemo(() => isLatestTurnSettled(latestTurn(), session()));
  const workLogEntries = createMemo(() => deriveWorkLogEntries(activities()));
  const turnPlans = createMemo(() => deriveTurnPlans(activities()));
  const agents = createMemo<ReadonlyArray<RuntimeSubagent>>(
    (previous) => deriveStableSubagents({ activities: activities(), sessionLive: phase() !== "disconnected", previous }),
    EMPTY_RUNTIME_SUBAGENTS,
  );
  const agentPanelModel = createMemo(() =>
    agents() === EMPTY_RUNTIME_SUBAGENTS ? emptyAgentPanelModel : deriveAgentPanelModel({ agents: agents() }),
  );
  const activePlan = createMemo(() => deriveActivePlanState(activities(), latestTurnId()));
  const workingStepLabel = createMemo(() => deriveWorkingStepLabel(activePlan(), latestTurnId()));
  const workingPhase = createMemo(() => deriveWorkingPhase(latestTurn(), activities()));
  const turnStatsByTurnId = createMemo<ReadonlyMap<TurnId, TurnStats>>(
    (previous) => stabilizeTurnStats(previous, deriveTurnStats(activities())),
    EMPTY_TURN_STATS_MAP,
  );
  const workingStats = createMemo(() =>
    deriveWorkingStats({ latestTurn: latestTurn(), turnStatsByTurnId: turnStatsByTurnId(), messages: messages(), workingPhase: workingPhase() }),
  );
  const threadTotals = createMemo(() => summarizeThreadTotals(turnStatsByTurnId()));
  const runningTurnId = createMemo(() => deriveRunningTurnId(session()));
  const isWorking = createMemo(() =>
    deriveIsWorking({
      phase: phase(),
      isSendBusy: input.isSendBusy,
      isConnecting: input.isConnecting ?? false,
      isRevertingCheckpoint: input.isRevertingCheckpoint,
    }),
  );
  const awaitingUserReply = createMemo(
    () => !isWorking() && (input.hasPendingApproval || input.hasPendingUserInput || latestTurnSettled()),
  );
  const activeTurnInProgress = createMemo(() => isWorking() || !latestTurnSettled());
  const activeWorkStartedAt = createMemo(() => deriveActiveWorkStartedAt(latestTurn(), session(), input.localDispatchStartedAt));

  // Messages with attachments ---------------------------------------------------------------------------------
  // Found past the part of the list a token left alone, so the thousands of other messages are not read again.
  const attachmentPositions = createMemo<AttachmentPositions | null>((previous) => findAttachmentPositions(messages(), previous), null);
  const attachmentIds = createMemo<ReadonlyArray<string>>(
    (previous) => collectMessageAttachmentIds(messages(), previous, attachmentPositions()!),
    [],
    { equals: sameIds },
  );
  const resources = createMemo(() => attachmentIds().map((id): AssetResource => ({ kind: "attachment", id })));
  const environmentId = () => input.environmentId;
  const assetUrls = (services.createAssetUrls ?? nullAssetUrls)(environmentId, resources);
  const urlById = createMemo(() => buildAttachmentUrlById(attachmentIds(), assetUrls()));
  const urlCopies = createMessageCopyCache<ReadonlyMap<string, string>>();
  const displayedMessages = createMemo(() => applyAttachmentPreviewUrls(messages(), urlById(), urlCopies, attachmentPositions()!));

  const [handoffs, setHandoffs] = createSignal<AttachmentPreviewHandoffMap>({});
  const handoffCopies = createMessageCopyCache<AttachmentPreviewHandoffMap>();
  const withHandoffs = createMemo(() => applyAttachmentPreviewHandoff(displayedMessages(), handoffs(), handoffCopies));
  const userAttachmentMessages = createMemo(() => selectUserAttachmentMessages(displayedMessages(), attachmentPositions()!), undefined, {
    equals: (a, b) => a.length === b.length && a.every((m, i) => m === b[i]),
  });

  const handoffAttachmentPreviews = (messageId: string, previewUrls: ReadonlyArray<string>) => {
    if (previewUrls.length === 0) return;
    const current = handoffs();
    revokeLocal(previewUrlsReleasedByHandoff(current[messageId], previewUrls));
    setHandoffs(setAttachmentPreviewHandoff(current, messageId, previewUrls));
  };
  const releaseHandoff = (messageId: string) => {
    const current = handoffs();
    const urls = current[messageId];
    if (!urls) return;
    revokeLocal(urls);
    setHandoffs(removeAttachmentPreviewHandoff(current, messageId));
  };
  const clearAttachmentPreviewHandoffs = () => {
    for (const urls of Object.values(handoffs())) revokeLocal(urls);
    setHandoffs({});
  };

  const preload = services.preloadImage ?? browserPreload;
  createEffect(
    on([handoffs, userAttachmentMessages], ([currentHandoffs, userMessages]) => {
      const promoting = new Set<string>();
      let cancelled = false;
      const cancels: Array<() => void> = [];
      for (const promotion of collectAttachmentHandoffPromotions(currentHandoffs, userMessages, promoting)) {
        promoting.add(promotion.messageId);
        const loads = promotion.serverPreviewUrls.map((url) => preload(url));
        for (const load of loads) cancels.push(load.cancel);
        // A failed load leaves the handoff in place; a later change tries again.
        Promise.all(loads.map((load) => load.loaded)).then(
          () => {
            if (!cancelled) releaseHandoff(promotion.messageId);
          },
          () => {},
        );
      }
      onCleanup(() => {
        cancelled = true;
        for (const cancel of cancels) cancel();
      });
    }),
  );

  onCleanup(() => {
    for (const urls of Object.values(handoffs())) revokeLocal(urls);
    for (const message of input.optimisticMessages) {
      for (const attachment of message.attachments ?? []) if (attachment.previewUrl) revokeLocal([attachment.previewUrl]);
    }
  });

  // With streamed output off, a reply still being written stays out of the conversation (the working row shows
  // meanwhile) and appears whole once it is complete.
  const streamedMessages = createMemo(() => {
    const all = withHandoffs();
    if (input.streamAssistantMessages !== false || !all.some(isStreamingReply)) return all;
    return all.filter((message) => !isStreamingReply(message));
  });
  const timelineMessages = createMemo(() => appendPendingOptimisticMessages(streamedMessages(), input.optimisticMessages));
  const deriveEntries = createTimelineEntriesDeriver();
  const timelineEntries = createMemo(() =>
    deriveEntries(timelineMessages() as ReadonlyArray<OrchestrationMessage>, proposedPlans(), workLogEntries(), turnPlans()),
  );

  // Turn diffs and reverts ------------------------------------------------------------------------------------
  const sameCounts = (a: ReadonlyMap<string, number>, b: ReadonlyMap<string, number>) => {
    if (a === b) return true;
    if (a.size !== b.size) return false;
    for (const [key, value] of a) if (b.get(key) !== value) return false;
    return true;
  };
  const inferredCheckpointTurnCountByTurnId = createMemo(() => inferCheckpointTurnCountByTurnId(checkpoints()));
  const turnDiffSummaryByAssistantMessageId = createMemo(() => indexTurnDiffSummariesByAssistantMessageId(checkpoints()));
  const revertTurnCountByUserMessageId = createMemo(() =>
    services.deriveRevertTurnCountByUserMessageId
      ? services.deriveRevertTurnCountByUserMessageId({
          messages: timelineMessages(),
          turnDiffSummaryByAssistantMessageId: turnDiffSummaryByAssistantMessageId(),
          inferredCheckpointTurnCountByTurnId: inferredCheckpointTurnCountByTurnId(),
        })
      : EMPTY_REVERT_COUNTS,
    undefined,
    // Messages change with every streamed token; the counts seldom do, and the timeline keeps its rows while
    // this map keeps its identity.
    { equals: sameCounts },
  );

  // Paging ----------------------------------------------------------------------------------------------------
  const serverEnvironmentId = createMemo(() => input.serverThreadRef?.environmentId ?? null);
  const serverThreadId = createMemo(() => input.serverThreadRef?.threadId ?? null);
  const environmentThread = (services.createEnvironmentThread ?? emptyEnvironmentThread)(serverEnvironmentId, serverThreadId);
  const requestOlder = services.requestOlderThreadTurns ?? requestOlderThreadTurns;
  const hasOlder = createMemo(() => serverThreadId() !== null && threadHasOlderTurns(environmentThread()));
  const loadingOlder = createMemo(() => environmentThread().page?.loadingOlder ?? false);
  const loadEarlier = createMemo<LoadEarlierTurns | null>(() => {
    if (!hasOlder()) return null;
    const loading = loadingOlder();
    return {
      loading,
      onLoadEarlier: () => {
        const envId = serverEnvironmentId();
        const threadId = serverThreadId();
        if (envId !== null && threadId !== null) requestOlder(envId, threadId);
      },
    };
  });

  const failedStartRetry = createMemo(
    () => {
      const current = thread();
      return current
        ? deriveFailedStartRetry({
            activities: activities(),
            messages: messages(),
            session: session(),
            latestTurn: latestTurn(),
            runtimeMode: current.runtimeMode,
          })
        : null;
    },
    undefined,
    { equals: (a, b) => a === b || (a !== null && b !== null && a.activityId === b.activityId && a.text === b.text) },
  );

  return {
    phase,
    latestTurn,
    latestTurnSettled,
    workLogEntries,
    turnPlans,
    activePlan,
    agents,
    agentPanelModel,
    workingStepLabel,
    workingPhase,
    workingStats,
    turnStatsByTurnId,
    threadTotals,
    runningTurnId,
    isWorking,
    awaitingUserReply,
    activeTurnInProgress,
    activeWorkStartedAt,
    timelineMessages,
    timelineEntries,
    turnDiffSummaries: checkpoints,
    inferredCheckpointTurnCountByTurnId,
    turnDiffSummaryByAssistantMessageId,
    revertTurnCountByUserMessageId,
    loadEarlier,
    failedStartRetry,
    handoffAttachmentPreviews,
    clearAttachmentPreviewHandoffs,
  };
};
