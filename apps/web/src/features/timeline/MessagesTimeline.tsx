// The conversation column: a thread's rows in the virtual list, each row reading one shared context, with the
// minimap in the left gutter. It owns which turn folds and work groups are open, keeps the live edge in view while
// following (growth inside a row included), and anchors a sent message near the top while its reply streams.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import type { OrchestrationLatestTurn, TurnId } from "@kavri/contracts";
import { emptyAgentPanelModel, type AgentPanelModel } from "@kavri/client-runtime/state/agentPanel";
import { resolveChatListAnchoredEndSpace } from "@kavri/shared/smallHelpers";
import { timelineAnchorOffset } from "./timelineScrollAnchoring.ts";
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import {
  createEffect,
  createMemo,
  createSignal,
  For,
  on,
  onCleanup,
  Show,
  untrack,
  type JSX,
} from "solid-js";
import {
  computeStableMessagesTimelineRows,
  createMessagesTimelineRowsDeriver,
  deriveOpeningTailRows,
  EMPTY_STABLE_ROWS_STATE,
  resolveTimelineGrowthRepin,
  resolveTimelineIsAtEnd,
  resolveTurnFoldExpanded,
  resolveWorkGroupExpanded,
  TIMELINE_MAINTAIN_SCROLL_AT_END_THRESHOLD,
  turnFoldRowKey,
  type MessagesTimelineRow,
  type StableMessagesTimelineRowsState,
  type TurnDiffSummary,
} from "./MessagesTimeline.logic.ts";
import {
  parseRouteThreadKey,
  summarizeTurnPlan,
  timelineRowHasSmallSpacing,
  timelineRowItemType,
  workingToolText,
} from "./timelineRows.logic.ts";
import {
  deriveTimelineMinimapItems,
  resolveFinalAssistantTextForTurn,
  timelineMinimapItemsEqual,
  timelineMinimapItemsInView,
  TIMELINE_MINIMAP_JUMP_OFFSET_PX,
  type TimelineMinimapItem,
} from "./timelineMinimap.logic.ts";
import type { WorkingStats } from "./turnProgress.logic.ts";
import { SafeBoundary } from "../../ui/boundary/SafeBoundary.tsx";
import { ThinkingIndicator } from "../../ui/effects/ThinkingOrb.tsx";
import { ThinkingStatusLine } from "../../ui/effects/MotionText.tsx";
import { describeTurnPhase } from "../../ui/effects/turnPhase.ts";
import type { InlineSkill } from "../markdown/index.ts";
import { VirtualList, type VirtualListHandle, type VirtualListProps } from "../../ui/virtual/VirtualList.tsx";
import { cn } from "../../lib/cn.ts";
import type { LiveTurnPhase, TurnStats } from "./activity/activityState.ts";
import type { TimelineEntry } from "./activity/timelineEntries.ts";
import type { FailedStartRetry } from "./failedStart.logic.ts";
import type { TimestampFormat } from "../../lib/timestampFormat.ts";
import { LiveTokenCount, MessageCopyButton, MessageTime, TurnStatsSummary, WorkingTimer } from "./liveLabels.tsx";
import { createFastScrollTracker, createIdleFlag } from "./idleWork.ts";
import { ProposedPlanCard } from "./ProposedPlanCard.tsx";
import { RowMarkdown } from "./RowMarkdown.tsx";
import { TimelineMinimap } from "./TimelineMinimap.tsx";
import { TimelineRowProvider, useTimelineRow, type TimelineRowContextValue } from "./timelineRowContext.tsx";
import { TurnChangedFiles } from "./TurnChangedFiles.tsx";
import type { ChangedFile } from "../diff/index.ts";
import { UserTimelineRow } from "./UserRow.tsx";
import { WorkGroupSection, WorkGroupToggleTimelineRow } from "./WorkRows.tsx";

export interface LoadEarlierTurns {
  readonly loading: boolean;
  readonly onLoadEarlier: () => void;
}

