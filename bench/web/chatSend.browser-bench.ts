// Time from the Enter key to the user's message in the DOM (the optimistic copy the send unit shows before any
// command is answered) and to the next painted frame, over repeated sends. Prints figures; asserts only that every
// send showed its message.
//
// Run from the repository root:  npx vitest run --config bench/web/chatSend.vitest.browser.config.ts
import os from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";

const RUNS = 40;
const GOAL_MS = 16.7;

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return `mean ${mean.toFixed(2)} ms, p50 ${at(0.5).toFixed(2)}, p95 ${at(0.95).toFixed(2)}, max ${sorted.at(-1)!.toFixed(2)}`;
};

test("Enter to the optimistic user message", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
  await page.goto(`${inject("playgroundUrl")}?page=bench-chat-send`);
  await page.waitForSelector("body[data-ready]");
  const box = page.locator("#prompt");
  for (let run = 0; run < RUNS; run++) {
    await box.fill(`Message number ${run} with a little text to show`);
    await box.press("Enter");
    await page.waitForFunction((count) => window.chatSendBench.shown.length > count && window.chatSendBench.shown[count]!.painted > 0, run);
    await page.evaluate(() => window.chatSendBench.echo());
    await page.waitForFunction(() => document.querySelectorAll("#optimistic li").length === 0);
  }
  const shown = await page.evaluate(() => window.chatSendBench.shown);
  expect(shown).toHaveLength(RUNS);
  const toDom = shown.map((entry) => entry.shown - entry.enter);
  const toPaint = shown.map((entry) => entry.painted - entry.enter);
  console.log(`Enter to message in the DOM (${RUNS} sends): ${stats(toDom)}`);
  console.log(`Enter to the frame after it (${RUNS} sends): ${stats(toPaint)} (goal: one frame, ${GOAL_MS} ms)`);
  console.log(`machine load: ${os.loadavg().map((value) => value.toFixed(1)).join(" ")} on ${os.cpus().length} cores (shared machine)`);
  await browser.close();
});
