// Project content search with a cut answer of 500 matches in chromium against the kit playground. On a fresh page a
// first search loads the highlighter and the file's grammar (printed apart: a once-per-page cost). Then a second
// word is searched: from typing until its first 100 rows are painted (the 120 ms wait before the search goes out
// included), until those rows are all in their syntax colours, and from each scroll to the list's end until the
// next 100 rows are painted, until all 500 are coloured. The goal: none of the second search holds the page in a long
// task (over 50 ms, the browser's own measure). Asserts only that each step happened.
//
// Run from the repository root:
//   npx vitest run --config bench/web/contentSearch.vitest.config.ts
import { loadavg } from "node:os";
import { chromium, type Page } from "playwright-core";
import { expect, inject, test } from "vitest";
import { profilePhase } from "./cpuProfile.ts";
import { installFramePaintProbe } from "./framePaint.ts";
import type { TraceEvent } from "./chromeTrace.ts";

const LONG_TASK_MS = 50;
// CONTENT_SEARCH_BENCH_PROFILE=cpu samples the page's main thread while the windows grow (last run) and prints where
// the time went; =trace records a chromium trace of that phase and prints each task over 50 ms with the work inside.
const PROFILE = process.env.CONTENT_SEARCH_BENCH_PROFILE ?? "";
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


/** Traces the page until the returned stop, which prints every main-thread task over 50 ms and the work inside it. */
const traceLongTasks = async (page: Page) => {
  const browser = page.context().browser()!;
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8"] });
  return async () => {
    const events = (JSON.parse((await browser.stopTracing()).toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
    const main = events.find((event) => event.ph === "M" && event.args?.name === "CrRendererMain");
    const onMain = events.filter((event) => main && event.pid === main.pid && event.tid === main.tid && event.ph === "X" && event.dur !== undefined);
    for (const task of onMain.filter((event) => event.name === "RunTask" && event.dur! > LONG_TASK_MS * 1000)) {
      const inside = new Map<string, number>();
      for (const event of onMain) {
        if (event === task || event.ts < task.ts || event.ts + event.dur! > task.ts + task.dur!) continue;
        const fn = event.args?.data?.functionName;
        const name = fn ? `${event.name}(${fn} ${event.args?.data?.url?.split("/").pop() ?? ""})` : event.name;
        inside.set(name, (inside.get(name) ?? 0) + event.dur! / 1000);
      }
      const parts = [...inside].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([name, ms]) => `${name} ${ms.toFixed(1)}`).join(", ");
      console.log(`  task ${(task.dur! / 1000).toFixed(1)} ms (processor ${((task.tdur ?? task.dur!) / 1000).toFixed(1)}): ${parts}`);
    }
  };
};

const STEP_LIMIT_MS = 30_000;

/** A step that does not happen fails the run with what the page shows, instead of waiting for ever. */
const within = async <A>(page: Page, what: string, step: Promise<A>): Promise<A> => {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      void page
        .evaluate(() => ({
          rows: document.querySelectorAll("[data-slot=content-search-line]").length,
          status: document.querySelector('[data-testid="content-search-status"]')?.textContent ?? null,
          coloured: document.querySelectorAll("[data-slot=search-line] span[style*=color]").length,
          input: document.querySelector<HTMLInputElement>('[data-testid="command-palette-input"]')?.value ?? null,
        }))
        .then((state) => reject(new Error(`${what} did not happen within ${STEP_LIMIT_MS} ms: ${JSON.stringify(state)}`)), reject);
    }, STEP_LIMIT_MS);
  });
  try {
    return await Promise.race([step, limit]);
  } finally {
    clearTimeout(timer);
  }
};

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return { p50: at(0.5).toFixed(1), max: sorted.at(-1)!.toFixed(1) };
};