export interface MessagesTimelineProps {
  readonly agentPanelModel?: AgentPanelModel | undefined;
  readonly isWorking: boolean;
  readonly workingStepLabel?: string | null | undefined;
  readonly workingPhase?: LiveTurnPhase | null | undefined;
  readonly workingStats?: WorkingStats | null | undefined;
  readonly turnStatsByTurnId?: ReadonlyMap<TurnId, TurnStats> | undefined;
  readonly activeTurnInProgress: boolean;
  readonly activeTurnStartedAt: string | null;
  readonly onListHandle?: ((handle: VirtualListHandle<MessagesTimelineRow> | null) => void) | undefined;
  readonly timelineEntries: ReadonlyArray<TimelineEntry>;
  readonly latestTurn: OrchestrationLatestTurn | null;
  readonly runningTurnId: TurnId | null;
  readonly turnDiffSummaryByAssistantMessageId?: ReadonlyMap<string, TurnDiffSummary> | undefined;
  readonly routeThreadKey: string | null;
  readonly onOpenTurnDiff?: ((turnId: string, filePath?: string) => void) | undefined;
  readonly revertTurnCountByUserMessageId?: ReadonlyMap<string, number> | undefined;
  readonly onRevertUserMessage?: ((messageId: string) => void) | undefined;
  readonly isRevertingCheckpoint?: boolean | undefined;
  readonly onImageExpand?: ((images: ReadonlyArray<{ src: string; name: string }>, index: number) => void) | undefined;
  readonly activeThreadEnvironmentId: string | null;
  readonly markdownCwd?: string | undefined;
  readonly resolvedTheme?: "light" | "dark" | undefined;
  readonly timestampFormat?: TimestampFormat | undefined;
  readonly workspaceRoot?: string | undefined;
  readonly failedStartRetry?: FailedStartRetry | null | undefined;
  readonly onRetryFailedStart?: ((retry: FailedStartRetry) => void) | undefined;
  readonly skills?: ReadonlyArray<InlineSkill> | undefined;
  readonly autoExpandToolDetails?: boolean | undefined;
  readonly anchorMessageId?: string | null | undefined;
  readonly onAnchorReady?: ((messageId: string, anchorIndex: number) => void) | undefined;
  readonly contentInsetEndAdjustment?: number | undefined;
  /** Room before the first row and below the top for an anchored message (a floating player's); 0 for none. */
  readonly contentInsetStart?: number | undefined;
  readonly liveFollowEnabled: boolean;
  readonly onFollowDrift?: (() => void) | undefined;
  readonly onIsAtEndChange?: ((isAtEnd: boolean) => void) | undefined;
  readonly onManualNavigation?: (() => void) | undefined;
  readonly onOpenAgent?: ((threadRef: ScopedThreadRef, taskId: string) => void) | undefined;
  readonly hideEmptyPlaceholder?: boolean | undefined;
  readonly topFadeEnabled?: boolean | undefined;
  /**
   * The list paints the page's background itself, for a timeline that lies on it: a browser keeps the subpixel text
   * of a scrolling box on a see-through background by not compositing its scrolling, and then repaints and rasters
   * every row in view at each scroll step instead of moving a layer.
   */
  readonly opaqueBackground?: boolean | undefined;
  readonly loadEarlier?: LoadEarlierTurns | null | undefined;
  /** False while the timeline is kept mounted but hidden (see the virtual list's `active`). */
  readonly active?: boolean | undefined;
}

const EMPTY_SET: ReadonlySet<string> = new Set();
const EMPTY_MAP: ReadonlyMap<any, any> = new Map();
const EMPTY_SKILLS: ReadonlyArray<InlineSkill> = [];

const toggled = (set: ReadonlySet<string>, id: string, present: boolean): ReadonlySet<string> => {
  if (set.has(id) === present) return set;
  const next = new Set(set);
  if (present) next.add(id);
  else next.delete(id);
  return next;
};

