// The button at the right of the composer's footer: Send, Stop (then Force stop), or Previous and the answer button
// while a question request is pending. Send and the answer button submit the composer's form.
import "./composerEffects.css";
import ArrowUpIcon from "lucide-solid/icons/arrow-up";
import ChevronLeftIcon from "lucide-solid/icons/chevron-left";
import LoaderIcon from "lucide-solid/icons/loader-circle";
import PowerIcon from "lucide-solid/icons/power";
import { createEffect, createSignal, Match, onCleanup, Show, Switch, untrack, type JSX } from "solid-js";
import {
  chooseComposerPrimaryAction,
  composerSendLabel,
  forceStopDelay,
  isPendingAnswerDisabled,
  type ComposerUnavailableCause,
} from "./composerPrimaryActions.logic.ts";
import { MetalRing } from "../../ui/effects/metal/MetalRing.tsx";
import { Button } from "../../ui/controls/button.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { cn } from "../../lib/cn.ts";
import { formatPendingPrimaryActionLabel } from "./composerFooter.logic.ts";
import { focusIsNowhere, whenFocusDropped } from "./focusHandBack.ts";

export interface PendingActionState {
  readonly questionIndex: number;
  readonly isLastQuestion: boolean;
  readonly canAdvance: boolean;
  readonly isResponding: boolean;
  readonly isComplete: boolean;
}

export interface ComposerPrimaryActionsProps {
  readonly compact: boolean;
  readonly pendingAction: PendingActionState | null;
  readonly isRunning: boolean;
  readonly isSendBusy: boolean;
  readonly sendDisabledReason: string | null;
  readonly isConnecting: boolean;
  readonly isEnvironmentUnavailable: boolean;
  /** Which of the causes folded into `isEnvironmentUnavailable` holds, so Send's label can name it. */
  readonly unavailableCause?: ComposerUnavailableCause | undefined;
  readonly isPreparingWorktree: boolean;
  readonly hasSendableContent: boolean;
  readonly preserveComposerFocusOnPointerDown?: boolean | undefined;
  readonly onPreviousPendingQuestion: () => void;
  readonly onInterrupt: () => void;
  readonly onStopSession: () => void;
  /** A button that held the focus went away or turned disabled (see `whenFocusDropped`). */
  readonly onFocusDropped?: ((button: HTMLElement) => void) | undefined;
}

export const FORCE_STOP_TOOLTIP = "Still running? Force stop ends the provider session and settles the turn.";

const PRESS_SCALE = "transition-transform duration-150 hover:scale-105 active:scale-95 motion-reduce:transition-none";