test("content search over 500 matches", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const first = { coloured: [] as number[], longest: 0 };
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
    const search = (word: string, rows: number) =>
      page.evaluate(
        async ({ word, rows }) => {
          const input = document.querySelector<HTMLInputElement>('[data-testid="command-palette-input"]')!;
          await window.kavriFrameStart();
          const start = performance.now();
          input.value = word;
          input.dispatchEvent(new InputEvent("input", { bubbles: true, data: word }));
          // The rows of this word, not the ones the previous word left on screen.
          return window.kavriUntilPainted(
            start,
            () =>
              document.querySelector("[data-slot=search-line-match]")?.textContent === word &&
              document.querySelectorAll("[data-slot=content-search-line]").length === rows,
          );
        },
        { word, rows },
      );
    const untilColoured = (rows: number) =>
      page.evaluate(async (rows) => {
        const start = performance.now();
        return window.kavriUntilPainted(start, () => document.querySelectorAll("[data-slot=search-line][data-highlighted]").length === rows);
      }, rows);

    // The first search of the page: the highlighter and the TypeScript grammar load.
    const warm = (await within(page, "the first search", search("total", 100))) + (await within(page, "its colours", untilColoured(100)));
    first.coloured.push(warm);
    first.longest = Math.max(first.longest, ...(await takeLongTasks()), 0);

    const typed = await within(page, "typing", search("price", 100));
    phases.typed.push(typed);
    let tasks = await takeLongTasks();
    longest.typed = Math.max(longest.typed, ...tasks, 0);
    longTaskCount += tasks.length;

    phases.coloured.push(typed + (await within(page, "colouring", untilColoured(100))));
    tasks = await takeLongTasks();
    longest.coloured = Math.max(longest.coloured, ...tasks, 0);
    longTaskCount += tasks.length;

    const session = PROFILE === "cpu" && run === RUNS - 1 ? await page.context().newCDPSession(page) : null;
    const stopProfile = await profilePhase(session, "the growing windows until all 500 are coloured");
    const stopTrace = PROFILE === "trace" && run === RUNS - 1 ? await traceLongTasks(page) : async () => undefined;
    for (let drawn = 100; drawn < 500; drawn += 100) {
      const ms = await within(
        page,
        `the rows up to ${drawn + 100}`,
        page.evaluate(async (expected) => {
          const marker = document.querySelector<HTMLElement>('[data-testid="content-search-more"]')!;
          await window.kavriFrameStart();
          const start = performance.now();
          marker.scrollIntoView({ block: "end" });
          return window.kavriUntilPainted(start, () => document.querySelectorAll("[data-slot=content-search-line]").length === expected);
        }, drawn + 100),
      );
      phases.window.push(ms);
    }
    await within(page, "colouring all 500", untilColoured(500));
    await stopProfile();
    await stopTrace();
    tasks = await takeLongTasks();
    longest.window = Math.max(longest.window, ...tasks, 0);
    longTaskCount += tasks.length;
    expect(await page.getByTestId("content-search-status").textContent()).toBe("500+ results in 40 files");
    await page.close();
  }
  await browser.close();

  console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
  console.log(`first search of a page, typing to 100 rows in colour (ms, highlighter and grammar loading): ${JSON.stringify(stats(first.coloured))}; longest task ${first.longest.toFixed(0)} ms`);
  console.log(`typing to 100 painted rows (ms, 120 ms wait included): ${JSON.stringify(stats(phases.typed))}; longest task ${longest.typed.toFixed(0)} ms`);
  console.log(`typing to 100 rows in colour (ms): ${JSON.stringify(stats(phases.coloured))}; longest task ${longest.coloured.toFixed(0)} ms`);
  console.log(`scroll to the next 100 rows painted (ms, ${phases.window.length} windows), then all 500 coloured: ${JSON.stringify(stats(phases.window))}; longest task ${longest.window.toFixed(0)} ms`);
  console.log(`tasks over ${LONG_TASK_MS} ms after the first search: ${longTaskCount} in ${RUNS} runs; goal none: ${longTaskCount === 0 ? "met" : "not met"}`);
});
