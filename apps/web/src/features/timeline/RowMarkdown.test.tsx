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

test("a long settled reply first shown plain keeps every paragraph while its Markdown is drawn; one that mounts at rest reveals as before", async () => {
  vi.useFakeTimers();
  const LONG = Array.from({ length: 30 }, (_, i) => `Paragraph ${i + 1} of a reply long enough to be revealed over frames.`).join("\n\n");
  const blocks = (root: Element) => [...root.querySelectorAll(".chat-markdown-block")].map((block) => block.textContent);
  const everyParagraph = LONG.split("\n\n");
  const track = createFastScrollTracker();
  track(5_000);
  track(4_000);
  const flung = render(() => <RowMarkdown text={LONG} />);
  expect(flung.container.querySelectorAll("[data-markdown-pending] p")).toHaveLength(30);
  // drawn or still plain, the reply reads whole and in order at every step
  const seen: string[][] = [];
  const current = () => flung.container.querySelector(".chat-markdown")!;
  for (let step = 0; step < 400 && (current().hasAttribute("data-markdown-pending") || current().hasAttribute("data-blocks-pending")); step += 1) {
    if (current().hasAttribute("data-blocks-pending")) seen.push(blocks(current()) as string[]);
    await vi.advanceTimersByTimeAsync(4);
  }
  const markdown = current();
  expect(markdown.hasAttribute("data-markdown-pending")).toBe(false);
  expect(markdown.hasAttribute("data-blocks-pending")).toBe(false);
  expect(seen.length).toBeGreaterThan(0);
  for (const step of seen) expect(step).toEqual(everyParagraph);
  expect(markdown.querySelector("[data-plain-block]")).toBeNull();
  expect(blocks(markdown)).toEqual(everyParagraph);

  const still = render(() => <RowMarkdown text={LONG} />);
  const revealing = still.container.querySelector(".chat-markdown")!;
  expect(revealing.hasAttribute("data-blocks-pending")).toBe(true);
  expect(blocks(revealing).length).toBeLessThan(30);
  expect(revealing.querySelector("[data-plain-block]")).toBeNull();
});
