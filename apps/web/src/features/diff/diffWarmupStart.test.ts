import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { installPageInUse } from "../../lib/pageInUse.ts";

const warmed = vi.hoisted(() => vi.fn(async (_theme: string, _paths: ReadonlyArray<string>) => undefined));
vi.mock("./diffWarmup.ts", () => ({ warmDiffHighlighting: warmed }));
const { warmDiffHighlightingWhenIdle } = await import("./index.ts");

let uninstall: () => void;
beforeEach(() => {
  vi.useFakeTimers();
  warmed.mockClear();
  uninstall = installPageInUse(window);
});
afterEach(() => {
  uninstall();
  vi.useRealTimers();
});

it("starts no workers on a page left alone, and warms them in the first idle moment once it is used", async () => {
  warmDiffHighlightingWhenIdle("ravuvi-dark", ["src/a.ts", "README.md"]);
  await vi.advanceTimersByTimeAsync(60_000);
  expect(warmed).not.toHaveBeenCalled();
  window.dispatchEvent(new MouseEvent("pointermove"));
  await vi.advanceTimersByTimeAsync(1_000);
  await vi.waitFor(() => expect(warmed).toHaveBeenCalledExactlyOnceWith("ravuvi-dark", ["src/a.ts", "README.md"]));
});

it("starts nothing once the thread view has gone, whether the page was used before or after", async () => {
  warmDiffHighlightingWhenIdle("ravuvi-light", ["a.ts"])();
  window.dispatchEvent(new MouseEvent("pointermove"));
  warmDiffHighlightingWhenIdle("ravuvi-light", ["b.ts"])();
  await vi.advanceTimersByTimeAsync(60_000);
  expect(warmed).not.toHaveBeenCalled();
});
