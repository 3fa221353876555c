// The small live labels of the timeline: the working clock and token count that write their own text nodes,
// the turn-stats line, the message time and the copy button.
import CheckIcon from "lucide-solid/icons/check";
import CopyIcon from "lucide-solid/icons/copy";
import { createRenderEffect, createSignal, onCleanup, Show, type JSX } from "solid-js";
import { formatTokenCount, formatWorkingTimerNow, tokenCountEasing, turnStatsSummaryParts } from "./timelineRows.logic.ts";
import { prefersReducedMotion } from "../../ui/effects/preferences.ts";
import { anchoredToastManager } from "../../ui/toast/toast.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { cn } from "../../lib/cn.ts";
import type { TurnStats } from "./activity/activityState.ts";
import { formatChatTimestampTooltip, formatShortTimestamp } from "../../lib/timestampFormat.ts";
import { useTimelineRow } from "./timelineRowContext.tsx";

/** Ticks once a second into its own text node; nothing around it re-renders. */
export function WorkingTimer(props: { readonly createdAt: string }): JSX.Element {
  const node = document.createTextNode(formatWorkingTimerNow(props.createdAt));
  const timer = setInterval(() => {
    node.data = formatWorkingTimerNow(props.createdAt);
  }, 1000);
  onCleanup(() => clearInterval(timer));
  return node;
}

/** Rolls upward over 500 ms; a count that does not grow, or a reader who asked for less motion, snaps. */
export function LiveTokenCount(props: { readonly value: number }): JSX.Element {
  let shown = props.value;
  const node = document.createTextNode(formatTokenCount(shown));
  let frame = 0;
  let lastTarget = shown;
  const update = (target: number) => {
    cancelAnimationFrame(frame);
    if (target <= shown || prefersReducedMotion()) {
      shown = target;
      node.data = formatTokenCount(shown);
      return;
    }
    const from = shown;
    const start = performance.now();
    const step = (now: number) => {
      const t = Math.min(1, (now - start) / 500);
      shown = from + (target - from) * tokenCountEasing(t);
      node.data = formatTokenCount(shown);
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
  };
  // a bare text node has no reactive slot of its own, so a render effect follows the value
  createRenderEffect(() => {
    const value = props.value;
    if (value === lastTarget) return;
    lastTarget = value;
    update(value);
  });
  onCleanup(() => cancelAnimationFrame(frame));
  return node;
}

export function TurnStatsSummary(props: { readonly stats: Pick<TurnStats, "durationMs" | "toolCalls" | "outputTokens"> }): JSX.Element {
  const parts = () => turnStatsSummaryParts(props.stats);
  return (
    <Show when={parts().length > 0}>
      <span class="tabular-nums" data-turn-stats="">
        {parts().join(" · ")}
      </span>
    </Show>
  );
}

export function MessageTime(props: { readonly iso: string }): JSX.Element {
  const context = useTimelineRow();
  return (
    <Show when={formatShortTimestamp(props.iso, context.timestampFormat)}>
      {(short) => (
        <Tooltip>
          <TooltipTrigger render={(triggerProps) => <span {...triggerProps} tabIndex={0} class="tabular-nums" />}>{short()}</TooltipTrigger>
          <TooltipPopup>{formatChatTimestampTooltip(props.iso, context.timestampFormat)}</TooltipPopup>
        </Tooltip>
      )}
    </Show>
  );
}

export interface CopyToClipboardOptions {
  readonly timeout?: number;
  readonly target?: string;
  readonly onCopy?: () => void;
  readonly onError?: (error: unknown) => void;
}

export const createCopyToClipboard = (options: CopyToClipboardOptions = {}) => {
  const [isCopied, setIsCopied] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  const copyToClipboard = async (text: string) => {
    try {
      const copied = await writeTextToClipboard(text, options.target ?? "text");
      if (!copied) return;
      setIsCopied(true);
      options.onCopy?.();
      clearTimeout(timer);
      const timeout = options.timeout ?? 2000;
      if (timeout > 0) timer = setTimeout(() => setIsCopied(false), timeout);
    } catch (error) {
      options.onError?.(error);
    }
  };
  return { copyToClipboard, isCopied };
};

export const COPIED_FEEDBACK_MS = 1000;

export function MessageCopyButton(props: { readonly text: string; readonly class?: string }): JSX.Element {
  let button: HTMLButtonElement | undefined;
  const { copyToClipboard, isCopied } = createCopyToClipboard({
    timeout: COPIED_FEEDBACK_MS,
    onCopy: () => anchoredToastManager.add({ title: "Copied!", timeout: COPIED_FEEDBACK_MS, positionerProps: { anchor: button ?? null, side: "top" } }),
    onError: (error) =>
      anchoredToastManager.add({
        title: "Failed to copy",
        type: "error",
        description: error instanceof Error ? error.message : String(error),
        positionerProps: { anchor: button ?? null, side: "top" },
      }),
  });
  return (
    <Tooltip>
      <TooltipTrigger
        render={(triggerProps) => (
          <button
            {...triggerProps}
            ref={(element) => {
              button = element;
              (triggerProps as { ref?: (element: HTMLElement) => void }).ref?.(element);
            }}
            type="button"
            aria-label="Copy link"
            disabled={isCopied()}
            data-copied={isCopied() ? "" : undefined}
            class={cn("inline-flex size-6 items-center justify-center rounded-md hover:bg-accent hover:text-foreground", props.class)}
            onClick={() => void copyToClipboard(props.text)}
          />
        )}
      >
        <Show when={isCopied()} fallback={<CopyIcon class="size-3.5" aria-hidden="true" />}>
          <CheckIcon class="size-3.5" aria-hidden="true" />
        </Show>
      </TooltipTrigger>
      <TooltipPopup>Copy to clipboard</TooltipPopup>
    </Tooltip>
  );
}