export function MessagesTimeline(props: MessagesTimelineProps): JSX.Element {
  const [expandedTurnIds, setExpandedTurnIds] = createSignal<ReadonlySet<string>>(EMPTY_SET);
  const [collapsedTurnIds, setCollapsedTurnIds] = createSignal<ReadonlySet<string>>(EMPTY_SET);
  const [expandedWorkGroupIds, setExpandedWorkGroupIds] = createSignal<ReadonlySet<string>>(EMPTY_SET);
  const [collapsedWorkGroupIds, setCollapsedWorkGroupIds] = createSignal<ReadonlySet<string>>(EMPTY_SET);
  const autoExpand = () => props.autoExpandToolDetails ?? false;

  // Disclosure suspension: while a toggled row settles, only its position is restored and the end is not chased.
  const [settlingKey, setSettlingKey] = createSignal<string | null>(null);
  let settleFrames: Array<number> = [];
  const suspendForDisclosure = (rowKey: string) => {
    for (const id of settleFrames) cancelAnimationFrame(id);
    setSettlingKey(rowKey);
    settleFrames = [
      requestAnimationFrame(() => {
        settleFrames = [
          requestAnimationFrame(() => {
            settleFrames = [];
            setSettlingKey(null);
            if (props.liveFollowEnabled) props.onFollowDrift?.();
          }),
        ];
      }),
    ];
  };
  onCleanup(() => settleFrames.forEach((id) => cancelAnimationFrame(id)));

  const onToggleTurnFold = (turnId: string) => {
    suspendForDisclosure(turnFoldRowKey(turnId));
    const expanded = resolveTurnFoldExpanded(
      { expandedIds: expandedTurnIds(), collapsedIds: collapsedTurnIds(), expandedByDefault: autoExpand() },
      turnId,
    );
    setExpandedTurnIds((set) => toggled(set, turnId, !expanded));
    setCollapsedTurnIds((set) => toggled(set, turnId, expanded));
  };
  const onToggleWorkGroup = (groupId: string, anchorKey: string) => {
    suspendForDisclosure(anchorKey);
    const expanded = resolveWorkGroupExpanded(
      { expandedIds: expandedWorkGroupIds(), collapsedIds: collapsedWorkGroupIds(), expandedByDefault: autoExpand() },
      groupId,
    );
    setExpandedWorkGroupIds((set) => toggled(set, groupId, !expanded));
    setCollapsedWorkGroupIds((set) => toggled(set, groupId, expanded));
  };

  // A new latest turn folds the previous one again; an interrupted turn stays open in place.
  createEffect(
    on(
      () => props.latestTurn,
      (turn, previous) => {
        if (previous === undefined) return;
        if (previous && turn?.turnId !== previous.turnId) setExpandedTurnIds((set) => toggled(set, previous.turnId, false));
        else if (turn && previous && previous.state === "running" && turn.state === "interrupted")
          setExpandedTurnIds((set) => toggled(set, turn.turnId, true));
      },
    ),
  );

  let stable: StableMessagesTimelineRowsState = EMPTY_STABLE_ROWS_STATE;
  const deriveRows = createMessagesTimelineRowsDeriver();
  // Opening a long thread shows its last turns first (the list opens at the live edge); the whole thread's rows
  // follow in the first idle moment after the first frame, and the rows already shown keep their objects.
  let opening = true;
  const [wholeThread, setWholeThread] = createSignal(false);
  let cancelWhole: (() => void) | undefined;
  const deriveWholeSoon = () => {
    if (cancelWhole) return;
    let idle: number | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      const whole = () => setWholeThread(true);
      if (typeof requestIdleCallback === "function") idle = requestIdleCallback(whole, { timeout: 200 });
      else timer = setTimeout(whole, 0);
    });
    cancelWhole = () => {
      cancelAnimationFrame(frame);
      if (idle !== undefined) cancelIdleCallback(idle);
      clearTimeout(timer);
    };
  };
  onCleanup(() => cancelWhole?.());
  const rows = createMemo(() => {
    const input = {
      entries: props.timelineEntries,
      latestTurn: props.latestTurn,
      runningTurnId: props.runningTurnId,
      expandedTurnIds: expandedTurnIds(),
      collapsedTurnIds: collapsedTurnIds(),
      expandedWorkGroupIds: expandedWorkGroupIds(),
      collapsedWorkGroupIds: collapsedWorkGroupIds(),
      turnFoldsExpandedByDefault: autoExpand(),
      workGroupsExpandedByDefault: autoExpand(),
      isWorking: props.isWorking,
      workingStartedAt: props.activeTurnStartedAt,
      turnDiffSummaryByAssistantMessageId: props.turnDiffSummaryByAssistantMessageId ?? EMPTY_MAP,
      revertTurnCountByUserMessageId: props.revertTurnCountByUserMessageId ?? EMPTY_MAP,
    };
    if (opening && !wholeThread()) {
      const tail = deriveOpeningTailRows(input);
      if (tail !== null) {
        deriveWholeSoon();
        stable = computeStableMessagesTimelineRows(tail, stable);
        return stable.result;
      }
    }
    if (input.entries.length > 0) opening = false;
    stable = computeStableMessagesTimelineRows(deriveRows(input), stable);
    deriveRows.adopt(stable.result);
    return stable.result;
  });

  let minimapRows: ReadonlyArray<MessagesTimelineRow> = [];
  const minimapItems = createMemo<ReadonlyArray<TimelineMinimapItem>>((previous) => {
    const current = rows();
    const items = deriveTimelineMinimapItems(current, previous, minimapRows);
    minimapRows = current;
    return items;
  }, [], {
    equals: timelineMinimapItemsEqual,
  });

  // The list ------------------------------------------------------------------------------------------------------
  const [list, setList] = createSignal<VirtualListHandle<MessagesTimelineRow> | null>(null);
  onCleanup(() => props.onListHandle?.(null));
  const endInset = () => props.contentInsetEndAdjustment ?? 0;
  const startInset = () => Math.max(0, props.contentInsetStart ?? 0);
  const anchorOffset = () => timelineAnchorOffset(startInset());

  const anchoredEndSpace = createMemo(
    () => {
      const found = resolveChatListAnchoredEndSpace(rows(), props.anchorMessageId, (row) => (row.kind === "message" ? row.id : null), anchorOffset());
      return found ?? null;
    },
    null,
    { equals: (a, b) => a?.anchorIndex === b?.anchorIndex && a?.anchorOffset === b?.anchorOffset },
  );
  const anchoredConfig = createMemo(() => {
    const space = anchoredEndSpace();
    if (!space) return undefined;
    const messageId = untrack(() => props.anchorMessageId);
    return {
      anchorIndex: space.anchorIndex,
      anchorOffset: space.anchorOffset,
      onReady: (info: { anchorIndex: number }) => {
        if (messageId) props.onAnchorReady?.(messageId, info.anchorIndex);
      },
    };
  });

  const maintainScrollAtEnd = createMemo<VirtualListProps<MessagesTimelineRow>["maintainScrollAtEnd"]>(() =>
    anchoredConfig() || !props.liveFollowEnabled || settlingKey() !== null
      ? false
      : { animated: false, on: { dataChange: true, itemLayout: true, layout: true } },
  );
  const maintainVisibleContentPosition = createMemo<VirtualListProps<MessagesTimelineRow>["maintainVisibleContentPosition"]>(() => {
    const key = settlingKey();
    return key === null ? { data: true, size: true } : { data: true, size: true, shouldRestorePosition: (row) => row.id === key };
  });

  // In-view ticks are written straight into the rail's elements, so scrolling never re-renders it; only ticks
  // whose state changed are touched.
  const tickElements = new Map<string, HTMLElement>();
  let ticksInView = new Set<string>();
  let markFrame = 0;
  onCleanup(() => cancelAnimationFrame(markFrame));
  const registerTick = (id: string, element: HTMLElement | null, previous?: HTMLElement) => {
    if (element) {
      const first = tickElements.size === 0;
      tickElements.set(id, element);
      element.setAttribute("data-in-view", ticksInView.has(id) ? "true" : "false");
      // ticks drawn after the rows find out which of them are in view on the next frame
      if (first) markFrame = requestAnimationFrame(() => markTicksInView());
    } else if (tickElements.get(id) === previous) tickElements.delete(id);
  };
  let headerElement: HTMLDivElement | undefined;
  const headerHeight = () => headerElement?.offsetHeight ?? 0;
  const markTicksInView = () => {
    const handle = list();
    if (!handle || tickElements.size === 0) return;
    const state = handle.getState();
    const offset = headerHeight();
    const next = new Set(
      timelineMinimapItemsInView(
        minimapItems(),
        (rowIndex) => {
          const top = state.positionAtIndex(rowIndex);
          return top === undefined ? undefined : top + offset;
        },
        (rowIndex) => state.sizeAtIndex(rowIndex) ?? 0,
        state.scroll,
        state.scroll + state.scrollLength,
      ),
    );
    for (const id of ticksInView) if (!next.has(id)) tickElements.get(id)?.setAttribute("data-in-view", "false");
    for (const id of next) if (!ticksInView.has(id)) tickElements.get(id)?.setAttribute("data-in-view", "true");
    ticksInView = next;
  };

  const empty = () => rows().length === 0 && !props.isWorking;

  // While a jump scrolls away from the end, its first frames are still near it: they must not re-arm following.
  let navigating = 0;
  // While the list scrolls fast its rows ignore the pointer: rows sliding under a resting pointer would otherwise
  // change hover state (and start the hover controls' fade) in every frame, each a style pass of its own.
  const trackScroll = createFastScrollTracker((fast) => {
    const content = list()?.getScrollableNode()?.firstElementChild;
    if (content instanceof HTMLElement) content.style.pointerEvents = fast ? "none" : "";
  });
  const handleScroll = () => {
    // An empty timeline shows its placeholder in place of the list: with nothing to scroll to it is at its end (a
    // revert to the first message empties a thread the reader had scrolled up in, and the pill must not stay).
    if (empty()) {
      props.onIsAtEndChange?.(true);
      return;
    }
    const handle = list();
    if (!handle) return;
    const state = handle.getState();
    trackScroll(state.scroll);
    if (navigating > 0) {
      markTicksInView();
      return;
    }
    const atEnd = resolveTimelineIsAtEnd(state, endInset());
    props.onIsAtEndChange?.(atEnd);
    if (!atEnd && props.liveFollowEnabled && !anchoredConfig() && settlingKey() === null) props.onFollowDrift?.();
    markTicksInView();
  };
  createEffect(
    on([() => rows().length, minimapItems, anchoredConfig, settlingKey, () => props.liveFollowEnabled, endInset], () => {
      const id = requestAnimationFrame(handleScroll);
      onCleanup(() => cancelAnimationFrame(id));
    }),
  );

  // A viewport that shrinks (a terminal drawer opening under the thread, a shorter window) moves no row and fires no
  // scroll: with a sent message anchored, nothing would bring the reply's end back above the composer.
  let viewportHeight = 0;
  const onLayout = (event: { nativeEvent: { layout: { height: number } } }) => {
    const height = event.nativeEvent.layout.height;
    const shrank = height < viewportHeight;
    viewportHeight = height;
    if (shrank && props.liveFollowEnabled && anchoredConfig() && settlingKey() === null) props.onFollowDrift?.();
  };

  const onItemSizeChanged = (info: { previous: number; size: number }) => {
    if (resolveTimelineGrowthRepin({ ...info, liveFollowEnabled: props.liveFollowEnabled, suspended: settlingKey() !== null })) props.onFollowDrift?.();
  };

  const selectMinimapItem = (item: TimelineMinimapItem) => {
    props.onManualNavigation?.();
    const handle = list();
    if (!handle) return;
    navigating += 1;
    void handle
      .scrollToIndex({ index: item.rowIndex, animated: true, viewPosition: 0, viewOffset: TIMELINE_MINIMAP_JUMP_OFFSET_PX })
      .finally(() => {
        navigating -= 1;
        handleScroll();
      });
  };

  // The row context ----------------------------------------------------------------------------------------------
  const threadRef = createMemo(() => parseRouteThreadKey(props.routeThreadKey));
  const runningToolText = createMemo(() =>
    props.isWorking && props.workingPhase?.phase === "tool"
      ? workingToolText(props.timelineEntries, props.runningTurnId ?? props.latestTurn?.turnId ?? null, props.workspaceRoot)
      : null,
  );
  const context: TimelineRowContextValue = {
    get timestampFormat() {
      return props.timestampFormat ?? "locale";
    },
    get routeThreadKey() {
      return props.routeThreadKey;
    },
    get threadRef() {
      return threadRef();
    },
    get markdownCwd() {
      return props.markdownCwd;
    },
    get resolvedTheme() {
      return props.resolvedTheme ?? "light";
    },
    get workspaceRoot() {
      return props.workspaceRoot;
    },
    get skills() {
      return props.skills ?? EMPTY_SKILLS;
    },
    get activeThreadEnvironmentId() {
      return props.activeThreadEnvironmentId;
    },
    get autoExpandToolDetails() {
      return autoExpand();
    },
    get turnStatsByTurnId() {
      return (props.turnStatsByTurnId ?? EMPTY_MAP) as ReadonlyMap<string, TurnStats>;
    },
    get agentPanelModel() {
      return props.agentPanelModel ?? emptyAgentPanelModel;
    },
    get isWorking() {
      return props.isWorking;
    },
    get isRevertingCheckpoint() {
      return props.isRevertingCheckpoint ?? false;
    },
    get activeTurnInProgress() {
      return props.activeTurnInProgress;
    },
    get latestTurnId() {
      return props.latestTurn?.turnId ?? null;
    },
    get workingStepLabel() {
      return props.workingStepLabel ?? null;
    },
    get workingPhase() {
      return props.workingPhase ?? null;
    },
    get workingToolText() {
      return runningToolText();
    },
    get workingStats() {
      return props.workingStats ?? null;
    },
    onRevertUserMessage: (messageId) => props.onRevertUserMessage?.(messageId),
    get onImageExpand() {
      return props.onImageExpand;
    },
    get onOpenTurnDiff() {
      return props.onOpenTurnDiff;
    },
    onToggleTurnFold,
    onToggleWorkGroup,
    get onOpenAgent() {
      return props.onOpenAgent;
    },
    get failedStartRetry() {
      return props.failedStartRetry ?? null;
    },
    get onRetryFailedStart() {
      return props.onRetryFailedStart;
    },
    deferHoverControls: true,
  };

  return (
    <TimelineRowProvider value={context}>
      <Show
        when={!empty()}
        fallback={
          <Show when={!props.hideEmptyPlaceholder}>
            <div class="flex flex-1 items-center justify-center p-8 text-center text-sm text-muted-foreground" data-timeline-empty="">
              Send a message to start the conversation.
            </div>
          </Show>
        }
      >
        <div class="relative flex min-h-0 flex-1 flex-col" data-messages-timeline="">
          <VirtualList<MessagesTimelineRow>
            class={props.opaqueBackground ? "min-h-0 flex-1 bg-background outline-none" : "min-h-0 flex-1 outline-none"}
            contentContainerClass="mx-auto w-full max-w-3xl px-4"
            data={rows()}
            keyExtractor={(row) => row.id}
            getItemType={timelineRowItemType}
            estimatedItemSize={90}
            initialScrollAtEnd
            active={props.active}
            contentInsetEndAdjustment={endInset()}
            maintainScrollAtEnd={maintainScrollAtEnd()}
            maintainScrollAtEndThreshold={TIMELINE_MAINTAIN_SCROLL_AT_END_THRESHOLD}
            maintainVisibleContentPosition={maintainVisibleContentPosition()}
            anchoredEndSpace={anchoredConfig()}
            onScroll={handleScroll}
            onLayout={onLayout}
            onItemSizeChanged={onItemSizeChanged}
            ref={(handle) => {
              setList(handle);
              props.onListHandle?.(handle);
            }}
            ListHeaderComponent={
              <div ref={headerElement} style={startInset() > 0 ? { "min-height": `${startInset()}px` } : undefined}>
                <Show when={props.loadEarlier} fallback={<div class={props.topFadeEnabled ? "h-10" : "h-4"} />}>
                  {(load) => (
                    <button
                      type="button"
                      class="my-3 w-full rounded-md border border-border py-1.5 text-xs text-muted-foreground hover:bg-accent disabled:opacity-60"
                      disabled={load().loading}
                      onClick={() => load().onLoadEarlier()}
                    >
                      {load().loading ? "Loading earlier turns…" : "Load earlier turns"}
                    </button>
                  )}
                </Show>
              </div>
            }
            ListFooterComponent={<div class="h-3" />}
            renderItem={(info) => <TimelineRowContent row={info.item} />}
          />
          <TimelineMinimap
            items={minimapItems()}
            registerTick={registerTick}
            resolveAssistantText={(item) => resolveFinalAssistantTextForTurn(rows(), item.rowIndex)}
            onSelect={selectMinimapItem}
          />
        </div>
      </Show>
    </TimelineRowProvider>
  );
}

