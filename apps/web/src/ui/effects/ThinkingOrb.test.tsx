import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DECORATIVE_MOTION_REST_ATTRIBUTE } from "./decorativeMotion.ts";
import { HeroOrb, ThinkingIndicator, ThinkingOrb } from "./ThinkingOrb.tsx";

describe("thinking orb theme", () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  const documentWatches = () =>
    vi.mocked(MutationObserver.prototype.observe).mock.calls.filter(([target, options]) => target === document.documentElement && options?.subtree === true).length;

  it.each([
    ["dark", 0],
    ["light", 0],
    ["auto", 1],
  ] as const)("an orb themed %s watches the document %i time(s)", (theme, watches) => {
    vi.spyOn(MutationObserver.prototype, "observe");
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    render(() => <ThinkingOrb theme={theme} size={20} />);
    expect(documentWatches()).toBe(watches);
  });
});

describe("hero orb at rest", () => {
  afterEach(() => {
    cleanup();
    document.documentElement.removeAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE);
    vi.restoreAllMocks();
  });

  // every drawing call of the orb engine lands on this stand-in; only the frame loop is under test
  const anyContext = new Proxy({}, { get: () => () => undefined }) as unknown as CanvasRenderingContext2D;
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("stops asking for frames while decorative motion rests and starts again when it wakes", async () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(anyContext as never);
    const requested = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 1);
    const cancelled = vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => undefined);
    render(() => <HeroOrb />);
    expect(requested).toHaveBeenCalledTimes(1);

    document.documentElement.setAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE, "");
    await settled();
    expect(cancelled).toHaveBeenCalledTimes(1);
    expect(requested).toHaveBeenCalledTimes(1);

    document.documentElement.removeAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE);
    await settled();
    expect(requested).toHaveBeenCalledTimes(2);
  });

  it("keeps the turn's own indicator moving at rest", async () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(anyContext as never);
    const requested = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 1);
    const cancelled = vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => undefined);
    render(() => <ThinkingIndicator phase="thinking" />);
    document.documentElement.setAttribute(DECORATIVE_MOTION_REST_ATTRIBUTE, "");
    await settled();
    expect(requested).toHaveBeenCalledTimes(1);
    expect(cancelled).not.toHaveBeenCalled();
  });
});
