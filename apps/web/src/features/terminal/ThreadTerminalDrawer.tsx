// A thread's terminals: the active group as one view or a split grid, a sidebar of groups once there are several
// terminals, the action buttons, and in drawer mode a drag handle along the top edge.
import type { ResolvedKeybindingRule } from "@kavri/contracts";
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { getTerminalLabel } from "@kavri/shared/smallHelpers";
import PlusIcon from "lucide-solid/icons/plus";
import SquareSplitHorizontalIcon from "lucide-solid/icons/square-split-horizontal";
import SquareSplitVerticalIcon from "lucide-solid/icons/square-split-vertical";
import SquareTerminalIcon from "lucide-solid/icons/square-terminal";
import Trash2Icon from "lucide-solid/icons/trash";
import XIcon from "lucide-solid/icons/x";
import { createEffect, createMemo, createSignal, For, Index, on, onCleanup, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import type { TerminalContextSelection } from "../../lib/terminalContext.ts";
import { MAX_TERMINALS_PER_GROUP, type ThreadTerminalGroup } from "../../lib/types.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { TerminalViewport, type TerminalViewportProps } from "./TerminalViewport.tsx";
import { clampDrawerHeight, resolveActiveGroupIndex, resolveTerminalGroups, terminalActionLabels } from "./ThreadTerminalDrawer.logic.ts";

export interface TerminalLaunchLocation {
  readonly cwd: string;
  readonly worktreePath?: string | null;
  readonly runtimeEnv: Readonly<Record<string, string>>;
}

export interface ThreadTerminalDrawerProps {
  readonly mode?: "drawer" | "panel";
  readonly threadRef: ScopedThreadRef;
  readonly threadId: string;
  readonly cwd: string;
  readonly worktreePath?: string | null;
  readonly runtimeEnv?: Readonly<Record<string, string>>;
  readonly visible?: boolean;
  readonly height: number;
  readonly terminalIds: ReadonlyArray<string>;
  readonly activeTerminalId: string;
  readonly terminalGroups: ReadonlyArray<ThreadTerminalGroup>;
  readonly activeTerminalGroupId: string;
  readonly focusRequestId: number;
  readonly onSplitTerminal: () => void;
  readonly onSplitTerminalVertical: () => void;
  readonly onNewTerminal: () => void;
  readonly onActiveTerminalChange: (terminalId: string) => void;
  readonly onCloseTerminal: (terminalId: string) => void;
  readonly onHeightChange: (height: number) => void;
  readonly onAddTerminalContext?: (selection: TerminalContextSelection) => void;
  readonly splitShortcutLabel?: string | null;
  readonly splitVerticalShortcutLabel?: string | null;
  readonly newShortcutLabel?: string | null;
  readonly closeShortcutLabel?: string | null;
  readonly keybindings: ReadonlyArray<ResolvedKeybindingRule>;
  readonly terminalLabelsById?: Readonly<Record<string, string>>;
  readonly terminalLaunchLocationsById?: Readonly<Record<string, TerminalLaunchLocation>>;
  readonly openInEditor?: (targetPath: string) => Promise<unknown>;
  readonly openWebLink?: TerminalViewportProps["openWebLink"];
}

function ActionButton(props: { readonly label: string; readonly disabled?: boolean; readonly onClick: () => void; readonly children: JSX.Element }) {
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <button
            {...trigger}
            type="button"
            aria-label={props.label}
            aria-disabled={props.disabled ? "true" : undefined}
            class={cn(
              "inline-flex size-5 items-center justify-center rounded-sm text-muted-foreground [&_svg]:size-3.5",
              props.disabled ? "cursor-not-allowed opacity-45" : "hover:bg-accent hover:text-foreground",
            )}
            onClick={() => {
              if (!props.disabled) props.onClick();
            }}
          />
        )}
      >
        {props.children}
      </TooltipTrigger>
      <TooltipPopup side="bottom" sideOffset={6}>
        {props.label}
      </TooltipPopup>
    </Tooltip>
  );
}

