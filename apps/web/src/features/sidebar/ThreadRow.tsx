// One thread of the sidebar: a three-line card for live and pinned threads, a one-line row for snoozed and settled
// ones. Rows hold no thread state: everything comes from the shell and the props, every action goes out through the
// list's handlers.
import { canSnooze, type EnvironmentThreadShell, type ScopedThreadRef } from "@kavri/client-runtime";
import AlarmClockIcon from "lucide-solid/icons/alarm-clock";
import AlarmClockOffIcon from "lucide-solid/icons/alarm-clock-off";
import CheckIcon from "lucide-solid/icons/check";
import ClockIcon from "lucide-solid/icons/clock";
import FolderIcon from "lucide-solid/icons/folder";
import MessageSquareIcon from "lucide-solid/icons/message-square";
import PinIcon from "lucide-solid/icons/pin";
import ServerIcon from "lucide-solid/icons/server";
import TerminalIcon from "lucide-solid/icons/terminal";
import Undo2Icon from "lucide-solid/icons/undo-2";
import XIcon from "lucide-solid/icons/x";
import { createEffect, createMemo, createSignal, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { resolveWorkingStartedAt } from "./Sidebar.logic.ts";
import { resolveSnoozePresets, type SnoozePreset } from "../thread/index.ts";
import {
  deriveRowState,
  nowMinuteMs,
  sameRowState,
  sameRowTopStatus,
  settledTimeLabel,
  terminalRunningText,
  threadOriginLabel,
  threadTimeLabel,
} from "./ThreadRow.logic.ts";
import { ConfettiBurst } from "../../ui/effects/ConfettiBurst.tsx";
import { SuccessCheck, ThinkingStatusLine } from "../../ui/effects/MotionText.tsx";
import { SUCCESS_CHECK_CLASS, SUCCESS_CHECK_PATH } from "../../ui/effects/motion.shared.ts";
import { ThinkingIndicator } from "../../ui/effects/ThinkingOrb.tsx";
import { ProjectFavicon, ProviderInstanceIcon } from "../../ui/controls/brand-icons.tsx";
import { Popover, PopoverPopup, PopoverTrigger } from "../../ui/popups/popover.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { clsx } from "clsx";
import type { TimestampFormat } from "../../lib/timestampFormat.ts";
import { ElapsedClock } from "./clocks.tsx";
import { QlixThreadAccountBadge } from "./QlixThreadAccountBadge.tsx";
import { rowIcon } from "./rowIcons.ts";
import { createRowHoverCard, RowHoverCardTooltip } from "./rowHoverCard.tsx";
import { createDoubleClickFallback, isInsideRowControl, pinDragActive } from "./rowInteractions.ts";
import { useThreadRowDetails, type ThreadRowDetails } from "./threadRowFeeds.tsx";

// A row's class parts never set the same property twice (each choice is one of exclusive options), so they are joined
// as they are: merging them utility by utility on every row and every change of state costs a screenful of rows dearly.
const join = clsx;

// Rows clone their icons (see rowIcons.ts).
const AlarmClockGlyph = rowIcon(AlarmClockIcon);
const AlarmClockOffGlyph = rowIcon(AlarmClockOffIcon);
const CheckGlyph = rowIcon(CheckIcon);
const ClockGlyph = rowIcon(ClockIcon);
const MessageSquareGlyph = rowIcon(MessageSquareIcon);
const PinGlyph = rowIcon(PinIcon);
const ServerGlyph = rowIcon(ServerIcon);
const TerminalGlyph = rowIcon(TerminalIcon);
const Undo2Glyph = rowIcon(Undo2Icon);
const XGlyph = rowIcon(XIcon);
const FolderGlyph = rowIcon(FolderIcon);

// The check of a "Done" row at rest, as the kit's check draws it when not animating: most cards on screen show one,
// and a fixed copy costs no computations (the kit's check is built once a row celebrates).
const settledCheck = () => (
  <span aria-hidden="true" class={`${SUCCESS_CHECK_CLASS} size-3`} data-state="settled">
    <svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2.2">
      <path d={SUCCESS_CHECK_PATH} pathLength="1" stroke-linecap="round" stroke-linejoin="round" />
    </svg>
  </span>
);

/** A check that is still "Done" this long after turning so celebrates. */
export const TURN_SETTLE_MS = 1_500;

export interface ThreadRowHandlers {
  readonly onThreadClick: (event: MouseEvent, ref: ScopedThreadRef) => void;
  readonly onThreadActivate: (ref: ScopedThreadRef) => void;
  readonly onStartRename: (ref: ScopedThreadRef, title: string) => void;
  readonly onRenameTitleChange: (title: string) => void;
  readonly onCommitRename: (ref: ScopedThreadRef, title: string, originalTitle: string) => void;
  readonly onCancelRename: () => void;
  readonly onContextMenu: (ref: ScopedThreadRef, position: { x: number; y: number }) => void;
  readonly onSettle: (ref: ScopedThreadRef) => void;
  readonly onUnsettle: (ref: ScopedThreadRef) => void;
  readonly onSnooze: (ref: ScopedThreadRef, preset: SnoozePreset) => void;
  readonly onUnsnooze: (ref: ScopedThreadRef) => void;
  readonly onUnpin: (ref: ScopedThreadRef) => void;
  readonly onAcknowledgeWoke: (ref: ScopedThreadRef, visitedAt: string) => void;
}

export interface ThreadRowProps {
  readonly thread: EnvironmentThreadShell;
  readonly variant: "card" | "slim";
  readonly variantAction: "settle" | "unsettle" | "unsnooze";
  readonly settlementSupported: boolean;
  readonly snoozeSupported: boolean;
  readonly pinningSupported: boolean;
  readonly isPinned: boolean;
  readonly snoozeWakeLabelText: string | null;
  readonly wokeAt: string | null;
  readonly lastVisitedAt: string | null;
  readonly isSelected: boolean;
  readonly isActive: boolean;
  readonly jumpLabel: string | null;
  readonly currentEnvironmentId: string | null;
  readonly environmentLabel: string | null;
  readonly projectCwd: string | null;
  readonly projectTitle: string | null;
  readonly runningTerminalIds?: ReadonlyArray<string> | undefined;
  readonly timestampFormat: TimestampFormat;
  readonly nowMinute: string;
  readonly isRenaming: boolean;
  readonly renamingTitle: string;
  readonly handlers: ThreadRowHandlers;
  /** Drawn under a card (its agent group), inside the same list item. */
  readonly children?: JSX.Element;
}

const stop = (event: Event) => event.stopPropagation();

function RenameField(props: {
  readonly value: string;
  readonly onInput: (value: string) => void;
  readonly onCommit: (value: string) => void;
  readonly onCancel: () => void;
  /** Enter or Escape ended the rename: the field is about to go, and the keyboard's place with it. */
  readonly onEndByKey: () => void;
}) {
  let input!: HTMLInputElement;
  // Enter or Escape ends this rename; the blur that follows must not commit again.
  let ended = false;
  onMount(() => {
    input.focus();
    input.select();
  });
  return (
    <input
      ref={input}
      aria-label="Thread title"
      class="w-full min-w-0 rounded-sm bg-background px-1 text-sm text-foreground outline-none ring-1 ring-ring"
      value={props.value}
      onInput={(event) => props.onInput(event.currentTarget.value)}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter") {
          event.preventDefault();
          ended = true;
          const value = event.currentTarget.value;
          props.onEndByKey();
          props.onCommit(value);
        } else if (event.key === "Escape") {
          event.preventDefault();
          ended = true;
          props.onEndByKey();
          props.onCancel();
        }
      }}
      onBlur={(event) => {
        if (ended) return;
        ended = true;
        props.onCommit(event.currentTarget.value);
      }}
      onClick={stop}
      onDblClick={stop}
      onPointerDown={stop}
    />
  );
}

