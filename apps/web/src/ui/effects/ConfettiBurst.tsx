import { createComputed, createEffect, createSignal, type JSX, on, onCleanup, Show, untrack } from "solid-js";
import { Portal } from "solid-js/web";
import { cn } from "../../lib/cn.ts";
import { confettiAnchorRect, startConfettiBurst } from "./confetti.ts";
import { CONFETTI_ANCHORED_CANVAS_CLASS, CONFETTI_CANVAS_CLASS } from "./motion.shared.ts";
import { prefersReducedMotion } from "./preferences.ts";

export interface ConfettiBurstProps {
  /** 0 draws nothing; every change to another value fires one burst. */
  readonly burstKey: number;
  /** The element to burst over, read when the burst fires; the canvas then sits above everything in the body. */
  readonly anchor?: () => Element | null | undefined;
  readonly padX?: number | undefined;
  readonly padTop?: number | undefined;
  readonly padBottom?: number | undefined;
  readonly count?: number | undefined;
  readonly spread?: number | undefined;
  readonly scale?: number | undefined;
  readonly origins?: number | undefined;
  readonly class?: string | undefined;
  readonly colors?: ReadonlyArray<string> | undefined;
}

type Box = { left: number; top: number; width: number; height: number };

export function ConfettiBurst(props: ConfettiBurstProps): JSX.Element {
  const [canvas, setCanvas] = createSignal<HTMLCanvasElement>();
  const [burst, setBurst] = createSignal<{ key: number; box: Box | undefined } | undefined>(undefined, { equals: false });
  createComputed(
    on(
      () => props.burstKey,
      (key) => {
        if (key === 0) {
          setBurst(undefined);
          return;
        }
        const anchor = props.anchor?.();
        const box = anchor
          ? confettiAnchorRect(anchor.getBoundingClientRect(), { padX: props.padX ?? 120, padTop: props.padTop ?? 320, padBottom: props.padBottom ?? 40 })
          : undefined;
        setBurst({ key, box });
      },
      { defer: true },
    ),
  );
  createEffect(() => {
    const current = burst();
    const target = canvas();
    if (!current || !target || untrack(prefersReducedMotion)) return;
    if (props.anchor && !current.box) return;
    const cancel = untrack(() =>
      startConfettiBurst(target, {
        count: props.count,
        spread: props.spread,
        scale: props.scale,
        origins: props.origins,
        anchored: props.anchor !== undefined,
        padBottom: props.padBottom ?? 40,
        colors: props.colors,
      }),
    );
    onCleanup(cancel);
  });
  return (
    <Show
      when={props.anchor}
      fallback={<canvas ref={setCanvas} aria-hidden="true" class={cn(CONFETTI_CANVAS_CLASS, props.class)} />}
    >
      <Show when={burst()?.box}>
        {(box) => (
          <Portal mount={document.body}>
            <div
              style={{
                position: "fixed",
                left: `${box().left}px`,
                top: `${box().top}px`,
                width: `${box().width}px`,
                height: `${box().height}px`,
                "z-index": 80,
                "pointer-events": "none",
              }}
            >
              <canvas
                ref={setCanvas}
                aria-hidden="true"
                class={cn(CONFETTI_ANCHORED_CANVAS_CLASS, props.class)}
                style={{ width: "100%", height: "100%", display: "block" }}
              />
            </div>
          </Portal>
        )}
      </Show>
    </Show>
  );
}
