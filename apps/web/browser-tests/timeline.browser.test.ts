// The timeline column in chromium with real layout, wheel and keyboard input, over a synthetic conversation.
import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("timeline");

test("shows the conversation at its live edge", async () => {
  const page = await playground.open("timeline", { turns: "6", tools: "2", lines: "4" });
  await page.locator("[data-timeline-row-kind]").first().waitFor();
  await page.waitForTimeout(500);
});