function SnoozeButton(props: {
  readonly timestampFormat: TimestampFormat;
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly onChoose: (preset: SnoozePreset) => void;
}) {
  // Resolved when the menu opens, so "In 1 hour" counts from the click.
  const [presets, setPresets] = createSignal<ReadonlyArray<SnoozePreset>>([]);
  return (
    <Popover
      open={props.open}
      onOpenChange={(open) => {
        if (open) setPresets(resolveSnoozePresets(new Date(), props.timestampFormat));
        props.onOpenChange(open);
      }}
    >
      <PopoverTrigger
        aria-label="Snooze thread"
        data-row-action="snooze"
        class="inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-(--sidebar-row-active) hover:text-foreground"
        onClick={stop}
        onDblClick={stop}
      >
        <ClockGlyph class="size-3.5" />
      </PopoverTrigger>
      <PopoverPopup side="bottom" align="end" class="w-56 p-1">
        <ul role="menu" aria-label="Snooze until">
          {presets().map((preset) => (
            <li role="none">
              <button
                type="button"
                role="menuitem"
                class="flex w-full items-center justify-between gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-accent"
                onClick={(event) => {
                  event.stopPropagation();
                  props.onOpenChange(false);
                  props.onChoose(preset);
                }}
              >
                <span>{preset.label}</span>
                <span class="font-mono text-xs text-muted-foreground">{preset.whenLabel}</span>
              </button>
            </li>
          ))}
        </ul>
      </PopoverPopup>
    </Popover>
  );
}

