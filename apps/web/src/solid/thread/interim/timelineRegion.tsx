// The conversation region of the interim thread screen: the routed thread's timeline.
import { useNavigate } from "@solidjs/router";
import { createMemo, onCleanup, Show, type JSX } from "solid-js";
import { agentTimelineHref } from "../../../components/chat/timelineRows.logic.ts";
import { resolvedAppearance } from "../../../components/effects/preferences.ts";
import { ChatTimeline } from "../../chat/timeline/ChatTimeline.tsx";
import { createRoutedThread } from "../../chat/timeline/threadSource.ts";
import { chatTimelineKey, registerChatTimelineApi } from "../../chat/timeline/timelineApiRegistry.ts";
import { createThreadTimeline } from "../timeline/createThreadTimeline.ts";

export function ThreadTimelineRegion(props: { readonly environmentId: string; readonly threadId: string }): JSX.Element {
  return (
    <Show when={`${props.environmentId}\u0000${props.threadId}`} keyed>
      {/* remounted per thread, so every thread starts at its live edge */}
      <RoutedTimeline environmentId={props.environmentId} threadId={props.threadId} />
    </Show>
  );
}

function RoutedTimeline(props: { readonly environmentId: string; readonly threadId: string }): JSX.Element {
  const navigate = useNavigate();
  const ref = createMemo(() => ({ environmentId: props.environmentId, threadId: props.threadId }));
  const routed = createRoutedThread(ref);
  const timeline = createThreadTimeline({
    get thread() {
      return routed.thread();
    },
    get environmentId() {
      return props.environmentId;
    },
    get serverThreadRef() {
      return ref();
    },
    optimisticMessages: [],
    isSendBusy: false,
    localDispatchStartedAt: null,
    hasPendingApproval: false,
    hasPendingUserInput: false,
    isRevertingCheckpoint: false,
  });
  const threadKey = () => chatTimelineKey(props.environmentId, props.threadId);
  let unregister: (() => void) | undefined;
  onCleanup(() => unregister?.());
  return (
    <Show when={routed.loaded()} fallback={<p class="m-auto text-sm text-muted-foreground">Loading the conversation…</p>}>
      <ChatTimeline
        threadId={props.threadId}
        routeThreadKey={threadKey()}
        onApi={(api) => {
          unregister?.();
          unregister = api ? registerChatTimelineApi(threadKey(), api) : undefined;
        }}
        agentPanelModel={timeline.agentPanelModel()}
        isWorking={timeline.isWorking()}
        workingStepLabel={timeline.workingStepLabel()}
        workingPhase={timeline.workingPhase()}
        workingStats={timeline.workingStats()}
        turnStatsByTurnId={timeline.turnStatsByTurnId()}
        activeTurnInProgress={timeline.activeTurnInProgress()}
        activeTurnStartedAt={timeline.activeWorkStartedAt()}
        timelineEntries={timeline.timelineEntries()}
        latestTurn={timeline.latestTurn()}
        runningTurnId={timeline.runningTurnId()}
        turnDiffSummaryByAssistantMessageId={timeline.turnDiffSummaryByAssistantMessageId()}
        revertTurnCountByUserMessageId={timeline.revertTurnCountByUserMessageId()}
        activeThreadEnvironmentId={props.environmentId}
        markdownCwd={routed.workspaceRoot()}
        workspaceRoot={routed.workspaceRoot()}
        resolvedTheme={resolvedAppearance()}
        loadEarlier={timeline.loadEarlier()}
        onOpenAgent={(threadRef, taskId) => navigate(agentTimelineHref(threadRef, taskId))}
      />
    </Show>
  );
}
