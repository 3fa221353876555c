// Text-sized motion pieces: the thinking status line whose text swaps with a short blur, shimmering in-progress
// text and the animated success check. Each holds still under reduced motion (motion.css).
import "./motion.css";
import { createComputed, createSignal, type JSX, on, onCleanup, Show, splitProps, untrack } from "solid-js";
import { cn } from "../../lib/cn.ts";
import {
  SHIMMER_TEXT_CLASS,
  SUCCESS_CHECK_CLASS,
  SUCCESS_CHECK_PATH,
  THINKING_STATUS_CLASS,
  THINKING_STATUS_ENTER_CLASS,
  THINKING_STATUS_EXIT_CLASS,
  THINKING_STATUS_GAP_MS,
  THINKING_STATUS_LIVE_CLASS,
  THINKING_STATUS_SHIMMER_CLASS,
  THINKING_STATUS_SWAP_MS,
} from "./motion.shared.ts";
import { prefersReducedMotion } from "./preferences.ts";

export interface ThinkingStatusLineProps extends Omit<JSX.HTMLAttributes<HTMLSpanElement>, "children"> {
  readonly text: string;
  readonly shimmer?: boolean | undefined;
}

export function ThinkingStatusLine(props: ThinkingStatusLineProps): JSX.Element {
  const [local, rest] = splitProps(props, ["text", "shimmer", "class"]);
  const [live, setLive] = createSignal(untrack(() => local.text));
  const [leaving, setLeaving] = createSignal<string | undefined>();
  const [entering, setEntering] = createSignal(false);
  let enterTimer: ReturnType<typeof setTimeout> | undefined;
  let exitTimer: ReturnType<typeof setTimeout> | undefined;
  createComputed(
    on(
      () => local.text,
      (text) => {
        // only a real change counts: a spurious re-run would cancel a swap in progress and leave the line hidden
        if (text === untrack(live)) return;
        clearTimeout(enterTimer);
        clearTimeout(exitTimer);
        setLeaving(untrack(live));
        setLive(text);
        setEntering(true);
        enterTimer = setTimeout(() => setEntering(false), THINKING_STATUS_GAP_MS);
        exitTimer = setTimeout(() => setLeaving(undefined), THINKING_STATUS_SWAP_MS + THINKING_STATUS_GAP_MS);
      },
      { defer: true },
    ),
  );
  onCleanup(() => {
    clearTimeout(enterTimer);
    clearTimeout(exitTimer);
  });
  return (
    <span {...rest} class={cn(THINKING_STATUS_CLASS, local.class)}>
      <Show when={leaving() !== undefined}>
        <span aria-hidden="true" class={THINKING_STATUS_EXIT_CLASS}>
          {leaving()}
        </span>
      </Show>
      <Show
        when={local.shimmer !== false}
        fallback={
          <span class={cn(THINKING_STATUS_LIVE_CLASS, entering() && THINKING_STATUS_ENTER_CLASS)} data-text={live()}>
            {live()}
          </span>
        }
      >
        <ShimmerText class={cn(THINKING_STATUS_LIVE_CLASS, THINKING_STATUS_SHIMMER_CLASS, entering() && THINKING_STATUS_ENTER_CLASS)}>{live()}</ShimmerText>
      </Show>
    </span>
  );
}

export function ShimmerText(props: JSX.HTMLAttributes<HTMLSpanElement> & { children: string }): JSX.Element {
  const [local, rest] = splitProps(props, ["children", "class"]);
  return (
    <span {...rest} class={cn(SHIMMER_TEXT_CLASS, local.class)} data-text={local.children}>
      {local.children}
    </span>
  );
}

export interface SuccessCheckProps extends Omit<JSX.HTMLAttributes<HTMLSpanElement>, "children"> {
  readonly animate?: boolean | undefined;
  readonly strokeWidth?: number | undefined;
}

export function SuccessCheck(props: SuccessCheckProps): JSX.Element {
  const [local, rest] = splitProps(props, ["animate", "strokeWidth", "class"]);
  const animating = () => local.animate !== false && !prefersReducedMotion();
  return (
    <span {...rest} aria-hidden="true" class={cn(SUCCESS_CHECK_CLASS, local.class)} data-state={animating() ? "in" : "settled"}>
      <svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width={local.strokeWidth ?? 2.2}>
        <path d={SUCCESS_CHECK_PATH} pathLength="1" stroke-linecap="round" stroke-linejoin="round" />
      </svg>
    </span>
  );
}
