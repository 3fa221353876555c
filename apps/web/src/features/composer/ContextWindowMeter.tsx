// The composer's context-window dial: how full the agent's context window is, with a hover card of the totals.
import { createEffect, createMemo, createSignal, on, onCleanup, Show, For, type JSX } from "solid-js";
import {
  CONTEXT_WINDOW_ALARM_MS,
  CONTEXT_WINDOW_CARD_OPEN_DELAY_MS,
  CONTEXT_WINDOW_STROKE_WIDTH,
  contextWindowCrossedCritical,
  deriveContextWindowMeter,
  formatContextWindowTokens,
  type ContextWindowSnapshot,
} from "../../lib/contextWindow.ts";
import { cn } from "../../lib/cn.ts";
import { Popover, PopoverPopup, PopoverTrigger } from "../../ui/popups/popover.tsx";

const REPLY_TONE = (tone: string) => `color-mix(in oklab, ${tone} 55%, transparent)`;
const TRACK = (track: string, percent: number) => `color-mix(in oklab, ${track} ${percent}%, transparent)`;

export function ContextWindowMeter(props: { readonly usage: ContextWindowSnapshot; readonly providerDisplayName?: string | undefined }): JSX.Element {
  const meter = createMemo(() => deriveContextWindowMeter(props.usage));
  const [alarm, setAlarm] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let previous: number | null = null;
  // The pulse starts on a rise across the critical line and ends a fixed time after it, whatever arrives meanwhile.
  createEffect(
    on(
      () => meter().normalized,
      (fill) => {
        if (contextWindowCrossedCritical(previous, fill)) {
          clearTimeout(timer);
          setAlarm(true);
          timer = setTimeout(() => setAlarm(false), CONTEXT_WINDOW_ALARM_MS);
        }
        previous = fill;
      },
    ),
  );
  onCleanup(() => clearTimeout(timer));
  const used = () => formatContextWindowTokens(props.usage.usedTokens);
  return (
    <Popover>
      <PopoverTrigger
        openOnHover
        delay={CONTEXT_WINDOW_CARD_OPEN_DELAY_MS}
        aria-label={meter().ariaLabel}
        data-testid="composer-context-window-meter"
        data-context-window-alarm={alarm() ? "true" : undefined}
        class={cn("inline-flex h-7 items-center gap-1 rounded-full px-1.5 text-xs text-muted-foreground hover:bg-accent", alarm() && "context-window-alarm")}
      >
        <svg viewBox="0 0 24 24" class="size-4 -rotate-90" aria-hidden="true">
          <circle cx="12" cy="12" r={meter().radius} fill="none" stroke={TRACK(meter().track, 20)} stroke-width={CONTEXT_WINDOW_STROKE_WIDTH} />
          <Show when={meter().outputShare > 0}>
            <circle
              cx="12"
              cy="12"
              r={meter().radius}
              fill="none"
              stroke={REPLY_TONE(meter().tone)}
              stroke-width={CONTEXT_WINDOW_STROKE_WIDTH}
              stroke-linecap="round"
              stroke-dasharray={`${meter().outputArc} ${meter().circumference}`}
              stroke-dashoffset={-meter().inputArc}
              class="transition-[stroke-dasharray,stroke-dashoffset] duration-500 motion-reduce:transition-none"
            />
          </Show>
          <circle
            cx="12"
            cy="12"
            r={meter().radius}
            fill="none"
            stroke={meter().tone}
            stroke-width={CONTEXT_WINDOW_STROKE_WIDTH}
            stroke-linecap="round"
            stroke-dasharray={`${meter().inputArc} ${meter().circumference}`}
            class="transition-[stroke-dasharray] duration-500 motion-reduce:transition-none"
          />
        </svg>
        <Show when={meter().usedPercentage}>
          {(text) => <span style={meter().normalized >= 70 ? { color: meter().tone } : undefined}>{text()}</span>}
        </Show>
      </PopoverTrigger>
      <PopoverPopup side="top" align="end" tooltipStyle class="w-60 p-3 text-xs" data-testid="composer-context-window-card">
        <div class="flex items-center justify-between font-medium">
          <span>Context Window</span>
          <span style={{ color: meter().tone }}>{meter().label}</span>
        </div>
        <div class="mt-1 flex items-center justify-between text-muted-foreground">
          <span>
            {used()}
            {meter().maxTokens !== null ? ` / ${formatContextWindowTokens(meter().maxTokens)}` : ""}
          </span>
          <Show when={meter().usedPercentage}>{(text) => <span>{text()}</span>}</Show>
        </div>
        <Show when={meter().maxTokens !== null}>
          <div
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(meter().normalized)}
            aria-label="Context window usage"
            class="mt-2 flex h-1.5 overflow-hidden rounded-full"
            style={{ background: TRACK(meter().track, 16) }}
          >
            <div style={{ width: `${meter().inputShare}%`, background: meter().tone }} />
            <div style={{ width: `${meter().outputShare}%`, background: REPLY_TONE(meter().tone) }} />
          </div>
        </Show>
        <div class="mt-2 flex flex-col gap-0.5">
          <For each={meter().breakdown}>
            {(row) => (
              <div class={cn("flex justify-between", row.key === "cached" && "ps-3 text-muted-foreground")}>
                <span>{row.label}</span>
                <span>{formatContextWindowTokens(row.value)}</span>
              </div>
            )}
          </For>
          <Show when={(meter().totalProcessed ?? 0) > 0}>
            <div class="flex justify-between">
              <span>Total processed</span>
              <span>{formatContextWindowTokens(meter().totalProcessed)}</span>
            </div>
          </Show>
        </div>
        <Show when={props.usage.compactsAutomatically}>
          <p class="mt-2 text-muted-foreground">{props.providerDisplayName ?? "It"} automatically compacts its context when needed.</p>
        </Show>
      </PopoverPopup>
    </Popover>
  );
}