export function ThreadRow(props: ThreadRowProps) {
  const ref = (): ScopedThreadRef => ({ environmentId: props.thread.environmentId, threadId: props.thread.id }) as ScopedThreadRef;
  const state = createMemo(
    () =>
      deriveRowState({
        thread: props.thread,
        lastVisitedAt: props.lastVisitedAt,
        wokeAt: props.wokeAt,
        isActive: props.isActive,
        isSelected: props.isSelected,
      }),
    undefined,
    { equals: sameRowState },
  );
  // The status at rest is built again only when its word changes, not when the row recedes or comes forward.
  const topStatus = createMemo(() => state().top, undefined, { equals: sameRowTopStatus });
  const status = createMemo(() => state().status);
  const nowMs = () => nowMinuteMs(props.nowMinute);
  const isCard = () => props.variant === "card";
  const isRemote = () => props.currentEnvironmentId !== null && props.thread.environmentId !== props.currentEnvironmentId;
  const regenerating = () => props.thread.titleRegeneration !== null && props.thread.titleRegeneration !== undefined;
  const details = useThreadRowDetails({ thread: () => props.thread, gitCwd: () => props.thread.worktreePath ?? props.projectCwd });
  const terminalCount = () => (props.runningTerminalIds ?? details.runningTerminalIds()).length;
  const canSnoozeNow = () => props.snoozeSupported && canSnooze(props.thread, { now: `${props.nowMinute}:00.000Z` });
  const [snoozeOpen, setSnoozeOpen] = createSignal(false);
  // A thread that cannot be snoozed any more loses its button, and the menu does not come back open.
  createEffect(() => {
    if (!canSnoozeNow()) setSnoozeOpen(false);
  });

  // "Done" celebrates only when it turns so on screen and holds for a moment.
  const [flashKey, setFlashKey] = createSignal(0);
  const [animateCheck, setAnimateCheck] = createSignal(false);
  // The confetti is built for the first celebration only: a list of rows mostly never celebrates.
  const [confettiArmed, setConfettiArmed] = createSignal(false);
  let flashTimer: ReturnType<typeof setTimeout> | undefined;
  createEffect(
    on(
      () => state().top?.kind === "done",
      (done, wasDone) => {
        clearTimeout(flashTimer);
        if (!done || wasDone === undefined || wasDone) return;
        flashTimer = setTimeout(() => {
          if (state().top?.kind !== "done") return;
          // Mounted at key 0 first, so the new key below fires the burst.
          setConfettiArmed(true);
          setAnimateCheck(true);
          setFlashKey((key) => key + 1);
        }, TURN_SETTLE_MS);
      },
    ),
  );
  onCleanup(() => clearTimeout(flashTimer));
  let checkAnchor: HTMLSpanElement | undefined;

  const startRename = () => {
    if (props.isRenaming) return;
    props.handlers.onStartRename(ref(), props.thread.title);
  };
  const armDoubleClick = createDoubleClickFallback(() => startRename());
  const card = createRowHoverCard(() => props.isRenaming || pinDragActive());
  let rowElement: HTMLDivElement | undefined;
  // Keyboard focus on an action keeps the actions shown; mouse focus left after a click does not.
  const [keyboardFocus, setKeyboardFocus] = createSignal(false);
  const actionsForced = () => snoozeOpen() || keyboardFocus();
  // The actions (and their menus and icons) exist only while the row is engaged: a list of thousands of rows then
  // builds only what is on show.
  const [engaged, setEngaged] = createSignal(false);
  const actionsMounted = () => engaged() || actionsForced();

  const timeText = () => (props.variantAction === "unsettle" ? settledTimeLabel(props.thread, nowMs()) : threadTimeLabel(props.thread, nowMs()));

  const wokeButton = () => (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <button
            {...trigger}
            type="button"
            aria-label="Dismiss Woke notification"
            data-row-action="woke"
            class="inline-flex items-center gap-1 rounded px-1 text-xs font-medium text-amber-600 hover:bg-(--sidebar-row-active) dark:text-amber-300/90"
            onClick={(event) => {
              event.stopPropagation();
              if (props.wokeAt) props.handlers.onAcknowledgeWoke(ref(), props.wokeAt);
            }}
            onDblClick={stop}
          >
            <AlarmClockGlyph class="size-3" />
            Woke
          </button>
        )}
      />
      <TooltipPopup>Dismiss Woke notification</TooltipPopup>
    </Tooltip>
  );

  // The status hides under the actions while they show: on hover once they are built (a row a dragged pin sweeps
  // across keeps its status), or while forced.
  const atRestClass = () => join("min-w-0 items-center", actionsForced() ? "hidden" : "inline-flex", actionsMounted() && "group-hover/row:hidden");
  const statusAtRest = () => {
    const top = topStatus();
    if (top === null) return <span class={join(atRestClass(), "text-xs text-muted-foreground tabular-nums")}>{timeText()}</span>;
    if (top.kind === "woke") return null;
    return (
      <span
        class={join(atRestClass(), "gap-1 text-xs font-medium", top.colorClass, top.kind === "working" && !props.isActive && "opacity-75")}
        data-row-status={top.kind}
      >
        <Show when={top.kind === "working"}>
          <ThinkingIndicator small phase={props.thread.workingPhase?.phase ?? "tool"} />
        </Show>
        <Show when={top.kind === "failed"}>
          <XGlyph class="size-3" />
        </Show>
        <Show when={top.kind === "done"}>
          <span ref={checkAnchor} class="inline-flex size-3">
            <Show when={animateCheck()} fallback={settledCheck()}>
              <SuccessCheck animate class="size-3" />
            </Show>
          </span>
        </Show>
        <Show when={top.kind === "working"} fallback={<span aria-live="polite">{top.label}</span>}>
          <ThinkingStatusLine text={top.label} shimmer={false} class="truncate" aria-live="polite" />
          <span aria-hidden="true">
            <ElapsedClock startedAt={resolveWorkingStartedAt(props.thread)} class="text-[11px]" />
          </span>
        </Show>
      </span>
    );
  };

  const cardActions = () => (
    <span class="inline-flex items-center gap-0.5">
      <Show when={canSnoozeNow()}>
        <SnoozeButton timestampFormat={props.timestampFormat} open={snoozeOpen()} onOpenChange={setSnoozeOpen} onChoose={(preset) => props.handlers.onSnooze(ref(), preset)} />
      </Show>
      <Show when={props.settlementSupported}>
        <button
          type="button"
          aria-label="Settle thread"
          data-row-action="settle"
          class="inline-flex h-5 items-center gap-1 rounded px-1 text-xs text-muted-foreground hover:bg-(--sidebar-row-active) hover:text-foreground"
          onClick={(event) => {
            event.stopPropagation();
            props.handlers.onSettle(ref());
          }}
          onDblClick={stop}
        >
          <CheckGlyph class="size-3" />
          Settle
        </button>
      </Show>
    </span>
  );

  const slimAction = () => (
    <Show
      when={props.variantAction === "unsnooze"}
      fallback={
        <Show when={props.variantAction === "unsettle" && props.settlementSupported}>
          <button
            type="button"
            aria-label="Un-settle thread"
            data-row-action="unsettle"
            class="inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-(--sidebar-row-active) hover:text-foreground"
            onClick={(event) => {
              event.stopPropagation();
              props.handlers.onUnsettle(ref());
            }}
            onDblClick={stop}
          >
            <Undo2Glyph class="size-3.5" />
          </button>
        </Show>
      }
    >
      <Show when={props.snoozeSupported}>
        <button
          type="button"
          aria-label="Wake thread now"
          data-row-action="unsnooze"
          class="inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-(--sidebar-row-active) hover:text-foreground"
          onClick={(event) => {
            event.stopPropagation();
            props.handlers.onUnsnooze(ref());
          }}
          onDblClick={stop}
        >
          <AlarmClockOffGlyph class="size-3.5" />
        </button>
      </Show>
    </Show>
  );

  const titleClass = () => {
    const s = state();
    if (isCard()) {
      if (s.isUnread || s.isWoke) return "text-foreground";
      if (s.shouldRecede) return "text-secondary-label";
      return s.status === "failed" ? "text-foreground/95" : "text-foreground/90";
    }
    if (props.isActive || s.isWoke) return "text-foreground";
    if (s.isUnread) return "text-muted-foreground";
    return "text-secondary-label/70 group-hover/row:text-foreground";
  };

  const title = () => (
    <Show
      when={props.isRenaming}
      fallback={
        <span class={join("min-w-0 flex-1 truncate text-sm", state().shouldRecede ? "font-normal" : "font-medium", titleClass(), regenerating() && "opacity-55")}>
          {props.thread.title}
          <Show when={regenerating()}>
            <span role="status" class="sr-only">
              Regenerating title
            </span>
          </Show>
        </span>
      }
    >
      <RenameField
        value={props.renamingTitle}
        onInput={props.handlers.onRenameTitleChange}
        onCommit={(value) => props.handlers.onCommitRename(ref(), value, props.thread.title)}
        onCancel={props.handlers.onCancelRename}
        onEndByKey={() => rowElement?.focus({ preventScroll: true })}
      />
    </Show>
  );

  const terminalIcon = () => (
    <Show when={terminalCount() > 0}>
      <TerminalGlyph role="img" aria-label={terminalRunningText(terminalCount())} class="size-3 shrink-0 animate-pulse text-teal-600 dark:text-teal-300/90" />
    </Show>
  );

  const lineThree = () => {
    const thread = props.thread;
    const working = status() === "working";
    if (working && thread.planProgress) {
      return (
        <span class="min-w-0 flex-1 truncate">
          {thread.planProgress.step} {thread.planProgress.completedSteps}/{thread.planProgress.totalSteps}
        </span>
      );
    }
    if (working && thread.workingPhase) {
      return (
        // a block-level line, so a long detail (a whole command) is cut at the line's end and not run under the
        // provider's mark beside it
        <span class="flex min-w-0 flex-1 items-center gap-1 overflow-hidden">
          <ThinkingStatusLine text={thread.workingPhase.label} shimmer={false} class="shrink-0" />
          <Show when={thread.workingPhase.detail}>
            <span class="min-w-0 truncate">{thread.workingPhase.detail}</span>
          </Show>
        </span>
      );
    }
    return <span class="min-w-0 flex-1 truncate">{thread.branch ?? ""}</span>;
  };

  const surface = () =>
    join(
      "group/row relative rounded-lg outline-none focus-visible:ring-2 focus-visible:ring-ring",
      props.isActive
        ? "sidebar-row--active metal-glass"
        : props.isSelected
          ? "bg-(--sidebar-row-selected)"
          : state().shouldRecede
            ? "text-muted-foreground/75 hover:bg-(--sidebar-row-hover)"
            : "hover:bg-(--sidebar-row-hover)",
      state().isInFlight && !props.isActive && !props.isSelected && state().status !== "failed" && "opacity-70 hover:opacity-100",
    );

  return (
    <li
      class={join(isCard() ? "sidebar-card-item py-0.5" : "sidebar-slim-item")}
      data-thread-key={`${props.thread.environmentId}:${props.thread.id}`}
      data-variant={props.variant}
      data-status={state().status}
    >
      <div
        ref={(element) => {
          rowElement = element;
          card.setAnchor(element);
        }}
        data-popup-open={card.open() ? "" : undefined}
        role="button"
        tabIndex={0}
        aria-current={props.isActive ? "page" : undefined}
        aria-busy={regenerating() ? "true" : undefined}
        data-slot="thread-row"
        class={surface()}
        onClick={(event) => {
          armDoubleClick(event);
          props.handlers.onThreadClick(event, ref());
        }}
        onDblClick={(event) => {
          if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
          if (isInsideRowControl(event.target, event.currentTarget)) return;
          startRename();
        }}
        onKeyDown={(event) => {
          if (event.target !== event.currentTarget) return;
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            props.handlers.onThreadActivate(ref());
          }
        }}
        onContextMenu={(event) => {
          event.preventDefault();
          props.handlers.onContextMenu(ref(), { x: event.clientX, y: event.clientY });
        }}
        onFocusIn={(event) => {
          setEngaged(true);
          const target = event.target as Element;
          setKeyboardFocus(target !== event.currentTarget && target.matches(":focus-visible") && target.closest("[data-row-actions]") !== null);
        }}
        onFocusOut={(event) => {
          setKeyboardFocus(false);
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setEngaged(false);
        }}
        onPointerEnter={(event) => {
          card.onPointerEnter(event);
          // A dragged pin sweeps across rows: they build their actions once the pointer moves on them after the drop.
          if (!pinDragActive()) setEngaged(true);
        }}
        onPointerMove={() => {
          if (!engaged() && !pinDragActive()) setEngaged(true);
        }}
        onPointerLeave={(event) => {
          card.onPointerLeave(event);
          setEngaged(false);
        }}
        onPointerDown={card.onPointerDown}
        onFocus={card.onFocus}
        onBlur={card.onBlur}
      >
        <Show
          when={isCard()}
          fallback={
            <div class="sidebar-row-body flex h-9 items-center gap-2 px-(--sidebar-row-content-inset)">
              <span class={join("inline-flex shrink-0", !props.isActive && "opacity-40 grayscale group-hover/row:opacity-100 group-hover/row:grayscale-0")}>
                <Show when={props.projectCwd} fallback={<MessageSquareGlyph class="size-4 text-muted-foreground" />}>
                  {(cwd) => <ProjectFavicon environmentId={props.thread.environmentId} cwd={cwd()} class="size-4" fallbackIcon={MessageSquareGlyph} />}
                </Show>
              </span>
              {title()}
              {terminalIcon()}
              <span class="flex shrink-0 items-center gap-1">
                <Show when={state().isWoke}>{wokeButton()}</Show>
                <Show when={!state().isWoke}>
                  <span class={join("text-xs tabular-nums", actionsMounted() && "group-hover/row:hidden")}>
                    <Show when={props.snoozeWakeLabelText} fallback={<span class="text-muted-foreground">{timeText()}</span>}>
                      {(label) => <span class="text-sky-600 dark:text-sky-300/90" data-row-wake>{label()}</span>}
                    </Show>
                  </span>
                </Show>
                <span data-row-actions class="hidden items-center group-hover/row:flex group-focus-within/row:flex">
                  <Show when={actionsMounted()}>{slimAction()}</Show>
                </span>
              </span>
            </div>
          }
        >
          <div class="sidebar-row-body flex h-[4.875rem] flex-col justify-center gap-0.5 px-(--sidebar-row-content-inset)">
            <div class="flex min-w-0 items-center gap-1.5">
              <Show when={props.projectCwd} fallback={<span class="size-4 shrink-0" />}>
                {(cwd) => <ProjectFavicon environmentId={props.thread.environmentId} cwd={cwd()} class="size-4 shrink-0" fallbackIcon={FolderGlyph} />}
              </Show>
              <span class={join("min-w-0 flex-1 truncate text-xs text-secondary-label", state().shouldRecede ? "font-normal" : "font-medium")}>
                {props.projectTitle ?? ""}
              </span>
              <Show when={props.isPinned}>
                <Show
                  when={props.pinningSupported}
                  fallback={<PinGlyph role="img" aria-label="Pinned" class="size-3 shrink-0 text-muted-foreground" />}
                >
                  <button
                    type="button"
                    aria-label="Unpin thread"
                    title="Unpin thread"
                    class="inline-flex size-4 items-center justify-center text-muted-foreground hover:text-foreground"
                    onClick={(event) => {
                      event.stopPropagation();
                      props.handlers.onUnpin(ref());
                    }}
                    onDblClick={stop}
                  >
                    <PinGlyph class="size-3" />
                  </button>
                </Show>
              </Show>
              <span class="flex min-w-0 shrink-0 items-center justify-end gap-1">
                <Show when={state().isWoke}>{wokeButton()}</Show>
                {statusAtRest()}
                {/* Out of sight but still in the tab order until hovered or focused by keyboard: Tab from the row
                    reaches them, and only the keyboard focus that lands there shows them. */}
                <span data-row-actions class={join("flex items-center", !actionsForced() && "sr-only group-hover/row:not-sr-only")}>
                  <Show when={actionsMounted()}>{cardActions()}</Show>
                </span>
              </span>
            </div>
            <div class="flex min-w-0 items-center">{title()}</div>
            <div class="flex min-w-0 items-center gap-1.5 text-xs text-secondary-label">
              {lineThree()}
              {terminalIcon()}
              <QlixThreadAccountBadge
                entry={details.qlixAccountEntry()}
                environmentId={props.thread.environmentId}
                pinned={props.thread.qlixAccount}
                supported={details.qlixAccountSupported()}
                threadId={props.thread.id}
              />
              <Show when={isRemote() || threadOriginLabel(props.thread.origin) || details.provider()}>
                <span aria-hidden="true" class="inline-flex shrink-0 items-center gap-1">
                  <Show when={isRemote()}>
                    <ServerGlyph class="size-3" />
                  </Show>
                  <Show when={threadOriginLabel(props.thread.origin)}>
                    {(label) => <span class="rounded border border-border px-1 text-[10px] leading-4">{label()}</span>}
                  </Show>
                  <Show when={details.provider()}>
                    {(provider) => (
                      <ProviderInstanceIcon
                        driverKind={provider().driverKind}
                        displayName={props.thread.session?.providerName ?? provider().displayName}
                        class={join(
                          "size-3.5",
                          props.isActive || state().isInFlight ? "opacity-90" : "opacity-50 grayscale group-hover/row:opacity-90 group-hover/row:grayscale-0",
                        )}
                      />
                    )}
                  </Show>
                </span>
              </Show>
            </div>
          </div>
        </Show>
        <Show when={props.jumpLabel}>
          {(label) => (
            <span class="pointer-events-none absolute top-1/2 right-1 z-10 -translate-y-1/2 rounded-full bg-popover px-1.5 text-[10px] font-medium shadow-sm ring-1 ring-border">
              {label()}
            </span>
          )}
        </Show>
      </div>
      <RowHoverCardTooltip card={card}>
        <ThreadHoverCard
          anchor={card.anchor()}
          thread={props.thread}
          projectTitle={props.projectTitle}
          projectCwd={props.projectCwd}
          environmentLabel={props.environmentLabel}
          runningTerminalCount={terminalCount()}
          details={details}
        />
      </RowHoverCardTooltip>
      <Show when={confettiArmed()}>
        <ConfettiBurst
          burstKey={flashKey()}
          anchor={() => checkAnchor}
          count={60}
          spread={2.2}
          scale={1.25}
          padX={140}
          padTop={150}
          padBottom={30}
        />
      </Show>
      {props.children}
    </li>
  );
}