/** One row: its data attributes, spacing and error boundary around the row kind's view. */
export function TimelineRowContent(props: { readonly row: MessagesTimelineRow }): JSX.Element {
  const row = () => props.row;
  const message = () => (row().kind === "message" ? (row() as Extract<MessagesTimelineRow, { kind: "message" }>) : null);
  // A row's kind, and a message's role, never change under its id: its view is chosen once (rows come and go by the
  // dozen in a fling, and a switch over every kind costs each of them a handful of computations).
  const view = (): JSX.Element => {
    const first = untrack(row);
    const as = <K extends MessagesTimelineRow["kind"]>() => row() as Extract<MessagesTimelineRow, { kind: K }>;
    switch (first.kind) {
      case "message":
        return first.message.role === "user" ? <UserTimelineRow row={as<"message">()} /> : <AssistantTimelineRow row={as<"message">()} />;
      case "work":
        return <WorkGroupSection groupedEntries={as<"work">().groupedEntries} />;
      case "work-toggle":
        return <WorkGroupToggleTimelineRow row={as<"work-toggle">()} />;
      case "turn-fold":
        return <TurnFoldRow row={as<"turn-fold">()} />;
      case "turn-plan":
        return <TurnPlanChip row={as<"turn-plan">()} />;
      case "proposed-plan":
        return <ProposedPlanRow row={as<"proposed-plan">()} />;
      case "working":
        return <WorkingRow createdAt={as<"working">().createdAt} />;
    }
  };
  return (
    <div
      data-timeline-row-id={row().id}
      data-timeline-row-kind={row().kind}
      data-message-id={message()?.message.id}
      data-message-role={message()?.message.role}
      class={timelineRowHasSmallSpacing(row()) ? "pb-1.5" : "pb-5"}
    >
      <SafeBoundary name="Timeline row">{view()}</SafeBoundary>
    </div>
  );
}

