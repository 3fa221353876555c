// The terminal emulator in chromium: the core's write throughput on build-log-like output (MB/s, in 4 KiB and
// 64 KiB chunks, as a pseudo-terminal delivers it), and the canvas renderer's time for a full repaint of a 200 × 60
// grid and for a partial one (a changed row and the cursor), against the 16.7 ms frame budget. Prints figures;
// asserts only that the grid is 200 × 60.
//
// Run from the repository root:  npx vitest run --config bench/web/terminal.vitest.config.ts
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";

const FRAME_GOAL_MS = 16.7;

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return { n: values.length, mean: mean.toFixed(2), p50: at(0.5).toFixed(2), p95: at(0.95).toFixed(2), max: sorted.at(-1)!.toFixed(2) };
};

test("terminal core write throughput and 200 × 60 repaint time", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  try {
    const page = await browser.newPage({ viewport: { width: 1800, height: 1100 } });
    await page.goto(`${inject("playgroundUrl")}?page=bench-terminal`, { timeout: 120_000 });
    await page.waitForSelector("body[data-bench-ready]", { timeout: 120_000 });
    expect(await page.evaluate(() => window.terminalBench!.grid())).toEqual({ cols: 200, rows: 60 });
    for (const chunk of [4096, 65_536]) {
      const runs: number[] = [];
      for (let run = 0; run < 3; run += 1) {
        const { bytes, ms } = await page.evaluate((size) => window.terminalBench!.writeThroughput(16, size), chunk);
        runs.push(bytes / 1024 / 1024 / (ms / 1000));
      }
      console.log(`core write, ${chunk}-byte chunks: ${runs.map((v) => v.toFixed(1)).join(", ")} MB/s (best ${Math.max(...runs).toFixed(1)})`);
    }
    await page.evaluate(() => window.terminalBench!.repaint(20, true));
    for (const full of [true, false]) {
      const times = await page.evaluate((f) => window.terminalBench!.repaint(200, f), full);
      const s = stats(times);
      console.log(
        `${full ? "full" : "partial"} repaint of 200 × 60 (snapshot and drawing): ${JSON.stringify(s)} ms; ` +
          `over ${FRAME_GOAL_MS} ms: ${times.filter((t) => t > FRAME_GOAL_MS).length} of ${times.length}`,
      );
    }
  } finally {
    await browser.close();
  }
});