/** The details card of a row or a search hit, shown beside it (the tooltip builds it on first opening). */
function ThreadHoverCard(props: {
  readonly anchor: HTMLElement | undefined;
  readonly thread: EnvironmentThreadShell;
  readonly projectTitle: string | null;
  readonly projectCwd: string | null;
  readonly environmentLabel: string | null;
  readonly runningTerminalCount: number;
  readonly details: ThreadRowDetails;
}) {
  return (
    <TooltipPopup anchor={props.anchor} side="right" align="start" sideOffset={4} variant="glass" class="max-w-80">
      <div class="flex flex-col gap-1 text-xs">
        <span class="font-medium">{props.thread.title}</span>
        <Show when={props.projectTitle}>
          {(name) => (
            <span class="inline-flex items-center gap-1 text-muted-foreground">
              <Show when={props.projectCwd}>
                {(cwd) => <ProjectFavicon environmentId={props.thread.environmentId} cwd={cwd()} class="size-3.5" />}
              </Show>
              {name()}
            </span>
          )}
        </Show>
        <Show when={props.environmentLabel}>
          {(label) => (
            <span class="inline-flex items-center gap-1 text-muted-foreground">
              <ServerGlyph class="size-3" />
              {label()}
            </span>
          )}
        </Show>
        <Show when={props.thread.branch}>{(branch) => <span class="font-mono text-muted-foreground">{branch()}</span>}</Show>
        <Show when={props.details.branchMismatch()}>
          <span class="text-amber-600 dark:text-amber-300/90">You're currently checked out on another branch.</span>
        </Show>
        <Show when={props.details.provider()}>
          {(provider) => (
            <span class="inline-flex items-center gap-1 text-muted-foreground">
              <ProviderInstanceIcon driverKind={provider().driverKind} displayName={provider().displayName} class="size-3.5" />
              {props.details.modelLabel()}
            </span>
          )}
        </Show>
        <Show when={props.runningTerminalCount > 0}>
          <span>{terminalRunningText(props.runningTerminalCount)}</span>
        </Show>
        <Show when={props.thread.session?.lastError}>
          <span class="text-red-600 dark:text-red-400">Error occurred</span>
        </Show>
      </div>
    </TooltipPopup>
  );
}

