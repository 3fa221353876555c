// The providers settings list of one device with 8 instances reporting 200 models, in the browser tests'
// chromium: time from mounting the list until it is painted (two animation frames after the mount) and the script
// part of it, then the time until every card is expanded and all 200 model rows are painted. The first mount, which
// also loads the page's code paths, is reported apart. Prints figures with the machine's load average; asserts
// only that every instance got its card and every model its row.
//
// Run from the repository root:  npx vitest run --config bench/web/providersPage.vitest.config.ts
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { sampleLine } from "./stats.ts";

const RUNS = 10;
const INSTANCES = 8;
const MODELS = 200;

const stats = (values: number[]) => sampleLine(values);

test("providers page first paint with 8 instances and 200 models", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(`${inject("playgroundUrl")}?page=bench-providers`, { timeout: 120_000 });
    await page.waitForSelector("body[data-ready]", { timeout: 120_000 });
    const cold = await page.evaluate(() => window.providersBench!.mount());
    expect(cold.cards).toBe(INSTANCES);
    await page.evaluate(() => window.providersBench!.unmount());
    const painted: number[] = [];
    const script: number[] = [];
    const expanded: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      await page.waitForTimeout(50);
      const result = await page.evaluate(() => window.providersBench!.mount());
      expect(result.cards).toBe(INSTANCES);
      painted.push(result.painted);
      script.push(result.script);
      const open = await page.evaluate(() => window.providersBench!.expandAll());
      expect(open.models).toBe(MODELS);
      expanded.push(open.painted);
      await page.evaluate(() => window.providersBench!.unmount());
    }
    console.log(
      [
        `providers page, ${INSTANCES} instances, ${MODELS} models, ${RUNS} runs; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}`,
        `  cold first mount: painted ${cold.painted.toFixed(1)} ms (script ${cold.script.toFixed(1)} ms)`,
        `  first paint: ${stats(painted)} ms`,
        `  of which mounting script: ${stats(script)} ms`,
        `  every card expanded, all models painted: ${stats(expanded)} ms`,
      ].join("\n"),
    );
  } finally {
    await browser.close();
  }
});
