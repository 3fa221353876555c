// The conversation's totals beside the chat column, counting up as a turn runs.
import { createEffect, For, on, onCleanup, Show, untrack, type JSX } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { formatScoreboardCost, formatScoreboardWhole, formatTurnDuration, type ThreadTotals } from "../../timeline/index.ts";
import { liveNumberFrameValue, liveNumberShouldAnimate } from "../threadViewParts.logic.ts";
import { prefersReducedMotion } from "../../../ui/effects/preferences.ts";

// Where the totals go depends on the width of the thread's column (the `@container/thread` around the timeline):
// a card floated at its top right where the gutter beside the centred 48rem message column holds it (from 72rem),
// else a strip of its own above the messages. Either way it never covers a message. The classes are written out
// whole so that the stylesheet build finds them.
export const SCOREBOARD_SLOT_CLASS = "mx-auto w-full max-w-3xl shrink-0 px-4 pt-2 @min-[72rem]/thread:p-0";
export const SCOREBOARD_CLASS =
  "pointer-events-auto flex flex-wrap items-baseline gap-x-3 gap-y-0.5 rounded-xl border bg-popover/95 px-2.5 py-1.5 text-xs shadow-xs transition-opacity hover:opacity-100 " +
  "@min-[72rem]/thread:absolute @min-[72rem]/thread:end-4 @min-[72rem]/thread:top-3 @min-[72rem]/thread:z-10 @min-[72rem]/thread:block @min-[72rem]/thread:w-[168px] @min-[72rem]/thread:p-2.5";
const TITLE_CLASS = "flex items-center gap-2 text-[10px] uppercase tracking-wide text-muted-foreground @min-[72rem]/thread:mb-1.5";
const RULE_CLASS = "hidden h-px flex-1 bg-border @min-[72rem]/thread:block";
const LIST_CLASS = "flex flex-wrap gap-x-3 gap-y-0.5 @min-[72rem]/thread:flex-col @min-[72rem]/thread:gap-0.5";
const ROW_CLASS = "flex items-baseline gap-1 @min-[72rem]/thread:justify-between @min-[72rem]/thread:gap-2";

/**
 * A number that counts up to each new value and snaps straight to a smaller one. The shown value lives in the
 * element, so a newer value continues from wherever the running count stood. A new `snapKey` (another thread's
 * numbers) writes its value at once.
 */
export function LiveNumber(props: {
  readonly value: number;
  readonly snapKey?: string | undefined;
  readonly format?: (value: number) => string;
  readonly class?: string;
}): JSX.Element {
  const format = (value: number) => (props.format ?? formatScoreboardWhole)(value);
  let element!: HTMLSpanElement;
  let shown = untrack(() => props.value);
  let shownKey = untrack(() => props.snapKey);
  let frame = 0;
  const write = (value: number) => {
    shown = value;
    element.textContent = format(value);
  };
  createEffect(
    on(
      [() => props.value, () => props.snapKey],
      ([next, key]) => {
        cancelAnimationFrame(frame);
        const sameKey = key === shownKey;
        shownKey = key;
        if (!sameKey || !liveNumberShouldAnimate(shown, next, prefersReducedMotion())) return write(next);
        const from = shown;
        const start = performance.now();
        const step = (now: number) => {
          const value = liveNumberFrameValue(from, next, now - start);
          write(value);
          if (value !== next) frame = requestAnimationFrame(step);
        };
        frame = requestAnimationFrame(step);
      },
      { defer: true },
    ),
  );
  onCleanup(() => cancelAnimationFrame(frame));
  return (
    <span ref={element} class={cn("tabular-nums", props.class)} data-slot="live-number">
      {/* Only the first value renders here; later ones are written by the count above. */}
      {untrack(() => format(props.value))}
    </span>
  );
}

interface Row {
  readonly label: string;
  readonly value: () => number;
  readonly shown: () => boolean;
  readonly strong: boolean;
  readonly live: boolean;
  readonly format?: (value: number) => string;
}

/** The totals of the thread `threadKey`; shown for another thread, the numbers change without counting. */
export function TurnScoreboard(props: { readonly totals: ThreadTotals; readonly threadKey: string; readonly isWorking: boolean }): JSX.Element {
  const rows: ReadonlyArray<Row> = [
    { label: "", value: () => props.totals.turns, shown: () => true, strong: false, live: true },
    { label: "output", value: () => props.totals.outputTokens, shown: () => props.totals.outputTokens > 0, strong: true, live: true },
    { label: "thinking", value: () => props.totals.thinkingTokens, shown: () => props.totals.thinkingTokens > 0, strong: false, live: true },
    { label: "tools", value: () => props.totals.toolCalls, shown: () => props.totals.toolCalls > 0, strong: false, live: true },
    { label: "requests", value: () => props.totals.apiCalls, shown: () => props.totals.apiCalls > 0, strong: false, live: true },
    { label: "working", value: () => props.totals.durationMs, shown: () => props.totals.durationMs > 0, strong: false, live: false },
    {
      label: "cost",
      value: () => props.totals.costUsd ?? 0,
      shown: () => (props.totals.costUsd ?? 0) > 0,
      strong: true,
      live: true,
      format: formatScoreboardCost,
    },
  ];
  return (
    <Show when={props.totals.turns > 0}>
      <div class={SCOREBOARD_SLOT_CLASS} data-slot="turn-scoreboard-slot">
        <aside
          aria-label="Conversation totals"
          class={cn(SCOREBOARD_CLASS, props.isWorking ? "opacity-100" : "opacity-85")}
          data-slot="turn-scoreboard"
          data-working={props.isWorking ? "" : undefined}
        >
          <div class={TITLE_CLASS}>
            <span>conversation</span>
            <span class={RULE_CLASS} />
          </div>
          <dl class={LIST_CLASS}>
            <For each={rows}>
              {(row) => (
                <Show when={row.shown()}>
                  <div class={ROW_CLASS} data-row={row.label || "turns"}>
                    <dt class="text-muted-foreground">{row.label || (props.totals.turns === 1 ? "turn" : "turns")}</dt>
                    <dd class={cn(row.strong && "font-medium text-foreground")}>
                      <Show when={row.live} fallback={formatTurnDuration(row.value())}>
                        <LiveNumber value={row.value()} snapKey={props.threadKey} {...(row.format ? { format: row.format } : {})} />
                      </Show>
                    </dd>
                  </div>
                </Show>
              )}
            </For>
          </dl>
        </aside>
      </div>
    </Show>
  );
}
