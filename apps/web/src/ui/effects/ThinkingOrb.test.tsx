import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ThinkingOrb } from "./ThinkingOrb.tsx";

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
