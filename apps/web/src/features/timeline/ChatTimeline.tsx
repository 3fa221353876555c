// The conversation column of a thread: the timeline with its follow controller, and the "Scroll to end" pill
// above the composer. The thread view gets a small handle to start anchoring a sent message.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import ArrowDownIcon from "lucide-solid/icons/arrow-down";
import { createEffect, createSignal, on, Show, type JSX } from "solid-js";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import type { VirtualListHandle } from "../../ui/virtual/VirtualList.tsx";
import { createTimelineFollow } from "./createTimelineFollow.ts";
import { timelineAnchorOffset } from "./timelineScrollAnchoring.ts";
import { MessagesTimeline, type MessagesTimelineProps } from "./MessagesTimeline.tsx";

export interface ChatTimelineApi {
  scrollToEnd(animated?: boolean): void;
  beginAnchoringNewTurn(messageId: string, threadKey: string): void;
  cancelLiveFollow(): void;
  isAtEnd(): boolean;
}

export type ChatTimelineProps = Omit<
  MessagesTimelineProps,
  "anchorMessageId" | "onAnchorReady" | "liveFollowEnabled" | "onFollowDrift" | "onIsAtEndChange" | "onManualNavigation" | "onListHandle"
> & {
  readonly threadId: string | null;
  readonly composerOverlayHeight?: number | undefined;
  readonly onApi?: ((api: ChatTimelineApi | null) => void) | undefined;
  readonly onOpenAgent?: ((threadRef: ScopedThreadRef, taskId: string) => void) | undefined;
  /**
   * False while the column is kept mounted but invisible (its boxes stay laid out, so its list is not told); shown
   * again, it starts at the live edge.
   */
  readonly shown?: boolean | undefined;
};

export function ChatTimeline(props: ChatTimelineProps): JSX.Element {
  const [list, setList] = createSignal<VirtualListHandle<MessagesTimelineRow> | null>(null);
  const overlay = () => props.composerOverlayHeight ?? 0;
  const follow = createTimelineFollow({
    list: list as () => VirtualListHandle<unknown> | null,
    composerOverlayHeight: overlay,
    activeThreadId: () => props.threadId,
    threadKey: () => props.routeThreadKey,
    timelineEntries: () => props.timelineEntries,
    anchorOffset: () => timelineAnchorOffset(props.contentInsetStart),
    turnLive: () => props.activeTurnInProgress,
    headerHeight: () => {
      const node = list()?.getScrollableNode();
      const header = node?.querySelector(".legend-list-content-container > div");
      return header instanceof HTMLElement ? header.offsetHeight : 0;
    },
  });
  // Showing a kept column is switching to its thread, which starts at the live edge with no pill.
  createEffect(
    on(
      () => props.shown !== false,
      (shown, wasShown) => {
        if (shown && wasShown === false) follow.showAtLiveEdge();
      },
    ),
  );
  props.onApi?.({
    scrollToEnd: (animated) => follow.scrollToEnd(animated),
    beginAnchoringNewTurn: (messageId, threadKey) => follow.beginAnchoringNewTurn(messageId, threadKey),
    cancelLiveFollow: () => follow.cancelLiveFollowForUserNavigation(),
    isAtEnd: () => follow.isAtEnd(),
  });
  return (
    <div class="relative flex min-h-0 flex-1 flex-col" data-chat-timeline="" data-follow-mode={follow.scrollMode()}>
      <MessagesTimeline
        {...props}
        // the column lies on the page's background
        opaqueBackground
        contentInsetEndAdjustment={overlay()}
        anchorMessageId={follow.anchorMessageId()}
        onAnchorReady={follow.onAnchorReady}
        liveFollowEnabled={follow.timelineLiveFollow()}
        onFollowDrift={follow.handleFollowDrift}
        onIsAtEndChange={follow.onIsAtEndChange}
        onManualNavigation={follow.cancelLiveFollowForUserNavigation}
        onListHandle={setList}
      />
      <Show when={follow.showScrollToBottom()}>
        <button
          type="button"
          aria-label="Scroll to end"
          title="Scroll to end"
          data-scroll-to-end=""
          class="absolute left-1/2 z-20 flex -translate-x-1/2 items-center gap-1 rounded-full border border-border bg-popover px-3 py-1 text-xs text-popover-foreground shadow-md hover:bg-accent"
          style={{ bottom: `${overlay() + 4}px` }}
          onClick={() => follow.scrollToEnd(true)}
        >
          <ArrowDownIcon class="size-3.5" aria-hidden="true" />
          Scroll to end
        </button>
      </Show>
    </div>
  );
}