function AssistantTimelineRow(props: { readonly row: Extract<MessagesTimelineRow, { kind: "message" }> }): JSX.Element {
  const context = useTimelineRow();
  const message = () => props.row.message;
  const text = () => (message().text.length > 0 ? message().text : message().streaming ? "" : "(empty response)");
  const stats = () => {
    const turnId = message().turnId;
    const value = turnId === null ? undefined : context.turnStatsByTurnId.get(turnId);
    return value?.completed ? value : undefined;
  };
  const controls = createIdleFlag(context.deferHoverControls === true);
  return (
    <div
      class="group/assistant min-w-0"
      data-assistant-message=""
      onPointerEnter={controls.hover}
      onPointerMove={controls.hover}
      onFocusIn={controls.now}
    >
      <Show when={text().length > 0}>
        <RowMarkdown
          text={text()}
          cwd={context.markdownCwd}
          threadRef={context.threadRef ?? undefined}
          isStreaming={message().streaming}
          skills={context.skills}
          class={cn(message().streaming && "chat-markdown-streaming", message().text.length === 0 && "text-muted-foreground italic")}
        />
      </Show>
      <Show when={props.row.showAssistantMeta}>
        <div class="mt-1.5 flex h-6 items-center gap-2 text-xs text-muted-foreground opacity-0 transition-opacity group-hover/assistant:opacity-100 group-focus-within/assistant:opacity-100">
          <Show when={controls.ready()}>
            <Show when={props.row.showAssistantCopyButton && !props.row.assistantCopyStreaming && message().text.trim().length > 0}>
              <MessageCopyButton text={message().text} />
            </Show>
            <Show when={!message().streaming}>
              <Show when={stats()}>{(value) => <TurnStatsSummary stats={value()} />}</Show>
              <MessageTime iso={message().updatedAt} />
            </Show>
          </Show>
        </div>
      </Show>
      <Show when={!message().streaming && props.row.assistantTurnDiffSummary}>
        {(summary) => <TurnChangedFiles turnId={summary().turnId} files={(summary() as { files?: ReadonlyArray<ChangedFile> }).files ?? []} />}
      </Show>
    </div>
  );
}

