// The frame the chat screen draws around the composer: a beam that glows while the turn is with the user, a confetti
// burst when a completed turn hands the composer back, and the glass host that shakes when a send is refused.
import "./composerEffects.css";
import { createEffect, createSignal, on, onCleanup, untrack, type JSX } from "solid-js";
import {
  COMPOSER_ANCHOR_CLASS,
  COMPOSER_BEAM_CLASS,
  COMPOSER_BEAM_CONTAINER_CLASS,
  COMPOSER_BEAM_FILL_CLASS,
  COMPOSER_BEAM_LAYER_STYLE,
  COMPOSER_CONFETTI,
  COMPOSER_HOST_CLASS,
  composerBeamStrength,
  nextComposerConfettiStep,
  TURN_SETTLE_MS,
} from "./composerFrame.shared.ts";
import { BorderBeam } from "../../ui/effects/beam/BorderBeam.tsx";
import { ConfettiBurst } from "../../ui/effects/ConfettiBurst.tsx";

export interface ComposerFrameProps {
  readonly resolvedTheme: "light" | "dark";
  /** The thread the composer serves: a burst celebrates that thread's own turn, not the one left behind. */
  readonly threadKey?: string | undefined;
  readonly isWorking: boolean;
  readonly awaitingUserReply: boolean;
  readonly latestTurnCompleted: boolean;
  readonly hostRef?: ((element: HTMLDivElement) => void) | undefined;
  readonly anchorRef?: ((element: HTMLDivElement | null) => void) | undefined;
  readonly children: JSX.Element;
}

export function ComposerFrame(props: ComposerFrameProps): JSX.Element {
  let host: HTMLDivElement | undefined;
  let wasWorking = untrack(() => props.isWorking);
  let threadKey = untrack(() => props.threadKey);
  const [burstKey, setBurstKey] = createSignal(0);
  createEffect(
    on(
      () => [props.awaitingUserReply, props.isWorking, props.latestTurnCompleted, props.threadKey] as const,
      ([awaitingUserReply, isWorking, latestTurnCompleted, key]) => {
        // Another thread opened in the same composer: its state starts anew, as at mount.
        if (key !== threadKey) {
          threadKey = key;
          wasWorking = isWorking;
          return;
        }
        const step = nextComposerConfettiStep({ wasWorking, isWorking, awaitingUserReply, latestTurnCompleted });
        wasWorking = step.wasWorking;
        if (!step.scheduleBurst) return;
        // Any change of the inputs disposes this run and its timer: the burst needs the whole settle window.
        const timer = setTimeout(() => {
          wasWorking = false;
          setBurstKey((key) => key + 1);
        }, TURN_SETTLE_MS);
        onCleanup(() => clearTimeout(timer));
      },
    ),
  );

  return (
    <div class={COMPOSER_BEAM_CONTAINER_CLASS} data-composer-frame="true" data-confetti-bursts={burstKey()}>
      {/* An empty layer under the composer: as a wrapper, the beam's per-frame custom properties would restyle the
          whole editor and toolbar while the user types. */}
      <BorderBeam
        aria-hidden="true"
        class={COMPOSER_BEAM_CLASS}
        style={COMPOSER_BEAM_LAYER_STYLE}
        size="pulse-inner"
        colorVariant="colorful"
        theme={props.resolvedTheme}
        active={props.awaitingUserReply}
        strength={composerBeamStrength(props.resolvedTheme)}
      >
        <div class={COMPOSER_BEAM_FILL_CLASS} />
      </BorderBeam>
      <div
        ref={(element) => {
          host = element;
          props.hostRef?.(element);
        }}
        class={COMPOSER_HOST_CLASS}
      >
        <ConfettiBurst burstKey={burstKey()} anchor={() => host} {...COMPOSER_CONFETTI} />
        <div
          ref={(element) => {
            props.anchorRef?.(element);
            onCleanup(() => props.anchorRef?.(null));
          }}
          class={COMPOSER_ANCHOR_CLASS}
        >
          {props.children}
        </div>
      </div>
    </div>
  );
}
