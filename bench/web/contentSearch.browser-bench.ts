// Project content search with a cut answer of 500 matches in chromium against the kit playground: from typing the
// query until the first 100 rows are painted (the 120 ms wait before the search goes out included), until the rows
// are painted in their syntax colours once the grammar has loaded, and from each scroll to the list's end until the
// next 100 rows are painted. The goal is that none of it holds the page in one long task (over 50 ms, the browser's
// own measure); the longest task of each phase is printed beside the times. Asserts only that each step happened.
//
// Run from the repository root:
//   npx vitest run --config bench/web/contentSearch.vitest.config.ts
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { installFramePaintProbe } from "./framePaint.ts";

const LONG_TASK_MS = 50;
const RUNS = 5;

declare global {
  interface Window {
    benchLongTasks: number[];
  }
}

// Every task over 50 ms the page runs, from its start.
function installLongTaskProbe(): void {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push(entry.duration);
  }).observe({ type: "longtask", buffered: true });
}

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return { p50: at(0.5).toFixed(1), max: sorted.at(-1)!.toFixed(1) };
};

test("content search over 500 matches", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const phases = { typed: [] as number[], coloured: [] as number[], window: [] as number[] };
  const longest = { typed: 0, coloured: 0, window: 0 };
  let longTaskCount = 0;
  for (let run = 0; run < RUNS; run += 1) {
    const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
    await page.addInitScript(installFramePaintProbe);
    await page.addInitScript(installLongTaskProbe);
    await page.goto(`${inject("playgroundUrl")}?page=bench-content-search`);
    await page.getByTestId("command-palette-input").waitFor();
    // Long tasks of loading the page are not the search's.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
    const takeLongTasks = () =>
      page.evaluate(() => {
        const tasks = window.benchLongTasks;
        window.benchLongTasks = [];
        return tasks;
      });
    await takeLongTasks();

    const typed = await page.evaluate(async () => {
      const input = document.querySelector<HTMLInputElement>('[data-testid="command-palette-input"]')!;
      await window.kavriFrameStart();
      const start = performance.now();
      input.value = "total";
      input.dispatchEvent(new InputEvent("input", { bubbles: true, data: "total" }));
      return window.kavriUntilPainted(start, () => document.querySelectorAll("[data-slot=content-search-line]").length === 100);
    });
    phases.typed.push(typed);
    let tasks = await takeLongTasks();
    longest.typed = Math.max(longest.typed, ...tasks, 0);
    longTaskCount += tasks.length;

    const coloured = await page.evaluate(async () => {
      const start = performance.now();
      return window.kavriUntilPainted(start, () => document.querySelector("[data-slot=search-line] span[style*=color]") !== null);
    });
    phases.coloured.push(typed + coloured);
    tasks = await takeLongTasks();
    longest.coloured = Math.max(longest.coloured, ...tasks, 0);
    longTaskCount += tasks.length;

    for (let drawn = 100; drawn < 500; drawn += 100) {
      const ms = await page.evaluate(async (expected) => {
        const marker = document.querySelector<HTMLElement>('[data-testid="content-search-more"]')!;
        await window.kavriFrameStart();
        const start = performance.now();
        marker.scrollIntoView({ block: "end" });
        return window.kavriUntilPainted(start, () => document.querySelectorAll("[data-slot=content-search-line]").length === expected);
      }, drawn + 100);
      phases.window.push(ms);
      tasks = await takeLongTasks();
      longest.window = Math.max(longest.window, ...tasks, 0);
      longTaskCount += tasks.length;
    }
    expect(await page.locator("[data-slot=content-search-line]").count()).toBe(500);
    expect(await page.getByTestId("content-search-status").textContent()).toBe("500+ results in 40 files");
    await page.close();
  }
  await browser.close();

  console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
  console.log(`typing to 100 painted rows (ms, 120 ms wait included): ${JSON.stringify(stats(phases.typed))}; longest task ${longest.typed.toFixed(0)} ms`);
  console.log(`typing to rows painted in colour (ms): ${JSON.stringify(stats(phases.coloured))}; longest task ${longest.coloured.toFixed(0)} ms`);
  console.log(`scroll to the next 100 rows painted (ms, ${phases.window.length} windows): ${JSON.stringify(stats(phases.window))}; longest task ${longest.window.toFixed(0)} ms`);
  console.log(`tasks over ${LONG_TASK_MS} ms: ${longTaskCount} in ${RUNS} runs; goal none: ${longTaskCount === 0 ? "met" : "not met"}`);
});
