// The home dashboard's charts (stacked token area, daily cost bars, model split, hour heat) over 90 days of history,
// in the browser tests' chromium: from a mount made at the start of a frame until that frame (or the first holding
// the charts) is painted (`framePaint.ts`), and the mounting script within it. Goal: one frame, 16.7 ms. The first mount, which also loads the code
// paths, is reported apart. Prints figures with the machine's load average; asserts only that every mark is there.
// QLIX_HOME_BENCH_PROFILE=cpu samples the main thread over the timed mounts and prints where the time goes.
//
// Run from the repository root:  npx vitest run --config bench/web/qlixHome.vitest.config.ts
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { profilePhase } from "./cpuProfile.ts";
import { installFramePaintProbe } from "./framePaint.ts";
import { sampleLine } from "./stats.ts";

const RUNS = 20;

const stats = (values: number[]) => sampleLine(values);

test("home dashboard charts for 90 days of history", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.addInitScript(installFramePaintProbe);
    await page.goto(`${inject("playgroundUrl")}?page=bench-qlix-home`, { timeout: 120_000 });
    await page.waitForSelector("body[data-ready]", { timeout: 120_000 });
    const marks = (result: { bars: number; models: number; cells: number }) => {
      expect(result.bars).toBe(90);
      expect(result.models).toBe(6);
      expect(result.cells).toBe(24);
    };
    const cold = await page.evaluate(() => window.qlixHomeBench!.mount());
    marks(cold);
    await page.evaluate(() => window.qlixHomeBench!.unmount());
    const session = process.env.QLIX_HOME_BENCH_PROFILE === "cpu" ? await page.context().newCDPSession(page) : null;
    const stopProfile = await profilePhase(session, `${RUNS} mounts of the charts`);
    const painted: number[] = [];
    const script: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      await page.waitForTimeout(50);
      const result = await page.evaluate(() => window.qlixHomeBench!.mount());
      marks(result);
      painted.push(result.painted);
      script.push(result.script);
      await page.evaluate(() => window.qlixHomeBench!.unmount());
    }
    await stopProfile();
    // Each chart alone, to tell which one the time goes to.
    const parts: string[] = [];
    for (const part of ["tokens", "cost", "models", "hours"] as const) {
      const alone: number[] = [];
      for (let run = 0; run < RUNS; run += 1) {
        await page.waitForTimeout(50);
        alone.push((await page.evaluate((which) => window.qlixHomeBench!.mount(which), part)).painted);
        await page.evaluate(() => window.qlixHomeBench!.unmount());
      }
      parts.push(`  ${part} alone: ${stats(alone)} ms`);
    }
    console.log(
      [
        `home dashboard charts, 90 days, ${RUNS} runs; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}`,
        `  cold first mount: painted ${cold.painted.toFixed(1)} ms (script ${cold.script.toFixed(1)} ms)`,
        `  mount to painted: ${stats(painted)} ms (goal 16.7)`,
        `  of which mounting script: ${stats(script)} ms`,
        ...parts,
      ].join("\n"),
    );
  } finally {
    await browser.close();
  }
});
