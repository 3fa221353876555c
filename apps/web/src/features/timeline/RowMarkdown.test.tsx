import { cleanup, render } from "@solidjs/testing-library";
import { beforeAll, afterEach, expect, test, vi } from "vitest";
import { createFastScrollTracker } from "./idleWork.ts";
import { plainParagraphs, RowMarkdown } from "./RowMarkdown.tsx";
import { LazyChatMarkdown } from "../markdown/index.ts";

// The chunk is loaded once for the file, so the view renders at once as it does after the idle preload (a static
// import would load it with the file, where no hook time limit applies).
beforeAll(() => LazyChatMarkdown.preload(), 60_000);

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const TEXT = "First **bold** paragraph\nwrapped.\n\n  \n\nSecond paragraph.";

test("the stand-in splits paragraphs where Markdown does", () => {
  expect(plainParagraphs(TEXT)).toEqual(["First **bold** paragraph\nwrapped.", "Second paragraph."]);
  expect(plainParagraphs("")).toEqual([]);
});

test("a row mounted mid-fling shows plain paragraphs until idle, then its Markdown; at rest and while streaming it renders at once", async () => {
  vi.useFakeTimers();
  const track = createFastScrollTracker();
  track(5_000);
  track(4_000);
  const flung = render(() => <RowMarkdown text={TEXT} />);
  const streaming = render(() => <RowMarkdown text={TEXT} isStreaming />);
  const pending = flung.container.querySelector("[data-markdown-pending]");
  expect([...pending!.querySelectorAll("p")].map((p) => p.textContent)).toEqual(["First **bold** paragraph\nwrapped.", "Second paragraph."]);
  expect(streaming.container.querySelector("strong")?.textContent).toBe("bold");
  await vi.advanceTimersByTimeAsync(1_000);
  expect(flung.container.querySelector("[data-markdown-pending]")).toBeNull();
  expect(flung.container.querySelector("strong")?.textContent).toBe("bold");
  const still = render(() => <RowMarkdown text={TEXT} />);
  expect(still.container.querySelector("strong")?.textContent).toBe("bold");
});
