// The virtual list under a long thread (10,000 messages of mixed lengths and 1,000 tool calls) started at the end:
// time until the list is revealed at its bottom, frame times while scrolling it by wheel, and swapping its data for
// another such thread. Prints figures against the goals; asserts only that each step happened.
//
// Run from the repository root:
//   npx vitest run --config bench/web/virtualList.vitest.config.ts
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { sampleFigures } from "./stats.ts";

const REVEAL_GOAL_MS = 200;
const FRAME_GOAL_MS = 16.7;
const SWAP_GOAL_MS = 100;
const RUNS = 7;

const stats = (values: number[]) => {
  const { mean, p50, p95, max } = sampleFigures(values);
  return { mean, p50, p95, max };
};

test("long thread in the virtual list", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${inject("playgroundUrl")}?page=bench-virtual-list`);
  await page.waitForSelector("body[data-ready]");

  const reveals: number[] = [];
  const mounts: number[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    const result = await page.evaluate((thread) => window.bench.mount(thread), run);
    reveals.push(result.total);
    mounts.push(result.update);
    const atEnd = await page.evaluate(() => window.bench.handle()!.getState().isAtEnd);
    expect(atEnd).toBe(true);
    await page.evaluate(() => window.bench.unmount());
  }
  await page.evaluate((thread) => window.bench.mount(thread), 100);

  // wheel up through the thread while the page records the time between frames
  await page.evaluate(() => {
    const frames: number[] = [];
    let last = performance.now();
    const loop = (now: number) => {
      frames.push(now - last);
      last = now;
      if ((window as unknown as { recording: boolean }).recording) requestAnimationFrame(loop);
    };
    (window as unknown as { recording: boolean; frames: number[] }).recording = true;
    (window as unknown as { frames: number[] }).frames = frames;
    requestAnimationFrame((now) => {
      last = now;
      requestAnimationFrame(loop);
    });
  });
  const box = (await page.locator("#timeline").boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const scrollBefore = await page.evaluate(() => window.bench.handle()!.getState().scroll);
  for (let step = 0; step < 240; step += 1) {
    await page.mouse.wheel(0, -240);
    await page.waitForTimeout(8);
  }
  const frames = await page.evaluate(() => {
    const w = window as unknown as { recording: boolean; frames: number[] };
    w.recording = false;
    return w.frames.slice(1);
  });
  const scrolled = scrollBefore - (await page.evaluate(() => window.bench.handle()!.getState().scroll));
  expect(scrolled).toBeGreaterThan(10_000);

  const swaps: number[] = [];
  const updates: number[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    const result = await page.evaluate((thread) => window.bench.swap(thread), 200 + run);
    swaps.push(result.total);
    updates.push(result.update);
  }
  const rendered = await page.evaluate(() => document.querySelector("#timeline [data-index]") !== null);
  expect(rendered).toBe(true);

  const reveal = stats(reveals);
  const mount = stats(mounts);
  const frame = stats(frames);
  const swap = stats(swaps);
  const update = stats(updates);
  // a frame longer than one and a half refresh intervals shows as a dropped frame
  const dropped = frames.filter((ms) => ms > 25).length;
  console.log(
    [
      `virtual list, 11,000 rows (10,000 messages, 1,000 tool calls), started at the end; ${RUNS} runs each`,
      `  reveal at the bottom: mean ${reveal.mean} ms, p50 ${reveal.p50}, max ${reveal.max} (goal <= ${REVEAL_GOAL_MS} ms); of which the synchronous first render: mean ${mount.mean} ms, p50 ${mount.p50}`,
      `  wheel scroll over ${Math.round(scrolled)} px, ${frames.length} frames: mean ${frame.mean} ms, p50 ${frame.p50}, p95 ${frame.p95}, max ${frame.max} (goal p95 <= ${FRAME_GOAL_MS} ms); ${dropped} frames over 25 ms`,
      `  data swap to another thread: mean ${swap.mean} ms, p50 ${swap.p50}, max ${swap.max} (goal <= ${SWAP_GOAL_MS} ms); of which the synchronous update: mean ${update.mean} ms, p50 ${update.p50}`,
    ].join("\n"),
  );
  await browser.close();
});