export function ThreadTerminalDrawer(props: ThreadTerminalDrawerProps) {
  const mode = () => props.mode ?? "drawer";
  const visible = () => props.visible ?? true;
  const labelOf = (id: string) => props.terminalLabelsById?.[id] ?? getTerminalLabel(id);
  const groups = createMemo(() => resolveTerminalGroups(props.terminalIds, props.terminalGroups));
  const activeGroup = createMemo(() => groups()[resolveActiveGroupIndex(groups(), props.activeTerminalGroupId, props.activeTerminalId)] ?? null);
  const visibleIds = createMemo(() => activeGroup()?.terminalIds ?? (props.activeTerminalId ? [props.activeTerminalId] : []));
  const splitLimitReached = () => visibleIds().length >= MAX_TERMINALS_PER_GROUP;
  const labels = createMemo(() =>
    terminalActionLabels({
      splitLimitReached: splitLimitReached(),
      splitShortcutLabel: props.splitShortcutLabel,
      splitVerticalShortcutLabel: props.splitVerticalShortcutLabel,
      newShortcutLabel: props.newShortcutLabel,
      closeShortcutLabel: props.closeShortcutLabel,
    }),
  );
  const showSidebar = () => props.terminalIds.length > 1;
  const showGroupHeaders = () => groups().length > 1 || groups().some((group) => group.terminalIds.length > 1);
  const launchOf = (id: string): TerminalLaunchLocation =>
    props.terminalLaunchLocationsById?.[id] ?? {
      cwd: props.cwd,
      ...(props.worktreePath !== undefined ? { worktreePath: props.worktreePath } : {}),
      runtimeEnv: props.runtimeEnv ?? {},
    };

  // Height: a local value leads during this thread's drag and after a window resize, until synchronised.
  const [localHeight, setLocalHeight] = createSignal<{ threadKey: string; height: number } | null>(null);
  const [resizeEpoch, setResizeEpoch] = createSignal(0);
  const threadKey = () => `${props.threadRef.environmentId}:${props.threadId}`;
  let lastSynced = props.height;
  let drag: { pointerId: number; startY: number; startHeight: number; moved: boolean } | null = null;
  const shownHeight = () => {
    const local = localHeight();
    return local && local.threadKey === threadKey() ? local.height : clampDrawerHeight(props.height);
  };
  const syncHeight = (height: number) => {
    if (height === lastSynced) return;
    lastSynced = height;
    props.onHeightChange(height);
  };
  createEffect(
    on(
      () => props.height,
      (height) => {
        lastSynced = height;
        if (!drag) setLocalHeight(null);
      },
    ),
  );
  createEffect(() => {
    if (mode() !== "drawer" || !visible()) return;
    setResizeEpoch((epoch) => epoch + 1);
    const onResize = () => {
      const height = clampDrawerHeight(shownHeight());
      setLocalHeight({ threadKey: threadKey(), height });
      if (!drag) syncHeight(height);
      setResizeEpoch((epoch) => epoch + 1);
    };
    window.addEventListener("resize", onResize);
    onCleanup(() => window.removeEventListener("resize", onResize));
  });
  onCleanup(() => {
    const local = localHeight();
    if (!local) return;
    // Synchronised once the update that takes the drawer down is over: the thread's key and the height's owner come
    // through the props, and reading them while views come down could update, and take down, those views again.
    queueMicrotask(() => {
      if (mode() === "drawer" && local.threadKey === threadKey()) syncHeight(local.height);
    });
  });
  const handlePointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
    drag = { pointerId: event.pointerId, startY: event.clientY, startHeight: shownHeight(), moved: false };
    event.preventDefault();
  };
  const handlePointerMove = (event: PointerEvent) => {
    if (!drag || drag.pointerId !== event.pointerId) return;
    const height = clampDrawerHeight(drag.startHeight + (drag.startY - event.clientY));
    if (height === shownHeight()) return;
    drag.moved = true;
    setLocalHeight({ threadKey: threadKey(), height });
  };
  const endDrag = (event: PointerEvent) => {
    if (!drag || drag.pointerId !== event.pointerId) return;
    (event.currentTarget as HTMLElement).releasePointerCapture?.(event.pointerId);
    const moved = drag.moved;
    drag = null;
    if (!moved) return;
    syncHeight(shownHeight());
    setResizeEpoch((epoch) => epoch + 1);
  };

  const actions = (closeId: () => string) => (
    <>
      <ActionButton label={labels().split} disabled={splitLimitReached()} onClick={props.onSplitTerminal}>
        <SquareSplitHorizontalIcon />
      </ActionButton>
      <ActionButton label={labels().splitVertical} disabled={splitLimitReached()} onClick={props.onSplitTerminalVertical}>
        <SquareSplitVerticalIcon />
      </ActionButton>
      <ActionButton label={labels().newTerminal} onClick={props.onNewTerminal}>
        <PlusIcon />
      </ActionButton>
      <ActionButton label={labels().close} onClick={() => props.onCloseTerminal(closeId())}>
        <Trash2Icon />
      </ActionButton>
    </>
  );

  const viewport = (id: string, autoFocus: () => boolean) => {
    const launch = () => launchOf(id);
    return (
      <TerminalViewport
        threadRef={props.threadRef}
        threadId={props.threadId}
        terminalId={id}
        terminalLabel={labelOf(id)}
        cwd={launch().cwd}
        {...(launch().worktreePath !== undefined ? { worktreePath: launch().worktreePath } : {})}
        runtimeEnv={launch().runtimeEnv}
        onSessionExited={() => props.onCloseTerminal(id)}
        {...(props.onAddTerminalContext ? { onAddTerminalContext: props.onAddTerminalContext } : {})}
        focusRequestId={props.focusRequestId}
        autoFocus={autoFocus()}
        resizeEpoch={resizeEpoch()}
        drawerHeight={mode() === "drawer" ? shownHeight() : 0}
        keybindings={props.keybindings}
        {...(props.openInEditor ? { openInEditor: props.openInEditor } : {})}
        {...(props.openWebLink ? { openWebLink: props.openWebLink } : {})}
      />
    );
  };

  return (
    <aside
      class={cn(
        "thread-terminal-drawer relative flex min-h-0 min-w-0 flex-col overflow-hidden bg-background text-foreground",
        mode() === "drawer" && "thread-terminal-drawer--docked shrink-0 border-t border-border dark:border-transparent dark:shadow-[inset_0_1px_0_rgb(255_255_255/0.06),0_-8px_24px_-12px_rgb(0_0_0/0.5)]",
        mode() === "panel" && "size-full",
      )}
      classList={{ hidden: !visible() }}
      style={mode() === "drawer" ? { height: `${shownHeight()}px` } : undefined}
      data-terminal-owner={mode() === "drawer" ? "drawer" : "right-panel"}
      data-thread-terminal-drawer={props.threadId}
    >
      <Show when={mode() === "drawer"}>
        <div
          class="absolute inset-x-0 top-0 z-20 h-1.5 cursor-row-resize"
          role="separator"
          aria-orientation="horizontal"
          aria-label="Resize terminal drawer"
          data-terminal-drawer-handle
          onPointerDown={handlePointerDown}
          onPointerMove={handlePointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
        />
      </Show>
      <Show
        when={props.terminalIds.length > 0}
        fallback={
          <div class="flex flex-1 flex-col items-center justify-center gap-2 text-muted-foreground text-xs">
            <p>No terminal sessions for this thread yet.</p>
            <button type="button" class="rounded-md border border-border px-2 py-1 text-foreground hover:bg-accent" onClick={props.onNewTerminal}>
              {labels().newTerminal}
            </button>
          </div>
        }
      >
        <div class="flex min-h-0 flex-1 pt-1.5">
          <div class="flex min-h-0 min-w-0 flex-1 flex-col p-1">
            {/* A row of its own above the terminal: laid over it, the actions hid the end of the first rows. */}
            <Show when={!showSidebar()}>
              <div class="flex h-[22px] shrink-0 items-center justify-end gap-0.5" data-terminal-toolbar>
                {actions(() => props.activeTerminalId)}
              </div>
            </Show>
            {/* One grid for the single view and the split: a terminal joining a split keeps its running view. */}
            <div
              class="grid min-h-0 w-full flex-1"
              style={
                activeGroup()?.splitDirection === "vertical"
                  ? { "grid-template-rows": `repeat(${visibleIds().length}, minmax(0, 1fr))` }
                  : { "grid-template-columns": `repeat(${visibleIds().length}, minmax(0, 1fr))` }
              }
              data-terminal-split={visibleIds().length > 1 ? (activeGroup()?.splitDirection ?? "horizontal") : undefined}
            >
              <For each={visibleIds()}>
                {(id, index) => (
                  <div
                    class={cn(
                      "min-h-0 min-w-0",
                      index() > 0 && (activeGroup()?.splitDirection === "vertical" ? "border-t pt-1" : "border-l pl-1"),
                      id === props.activeTerminalId ? "border-border" : "border-border/40",
                    )}
                    data-terminal-cell={id}
                    data-active={id === props.activeTerminalId ? "true" : "false"}
                    onMouseDown={() => {
                      if (id !== props.activeTerminalId) props.onActiveTerminalChange(id);
                    }}
                  >
                    {viewport(id, () => visibleIds().length === 1 || id === props.activeTerminalId)}
                  </div>
                )}
              </For>
            </div>
          </div>
          <Show when={showSidebar()}>
            <div class="flex w-36 shrink-0 flex-col border-border border-l" data-terminal-sidebar>
              <div class="flex h-[22px] shrink-0 items-center justify-end gap-0.5 px-1">{actions(() => props.activeTerminalId)}</div>
              <div class="min-h-0 flex-1 overflow-y-auto px-1 pb-1 text-xs">
                <Index each={groups()}>
                  {(group, position) => (
                    <div data-terminal-group={group().id}>
                      <Show when={showGroupHeaders()}>
                        <button
                          type="button"
                          class={cn(
                            "w-full truncate rounded-sm px-1 py-0.5 text-left text-muted-foreground hover:bg-accent",
                            group().id === activeGroup()?.id && "text-foreground",
                          )}
                          onClick={() =>
                            props.onActiveTerminalChange(
                              group().terminalIds.includes(props.activeTerminalId) ? props.activeTerminalId : group().terminalIds[0]!,
                            )
                          }
                        >
                          Group {position + 1}
                        </button>
                      </Show>
                      <For each={group().terminalIds}>
                        {(id) => (
                          <div
                            class={cn(
                              "group/row flex items-center rounded-sm hover:bg-accent",
                              id === props.activeTerminalId && "bg-accent/70 text-foreground",
                            )}
                          >
                            <button
                              type="button"
                              class={cn("flex min-w-0 flex-1 items-center gap-1 px-1 py-0.5 text-left", showGroupHeaders() && "ps-2")}
                              data-terminal-row={id}
                              onClick={() => props.onActiveTerminalChange(id)}
                            >
                              <Show when={showGroupHeaders()}>
                                <span aria-hidden="true" class="text-muted-foreground/60">
                                  └
                                </span>
                              </Show>
                              <SquareTerminalIcon class="size-3 shrink-0" />
                              <span class="truncate">{labelOf(id)}</span>
                            </button>
                            <button
                              type="button"
                              class="invisible me-0.5 inline-flex size-4 items-center justify-center rounded-sm text-muted-foreground group-hover/row:visible hover:text-foreground [&_svg]:size-3"
                              aria-label={
                                id === props.activeTerminalId && props.closeShortcutLabel
                                  ? `Close ${labelOf(id)} (${props.closeShortcutLabel})`
                                  : `Close ${labelOf(id)}`
                              }
                              onClick={() => props.onCloseTerminal(id)}
                            >
                              <XIcon />
                            </button>
                          </div>
                        )}
                      </For>
                    </div>
                  )}
                </Index>
              </div>
            </div>
          </Show>
        </div>
      </Show>
    </aside>
  );
}