function TurnFoldRow(props: { readonly row: Extract<MessagesTimelineRow, { kind: "turn-fold" }> }): JSX.Element {
  const context = useTimelineRow();
  return (
    <button
      type="button"
      data-scroll-anchor-ignore=""
      aria-expanded={props.row.expanded}
      class="flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground"
      onClick={() => context.onToggleTurnFold(props.row.turnId)}
    >
      <span>{props.row.label}</span>
      <Show when={props.row.expanded} fallback={<ChevronRightIcon class="size-3.5" aria-hidden="true" />}>
        <ChevronDownIcon class="size-3.5" aria-hidden="true" />
      </Show>
    </button>
  );
}

const STEP_MARK = { completed: "✓", inProgress: "●", pending: "○" } as const;
const STEP_COLOUR = { completed: "bg-success", inProgress: "bg-info", pending: "bg-muted-foreground/30" } as const;

function TurnPlanChip(props: { readonly row: Extract<MessagesTimelineRow, { kind: "turn-plan" }> }): JSX.Element {
  const context = useTimelineRow();
  const [open, setOpen] = createSignal(untrack(() => context.autoExpandToolDetails));
  const plan = () => props.row.turnPlan.plan;
  const summary = createMemo(() => summarizeTurnPlan(plan()));
  return (
    <div class="text-xs">
      <button
        type="button"
        aria-expanded={open()}
        class="flex max-w-full items-center gap-2 rounded-md border border-border px-2 py-1 hover:bg-accent"
        onClick={() => setOpen(!open())}
      >
        <Show when={plan().steps.length > 1}>
          <span class="flex h-1.5 w-16 shrink-0 gap-px overflow-hidden rounded-full">
            <For each={plan().steps}>{(step) => <span class={cn("flex-1", STEP_COLOUR[step.status])} />}</For>
          </span>
          <span class="tabular-nums text-muted-foreground">
            {summary().completed}/{plan().steps.length}
          </span>
        </Show>
        <span class={cn("truncate", summary().allCompleted && "text-muted-foreground")}>{summary().label}</span>
      </button>
      <Show when={open()}>
        <ul class="mt-1.5 space-y-0.5 pl-2">
          <For each={plan().steps}>
            {(step) => (
              <li class={cn(step.status === "completed" && "text-muted-foreground")}>
                <span aria-hidden="true" class="mr-1.5">
                  {STEP_MARK[step.status]}
                </span>
                {step.step}
              </li>
            )}
          </For>
        </ul>
      </Show>
    </div>
  );
}

