// The connections settings page's lists with 20 live pairing links, 50 client sessions and 30 account machines, in
// the browser tests' chromium: time from mounting them until they are painted (two animation frames after the
// mount) and the script part of it. The first mount, which also loads the page's code paths, is reported apart.
// Prints figures with the machine's load average; asserts only that every link, client and machine got its row.
//
// Run from the repository root:  npx vitest run --config bench/web/connectionsPage.vitest.config.ts
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { sampleLine } from "./stats.ts";

const RUNS = 10;

const stats = (values: number[]) => sampleLine(values);

test("connections page first paint with 50 clients, 20 pairing links and 30 machines", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(`${inject("playgroundUrl")}?page=bench-connections`, { timeout: 120_000 });
    await page.waitForSelector("body[data-ready]", { timeout: 120_000 });
    const counts = (result: { links: number; clients: number; machines: number }) => {
      expect(result.links).toBe(20);
      expect(result.clients).toBe(50);
      expect(result.machines).toBe(30);
    };
    const cold = await page.evaluate(() => window.connectionsBench!.mount());
    counts(cold);
    await page.evaluate(() => window.connectionsBench!.unmount());
    const painted: number[] = [];
    const script: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      await page.waitForTimeout(50);
      const result = await page.evaluate(() => window.connectionsBench!.mount());
      counts(result);
      painted.push(result.painted);
      script.push(result.script);
      await page.evaluate(() => window.connectionsBench!.unmount());
    }
    console.log(
      [
        `connections page, 20 pairing links, 50 clients, 30 machines, ${RUNS} runs; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}`,
        `  cold first mount: painted ${cold.painted.toFixed(1)} ms (script ${cold.script.toFixed(1)} ms)`,
        `  first paint: ${stats(painted)} ms`,
        `  of which mounting script: ${stats(script)} ms`,
      ].join("\n"),
    );
  } finally {
    await browser.close();
  }
});
