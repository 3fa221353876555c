// In a module cache of its own (an isolated test file): the Markdown chunk is not loaded here until the row asks for
// it, as on a page's first open.
import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, expect, test } from "vitest";
import { RowMarkdown } from "./RowMarkdown.tsx";

afterEach(() => cleanup());

test("a long settled reply shown plain while the Markdown chunk loads keeps every paragraph while it is drawn", async () => {
  const LONG = Array.from({ length: 30 }, (_, i) => `Paragraph ${i + 1} of a reply long enough to be revealed over frames.`).join("\n\n");
  const everyParagraph = LONG.split("\n\n");
  const view = render(() => <RowMarkdown text={LONG} />);
  const current = () => view.container.querySelector(".chat-markdown")!;
  expect(current().hasAttribute("data-markdown-pending")).toBe(true);
  expect(current().querySelectorAll("p")).toHaveLength(30);
  const seen: string[][] = [];
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline && (current().hasAttribute("data-markdown-pending") || current().hasAttribute("data-blocks-pending"))) {
    if (current().hasAttribute("data-blocks-pending")) seen.push([...current().querySelectorAll(".chat-markdown-block")].map((block) => block.textContent ?? ""));
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  expect(current().hasAttribute("data-blocks-pending")).toBe(false);
  expect(seen.length).toBeGreaterThan(0);
  for (const step of seen) expect(step).toEqual(everyParagraph);
  expect(current().querySelector("[data-plain-block]")).toBeNull();
}, 60_000);