function ProposedPlanRow(props: { readonly row: Extract<MessagesTimelineRow, { kind: "proposed-plan" }> }): JSX.Element {
  const context = useTimelineRow();
  return (
    <ProposedPlanCard
      planMarkdown={props.row.proposedPlan.planMarkdown}
      environmentId={context.activeThreadEnvironmentId}
      threadRef={context.threadRef ?? undefined}
      cwd={context.markdownCwd}
      workspaceRoot={context.workspaceRoot}
    />
  );
}

function WorkingRow(props: { readonly createdAt: string | null }): JSX.Element {
  const context = useTimelineRow();
  const phase = () => context.workingPhase;
  const stats = () => context.workingStats;
  // A tool's phase names the tool as its work-log row does; its own detail is the tool's raw input.
  const detail = () => (phase()?.phase === "tool" ? context.workingToolText : (phase()?.detail ?? null));
  return (
    <div class="flex items-center gap-2 text-xs text-muted-foreground" data-working-row="">
      <ThinkingIndicator phase={phase()?.phase ?? ""} small />
      <span class="flex min-w-0 flex-1 items-center gap-1 truncate">
        <Show when={props.createdAt} fallback={<span>Working...</span>}>
          {(start) => (
            <span>
              Working for <WorkingTimer createdAt={start()} />
            </span>
          )}
        </Show>
        <Show when={phase()?.label}>
          {(label) => (
            <>
              <span aria-hidden="true">·</span>
              <ThinkingStatusLine text={label()} class={describeTurnPhase(phase()?.phase).colorClass} />
              <Show when={phase()?.estimatedTokens != null}>
                <LiveTokenCount value={phase()!.estimatedTokens!} />
              </Show>
              <Show when={detail()}>{(text) => <span class="truncate font-mono text-[11px]" data-working-detail="">{text()}</span>}</Show>
            </>
          )}
        </Show>
        <Show when={context.workingStepLabel}>
          {(label) => (
            <>
              <span aria-hidden="true">·</span>
              <span class="truncate">{label()}</span>
            </>
          )}
        </Show>
      </span>
      <span class="flex shrink-0 items-center gap-2 tabular-nums">
        <Show when={(stats()?.outputTokens ?? 0) > 0}>
          <span>
            ↑ <LiveTokenCount value={stats()!.outputTokens} />
          </span>
        </Show>
        <Show when={(stats()?.toolCalls ?? 0) > 0}>
          <span>
            {stats()!.toolCalls}
            {stats()!.toolCalls === 1 ? " tool" : " tools"}
          </span>
        </Show>
      </span>
    </div>
  );
}