export function ComposerPrimaryActions(props: ComposerPrimaryActionsProps): JSX.Element {
  const keepFocus = (event: PointerEvent) => {
    if (props.preserveComposerFocusOnPointerDown) event.preventDefault();
  };
  const handBack = (disabled?: () => boolean) => (button: HTMLElement) => whenFocusDropped(button, (dropped) => props.onFocusDropped?.(dropped), disabled);
  const action = () =>
    chooseComposerPrimaryAction({ hasPendingAction: props.pendingAction !== null, isRunning: props.isRunning, isConnecting: props.isConnecting });

  // -- Stop and Force stop: the timer runs from the first Stop, so re-rendering never restarts the 8 s.
  const [stoppedAt, setStoppedAt] = createSignal<number | null>(null);
  const [forceStopOffered, setForceStopOffered] = createSignal(false);
  const active = () => props.isRunning || props.isConnecting;
  createEffect(() => {
    if (active()) return;
    setStoppedAt(null);
    setForceStopOffered(false);
  });
  createEffect(() => {
    const at = stoppedAt();
    if (!active() || at === null || forceStopOffered()) return;
    const timer = setTimeout(() => setForceStopOffered(true), forceStopDelay(at, Date.now()));
    onCleanup(() => clearTimeout(timer));
  });
  const onStop = () => {
    if (untrack(forceStopOffered)) {
      props.onStopSession();
      return;
    }
    if (untrack(stoppedAt) === null) setStoppedAt(Date.now());
    props.onInterrupt();
  };

  const sendDisabled = () =>
    props.isSendBusy || props.sendDisabledReason !== null || props.isConnecting || props.isEnvironmentUnavailable || !props.hasSendableContent;
  const sendLabel = () =>
    composerSendLabel({
      unavailableCause: props.isEnvironmentUnavailable ? (props.unavailableCause ?? "environment") : null,
      sendDisabledReason: props.sendDisabledReason,
      isConnecting: props.isConnecting,
      isPreparingWorktree: props.isPreparingWorktree,
      isSendBusy: props.isSendBusy,
    });

  // Force stop takes Stop's place as a new button: the focus Stop held goes on to it.
  let stopElement: HTMLButtonElement | undefined;
  const stopFocusDropped = (button: HTMLElement) => {
    if (!untrack(forceStopOffered) || untrack(action) !== "stop") {
      props.onFocusDropped?.(button);
      return;
    }
    requestAnimationFrame(() => {
      if (stopElement?.isConnected && focusIsNowhere(button)) stopElement.focus();
    });
  };
  const stopButton = (extra: Record<string, unknown> = {}) => (
    <button
      {...extra}
      ref={(button: HTMLButtonElement) => {
        (extra["ref"] as ((element: HTMLElement) => void) | undefined)?.(button);
        stopElement = button;
        whenFocusDropped(button, stopFocusDropped);
      }}
      type="button"
      data-testid="composer-stop"
      class={cn(
        "inline-flex size-9 items-center justify-center rounded-full bg-destructive text-white shadow-sm outline-none focus-visible:ring-2 focus-visible:ring-ring",
        PRESS_SCALE,
      )}
      aria-label={forceStopOffered() ? "Force stop: end the provider session" : "Stop generation"}
      data-force-stop={forceStopOffered() ? "true" : undefined}
      onPointerDown={(event) => {
        (extra["onPointerDown"] as ((event: PointerEvent) => void) | undefined)?.(event);
        keepFocus(event);
      }}
      onClick={onStop}
    >
      <Show when={forceStopOffered()} fallback={<span aria-hidden="true" class="size-3 rounded-[3px] bg-current" />}>
        <PowerIcon aria-hidden="true" class="t-badge-in size-4" />
      </Show>
    </button>
  );

  return (
    <Switch>
      <Match when={action() === "pending" && props.pendingAction}>
        {(pending) => {
          const answerDisabled = () =>
            isPendingAnswerDisabled({
              environmentUnavailable: props.isEnvironmentUnavailable,
              isResponding: pending().isResponding,
              isLastQuestion: pending().isLastQuestion,
              isComplete: pending().isComplete,
              canAdvance: pending().canAdvance,
            });
          return (
            <div class={cn("flex items-center", props.compact ? "gap-1.5" : "gap-2")} data-composer-primary-actions="pending">
              <Show when={pending().questionIndex > 0}>
                <Show
                  when={props.compact}
                  fallback={
                    <Button
                      ref={handBack(() => pending().isResponding)}
                      type="button"
                      size="sm"
                      variant="outline"
                      disabled={pending().isResponding}
                      onPointerDown={keepFocus}
                      onClick={() => props.onPreviousPendingQuestion()}
                    >
                      Previous
                    </Button>
                  }
                >
                  <Button
                    ref={handBack(() => pending().isResponding)}
                    type="button"
                    size="icon-sm"
                    variant="outline"
                    aria-label="Previous question"
                    disabled={pending().isResponding}
                    onPointerDown={keepFocus}
                    onClick={() => props.onPreviousPendingQuestion()}
                  >
                    <ChevronLeftIcon />
                  </Button>
                </Show>
              </Show>
              <MetalRing variant="button" borderRadius={16}>
                <Button
                  type="submit"
                  size="sm"
                  class="rounded-[16px]"
                  data-testid="composer-answer"
                  ref={handBack(answerDisabled)}
                  disabled={answerDisabled()}
                  onPointerDown={keepFocus}
                >
                  {formatPendingPrimaryActionLabel({
                    compact: props.compact,
                    isResponding: pending().isResponding,
                    isLastQuestion: pending().isLastQuestion,
                    questionIndex: pending().questionIndex,
                  })}
                </Button>
              </MetalRing>
            </div>
          );
        }}
      </Match>
      <Match when={action() === "stop"}>
        <MetalRing variant="circle" borderRadius={18}>
          <Show when={forceStopOffered()} fallback={stopButton()}>
            <Tooltip>
              <TooltipTrigger render={(trigger) => stopButton(trigger)} />
              <TooltipPopup side="top">{FORCE_STOP_TOOLTIP}</TooltipPopup>
            </Tooltip>
          </Show>
        </MetalRing>
      </Match>
      <Match when={action() === "send"}>
        <MetalRing variant="circle" borderRadius={20} glowGain={1.4} strength={sendDisabled() ? 0 : 1}>
          <button
            type="submit"
            data-testid="composer-send"
            ref={handBack(sendDisabled)}
            class={cn(
              "inline-flex size-10 items-center justify-center rounded-full bg-primary text-primary-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-40 sm:size-9",
              !sendDisabled() && cn("shadow-[0_0_14px_-2px_var(--color-primary)]", PRESS_SCALE),
            )}
            disabled={sendDisabled()}
            aria-label={sendLabel()}
            aria-busy={props.isSendBusy || props.isConnecting}
            onPointerDown={keepFocus}
          >
            <Show when={props.isConnecting || props.isSendBusy} fallback={<ArrowUpIcon aria-hidden="true" class="size-4.5" />}>
              <LoaderIcon aria-hidden="true" class="size-4.5 animate-spin" />
            </Show>
          </button>
        </MetalRing>
      </Match>
    </Switch>
  );
}
