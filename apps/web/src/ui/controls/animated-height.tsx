import { createMediaQuery } from "@solid-primitives/media";
import { createSignal, type JSX, onCleanup, onMount } from "solid-js";
import { CLIP_TIMEOUT_MS, measuredHeight } from "./animated-height.logic.ts";

/**
 * Follows its content's height as the content changes, clipping the content only while a change is being
 * animated.
 */
export function AnimatedHeight(props: { children: JSX.Element; animate?: boolean }) {
  const [height, setHeight] = createSignal<number>();
  const [clipping, setClipping] = createSignal(false);
  const reducedMotion = createMediaQuery("(prefers-reduced-motion: reduce)");
  const animate = () => props.animate ?? true;
  let inner: HTMLDivElement | undefined;
  let clipTimer: ReturnType<typeof setTimeout> | undefined;
  const frames = new Set<number>();

  const update = () => {
    if (!inner) return;
    const next = measuredHeight(inner.scrollHeight, inner.getBoundingClientRect().height);
    const current = height();
    if (next === current) return;
    if (animate() && current !== undefined) {
      setClipping(true);
      // a hidden tab may never send the transition's end
      clearTimeout(clipTimer);
      clipTimer = setTimeout(() => setClipping(false), CLIP_TIMEOUT_MS);
    }
    setHeight(next);
  };
  const frame = (run: () => void) => {
    const id = requestAnimationFrame(() => {
      frames.delete(id);
      run();
    });
    frames.add(id);
  };
  // layout that settles only after painting is caught by two more passes
  const updateAfterPaint = () => {
    for (const id of frames) cancelAnimationFrame(id);
    frames.clear();
    update();
    frame(() => {
      update();
      frame(update);
    });
  };

  onMount(() => {
    updateAfterPaint();
    if (!inner || typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(updateAfterPaint);
    observer.observe(inner);
    onCleanup(() => observer.disconnect());
  });
  onCleanup(() => {
    clearTimeout(clipTimer);
    for (const id of frames) cancelAnimationFrame(id);
  });

  return (
    <div
      data-slot="animated-height"
      style={{
        height: height() === undefined ? undefined : `${height()}px`,
        overflow: clipping() ? "hidden" : "visible",
        transition: animate() && !reducedMotion() ? "height 200ms ease-out" : undefined,
      }}
      onTransitionEnd={(event) => {
        if (event.target === event.currentTarget && event.propertyName === "height") setClipping(false);
      }}
    >
      <div ref={inner}>{props.children}</div>
    </div>
  );
}
