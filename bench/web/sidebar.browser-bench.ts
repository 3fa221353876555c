// The thread sidebar over 2,000 threads in chromium: the first render of the whole list, and title-filter keystrokes
// (each narrowing the list, then clearing it), with the longest frame seen while typing. Prints figures against the
// 16 ms frame goal; asserts only that the rows rendered.
//
// Run from the repository root:  npx vitest run --config bench/web/sidebar.vitest.config.ts
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";

const RUNS = 5;
const FRAME_GOAL_MS = 16.7;
const QUERIES = ["l", "le", "led", "ledg", "ledge", "ledger", ""];

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return { mean: mean.toFixed(1), p50: at(0.5).toFixed(1), p95: at(0.95).toFixed(1), max: sorted.at(-1)!.toFixed(1) };
};

test("thread sidebar with 2,000 threads", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${inject("playgroundUrl")}?page=bench-sidebar`, { timeout: 120_000 });
  await page.waitForSelector("body[data-ready]", { state: "attached", timeout: 120_000 });

  const mounts: number[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    mounts.push(await page.evaluate(() => window.sidebarBench.mount()));
    expect(await page.locator('[data-slot="thread-row"]').count()).toBe(2_000);
    await page.evaluate(() => window.sidebarBench.unmount());
  }
  await page.evaluate(() => window.sidebarBench.mount());

  await page.evaluate(() => {
    const frames: number[] = [];
    let last = performance.now();
    const w = window as unknown as { recording: boolean; frames: number[] };
    w.recording = true;
    w.frames = frames;
    const loop = (now: number) => {
      frames.push(now - last);
      last = now;
      if (w.recording) requestAnimationFrame(loop);
    };
    requestAnimationFrame((now) => {
      last = now;
      requestAnimationFrame(loop);
    });
  });
  const keystrokes: number[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    for (const query of QUERIES) keystrokes.push(await page.evaluate((q) => window.sidebarBench.filter(q), query));
  }
  const frames = await page.evaluate(() => {
    const w = window as unknown as { recording: boolean; frames: number[] };
    w.recording = false;
    return w.frames.slice(1);
  });
  console.log(`first render of 2,000 rows (ms, to the next frame): ${JSON.stringify(stats(mounts))}`);
  console.log(`title filter keystroke (ms, to the next frame): ${JSON.stringify(stats(keystrokes))}`);
  console.log(
    `frames while typing (ms): ${JSON.stringify(stats(frames))}; over ${FRAME_GOAL_MS} ms: ${frames.filter((f) => f > FRAME_GOAL_MS).length} of ${frames.length}`,
  );
  await browser.close();
});
