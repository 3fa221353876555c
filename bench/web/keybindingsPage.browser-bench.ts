// The keybindings settings page over 256 rules (the most keybindings.json may hold), in the browser tests' chromium:
// time from mounting the page until its table is painted (two animation frames after the mount), and the script
// part of it. The first mount, which also loads the page's code paths, is reported apart. Prints figures with the
// machine's load average; asserts only that every rule got its row.
//
// Run from the repository root:  npx vitest run --config bench/web/keybindingsPage.vitest.config.ts
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { sampleLine } from "./stats.ts";

const RUNS = 10;
const RULES = 256;

const stats = (values: number[]) => sampleLine(values);

test("keybindings page first paint with 256 rules", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(`${inject("playgroundUrl")}?page=bench-keybindings`, { timeout: 120_000 });
    await page.waitForSelector("body[data-ready]", { timeout: 120_000 });
    const cold = await page.evaluate(() => window.keybindingsBench!.mount());
    expect(cold.rows).toBe(RULES);
    await page.evaluate(() => window.keybindingsBench!.unmount());
    const painted: number[] = [];
    const script: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      await page.waitForTimeout(50);
      const result = await page.evaluate(() => window.keybindingsBench!.mount());
      expect(result.rows).toBe(RULES);
      painted.push(result.painted);
      script.push(result.script);
      await page.evaluate(() => window.keybindingsBench!.unmount());
    }
    console.log(
      [
        `keybindings page, ${RULES} rules, ${RUNS} runs; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}`,
        `  cold first mount: painted ${cold.painted.toFixed(1)} ms (script ${cold.script.toFixed(1)} ms)`,
        `  first paint: ${stats(painted)} ms`,
        `  of which mounting script: ${stats(script)} ms`,
      ].join("\n"),
    );
  } finally {
    await browser.close();
  }
});