export interface SearchResultRowProps {
  readonly thread: EnvironmentThreadShell;
  readonly projectCwd: string | null;
  readonly projectTitle: string | null;
  readonly environmentLabel: string | null;
  readonly isHighlighted: boolean;
  readonly isRouteActive: boolean;
  readonly resultId: string;
  readonly nowMinute: string;
  readonly onHighlight: () => void;
  readonly onSelect: () => void;
}

/** A thread as a search hit: an option the search field points at (the field keeps the focus). */
export function SearchResultRow(props: SearchResultRowProps) {
  const card = createRowHoverCard();
  return (
    <>
      <div
        ref={card.setAnchor}
        data-popup-open={card.open() ? "" : undefined}
        role="option"
        id={props.resultId}
        aria-selected={props.isHighlighted}
        aria-current={props.isRouteActive ? "page" : undefined}
        aria-label={props.projectTitle ? `${props.thread.title}, ${props.projectTitle}` : props.thread.title}
        data-slot="thread-search-result"
        // The 1 px gap below a hit is its own margin (its placed entry holds it). The two classes never clash, so
        // they are joined as they are (a hit is rebuilt on most keystrokes).
        class={`mb-px flex h-8 cursor-default items-center gap-2 rounded-md px-(--sidebar-row-content-inset) text-sm ${
          props.isHighlighted || props.isRouteActive ? "bg-(--sidebar-row-active)" : "hover:bg-(--sidebar-row-hover)"
        }`}
        onPointerMove={() => {
          if (!props.isHighlighted) props.onHighlight();
        }}
        onClick={() => props.onSelect()}
        onPointerEnter={card.onPointerEnter}
        onPointerLeave={card.onPointerLeave}
        onPointerDown={card.onPointerDown}
        onFocus={card.onFocus}
        onBlur={card.onBlur}
      >
        <Show when={props.projectCwd} fallback={<MessageSquareGlyph class="size-4 shrink-0 text-muted-foreground" />}>
          {(cwd) => <ProjectFavicon environmentId={props.thread.environmentId} cwd={cwd()} class="size-4 shrink-0" fallbackIcon={MessageSquareGlyph} />}
        </Show>
        <span class="min-w-0 flex-1 truncate">{props.thread.title}</span>
        <span class="shrink-0 text-xs text-muted-foreground tabular-nums">{threadTimeLabel(props.thread, nowMinuteMs(props.nowMinute))}</span>
      </div>
      <RowHoverCardTooltip card={card}>
        <SearchResultHoverCard {...props} anchor={card.anchor()} />
      </RowHoverCardTooltip>
    </>
  );
}

/** A search hit's card subscribes to the row details only once it is first shown. */
function SearchResultHoverCard(props: SearchResultRowProps & { readonly anchor: HTMLElement | undefined }) {
  const details = useThreadRowDetails({ thread: () => props.thread, gitCwd: () => props.thread.worktreePath ?? props.projectCwd });
  return (
    <ThreadHoverCard
      anchor={props.anchor}
      thread={props.thread}
      projectTitle={props.projectTitle}
      projectCwd={props.projectCwd}
      environmentLabel={props.environmentLabel}
      runningTerminalCount={details.runningTerminalIds().length}
      details={details}
    />
  );
}
