import { describe, expect, test, vi } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { createDraftHeroLayoutTransition, type StartDraftHeroLayoutTransition } from "./createDraftHeroLayoutTransition.ts";

const flush = () => new Promise((resolve) => queueMicrotask(() => resolve(undefined)));

describe("draft hero layout transition", () => {
  test("a flip slides from the captured position to the measured one, and a newer flip cancels the running slide", async () => {
    const slides: Array<{ cancel: ReturnType<typeof vi.fn> }> = [];
    const start = vi.fn<StartDraftHeroLayoutTransition>(() => {
      const slide = { cancel: vi.fn(), addEventListener: vi.fn() };
      slides.push(slide);
      return slide as unknown as Animation;
    });
    const anchor = document.createElement("div");
    let top = 300;
    anchor.getBoundingClientRect = () => ({ left: 10, top }) as DOMRect;
    const group = document.createElement("div");
    const [hero, setHero] = createSignal(true);
    const dispose = createRoot((d) => {
      const transition = createDraftHeroLayoutTransition(hero, start);
      transition.setComposerAnchor(anchor);
      transition.setTransitionGroup(group);
      transition.captureComposerRect();
      return d;
    });
    top = 520;
    setHero(false);
    await flush();
    expect(start).toHaveBeenLastCalledWith({
      stateChanged: true,
      transitionGroup: group,
      previousComposerRect: { left: 10, top: 300 },
      nextComposerRect: { left: 10, top: 520 },
    });
    top = 300;
    setHero(true);
    await flush();
    expect(slides[0]!.cancel).toHaveBeenCalled();
    expect(start.mock.calls[1]![0].previousComposerRect).toEqual({ left: 10, top: 520 });
    dispose();
    expect(slides[1]!.cancel).toHaveBeenCalled();
  });
});
