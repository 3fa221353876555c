// The diff panel's renderer on a 5,000-line diff, in the browser tests' chromium: time from the patch text until the
// first rows are painted (twenty files of five hunks, and one new file of 5,000 lines; stacked and split, wrapped and
// not), until the rows in view are highlighted, the longest frame meanwhile (highlighting runs in workers and must not
// hold the main thread past a frame), and frame times while scrolling the whole stacked diff by wheel, its long lines
// scrolled sideways and wrapped (the panel's default). Prints figures against the goals
// with the machine's load average; asserts only that each step happened.
//
// Run from the repository root:
//   npx vitest run --config bench/web/diffPanel.vitest.config.ts
// DIFF_BENCH_PROFILE=cpu samples the main thread during the wheel scroll and prints the functions and files with the
// most self time; DIFF_BENCH_PROFILE=trace records a chromium trace of it and prints the main thread's processor time
// by kind of work and the count of tasks whose processor time alone is over a frame (figures the load moves little).
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import { chromium, type CDPSession } from "playwright-core";
import { expect, inject, test } from "vitest";
import { profilePhase } from "./cpuProfile.ts";
import { sampleLine } from "./stats.ts";
import { rendererMainSlices, selfTimeByKind, type TraceEvent } from "./chromeTrace.ts";

const FIRST_PAINT_GOAL_MS = 300;
const FRAME_GOAL_MS = 16.7;
// Headless chromium's frame clock jitters around the refresh even on a page at rest (16.8 ms after a 16.6 ms
// frame), so an interval only a little over 16.7 ms is no dropped frame; one this long means a refresh was missed.
const MISSED_MS = 1.5 * FRAME_GOAL_MS;
const RUNS = 6;
// DIFF_BENCH_CPU_SLOWDOWN=N runs the page's main thread at 1/N of its speed during the wheel scrolls (DevTools' CPU
// throttling): what a loaded machine does to the page, on demand, where the load average alone comes and goes.
const CPU_SLOWDOWN = Number(process.env.DIFF_BENCH_CPU_SLOWDOWN ?? 1);

const stats = (values: number[]) => sampleLine(values);
const over = (frames: number[]) => frames.filter((ms) => ms > FRAME_GOAL_MS).length;
const missed = (frames: number[]) => frames.filter((ms) => ms > MISSED_MS).length;
/** The raw count over the goal and the count of missed refreshes, the one the goal is read against. */
const frameCounts = (frames: number[]) =>
  `over ${FRAME_GOAL_MS} ms (raw, frame-clock jitter included): ${over(frames)}; over ${MISSED_MS.toFixed(0)} ms (a refresh missed): ${missed(frames)} of ${frames.length}`;


// Kinds of work chromium's trace names; a kind nested in another is taken out of its parent's time (a paint pass
// holds one "Paint" slice per painted layer inside another, so summing every slice of a name counts nested work more
// than once).
const TRACED_WORK = new Set([
  "RunTask", "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "RunMicrotasks", "MinorGC", "MajorGC",
  "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "HitTest", "ParseHTML", "HTMLDocumentParser::append",
]);
const SCRIPT = new Set(["FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "RunMicrotasks"]);
const KIND_LABEL: Record<string, string> = { RunTask: "task overhead", UpdateLayoutTree: "style", Layout: "layout", PrePaint: "pre-paint", Paint: "paint", "HTMLDocumentParser::append": "HTML parsing", ParseHTML: "HTML parsing" };

/** Traces the renderer until the returned stop, which answers its events. */
const traceEvents = async (session: CDPSession, keepAs?: string): Promise<() => Promise<TraceEvent[]>> => {
  const events: TraceEvent[] = [];
  const collect = (data: { value: unknown }) => events.push(...(data.value as TraceEvent[]));
  session.on("Tracing.dataCollected", collect);
  const categories = ["devtools.timeline", "blink", "blink.user_timing", "disabled-by-default-devtools.timeline", ...(process.env.DIFF_BENCH_TRACE_CATEGORIES ?? "").split(",").filter(Boolean)];
  await session.send("Tracing.start", { traceConfig: { includedCategories: categories }, transferMode: "ReportEvents" });
  return async () => {
    const complete = new Promise((resolve) => session.once("Tracing.tracingComplete", resolve));
    await session.send("Tracing.end");
    await complete;
    session.off("Tracing.dataCollected", collect);
    const file = process.env.DIFF_BENCH_TRACE_FILE;
    if (file && keepAs) writeFileSync(`${file}-${keepAs}.json`, JSON.stringify({ traceEvents: events }));
    return events;
  };
};

/** What a task did: its self time by kind of work and the script it ran (event, timer, frame callback, function). */
const describeTask = (task: TraceEvent, slices: readonly TraceEvent[]): string => {
  const inside = slices.filter((event) => event.ts >= task.ts && event.ts + event.dur! <= task.ts + task.dur!);
  const self = selfTimeByKind(inside, TRACED_WORK, "tdur", (event) => (SCRIPT.has(event.name) ? "script" : (KIND_LABEL[event.name] ?? event.name)));
  const kinds = [...self].filter(([kind, ms]) => kind !== "task overhead" && ms >= 1).sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(0)}`).join(", ");
  const script = inside.find((event) => SCRIPT.has(event.name));
  const data = script?.args?.data;
  const what = script ? `${script.name}${data?.type ? ` ${data.type}` : ""}${data?.functionName ? ` ${data.functionName}` : ""}${data?.url ? ` ${data.url.split("/").pop()}` : ""}` : "no script";
  return `${((task.tdur ?? 0) / 1000).toFixed(1)} ms (${what}: ${kinds})`;
};

/**
 * The main thread's tasks while highlighting lands: from each run's first painted rows until its rows in view are
 * highlighted (the page's marks), the count over a frame of processor time, the longest, and what the longest did.
 */
const highlightPhaseTasks = (events: readonly TraceEvent[]): string => {
  const slices = rendererMainSlices(events);
  const marks = events.filter((event) => event.name === "diff-bench-first-rows" || event.name === "diff-bench-highlighted").sort((a, b) => a.ts - b.ts);
  const tasks: TraceEvent[] = [];
  for (let index = 0; index < marks.length - 1; index += 1) {
    if (marks[index]!.name !== "diff-bench-first-rows" || marks[index + 1]!.name !== "diff-bench-highlighted") continue;
    const [from, to] = [marks[index]!.ts, marks[index + 1]!.ts];
    tasks.push(...slices.filter((event) => event.name === "RunTask" && event.ts >= from && event.ts < to));
  }
  const long = tasks.filter((task) => (task.tdur ?? 0) / 1000 > FRAME_GOAL_MS).sort((a, b) => (b.tdur ?? 0) - (a.tdur ?? 0));
  const longest = long.slice(0, 3).map((task) => describeTask(task, slices)).join("; ");
  return `tasks from first rows until highlighted: ${tasks.length}, over ${FRAME_GOAL_MS} ms of processor time ${long.length}${longest ? `, longest ${longest}` : ""}${gcScopes(long, slices)}`;
};

/**
 * The collector's phases inside `tasks`, the longest first (processor time summed, and the longest once): present only
 * when the trace holds the collector's own scopes (DIFF_BENCH_TRACE_CATEGORIES=disabled-by-default-v8.gc).
 */
const gcScopes = (tasks: readonly TraceEvent[], slices: readonly TraceEvent[]): string => {
  const scopes = new Map<string, { ms: number; longest: number }>();
  for (const task of tasks) {
    for (const event of slices) {
      if (event.ts < task.ts || event.ts + event.dur! > task.ts + task.dur! || !/^V8\.GC_MC_(CLEAR|FINISH|MARK|EVACUATE|SWEEP|EPILOGUE|PROLOGUE)/.test(event.name)) continue;
      const ms = (event.tdur ?? event.dur!) / 1000;
      const scope = scopes.get(event.name) ?? { ms: 0, longest: 0 };
      scope.ms += ms;
      scope.longest = Math.max(scope.longest, ms);
      scopes.set(event.name, scope);
    }
  }
  if (scopes.size === 0) return "";
  const top = [...scopes].sort((a, b) => b[1].ms - a[1].ms).slice(0, 6);
  return `; the collector's phases in them (ms, summed / longest): ${top.map(([name, { ms, longest }]) => `${name.replace("V8.GC_MC_", "")} ${ms.toFixed(1)} / ${longest.toFixed(1)}`).join(", ")}`;
};

/** The style and layout passes forced by script, by the function that forced them: passes, time, the mean elements. */
const forcedPasses = (slices: readonly TraceEvent[]): string => {
  const byCaller = new Map<string, { passes: number; style: number; layout: number; styled: number; laidOut: number }>();
  const open: TraceEvent[] = [];
  for (const event of slices) {
    while (open.length > 0 && open.at(-1)!.ts + open.at(-1)!.dur! <= event.ts) open.pop();
    if (event.name === "UpdateLayoutTree" || event.name === "Layout") {
      const script = open.filter((outer) => outer.name === "FunctionCall").at(-1);
      if (script) {
        const caller = script.args?.data?.functionName || "(anonymous)";
        const entry = byCaller.get(caller) ?? { passes: 0, style: 0, layout: 0, styled: 0, laidOut: 0 };
        const ms = (event.tdur ?? event.dur!) / 1000;
        if (event.name === "Layout") {
          entry.passes += 1;
          entry.layout += ms;
          entry.laidOut += event.args?.beginData?.dirtyObjects ?? 0;
        } else {
          entry.style += ms;
          entry.styled += event.args?.elementCount ?? 0;
        }
        byCaller.set(caller, entry);
      }
    }
    open.push(event);
  }
  const callers = [...byCaller].sort((a, b) => b[1].style + b[1].layout - a[1].style - a[1].layout).slice(0, 3);
  const per = (total: number, passes: number) => (total / Math.max(passes, 1)).toFixed(0);
  return callers.map(([caller, { passes, style, layout, styled, laidOut }]) => `${caller}: ${passes} layout passes, style ${style.toFixed(0)} ms (${per(styled, passes)} elements a pass), layout ${layout.toFixed(0)} ms (${per(laidOut, passes)} boxes a pass)`).join("; ");
};

/** Traces the renderer until the returned stop, which answers the main thread's processor time by kind of work. */
const traceMainThread = async (session: CDPSession, keepAs: string): Promise<() => Promise<string>> => {
  const stopEvents = await traceEvents(session, keepAs);
  return async () => {
    const events = await stopEvents();
    const slices = rendererMainSlices(events);
    // a style or layout pass inside script was forced by a read of sizes or positions
    const self = selfTimeByKind(slices, TRACED_WORK, "tdur", (event, open) => {
      if ((event.name === "UpdateLayoutTree" || event.name === "Layout") && open.some((kind) => kind === "script")) return `forced ${KIND_LABEL[event.name]}`;
      return SCRIPT.has(event.name) ? "script" : (KIND_LABEL[event.name] ?? event.name);
    });
    const total = [...self.values()].reduce((sum, ms) => sum + ms, 0);
    const kinds = [...self].sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(0)} (${((100 * ms) / total).toFixed(0)} %)`).join(", ");
    // the frames the main thread drew: one layout pass outside script each
    const script = slices.filter((event) => SCRIPT.has(event.name));
    const framePasses = slices.filter((event) => event.name === "Layout" && !script.some((open) => open.ts <= event.ts && event.ts + event.dur! <= open.ts + open.dur!));
    const drawn = framePasses.length;
    // few boxes but a long pass: the time goes into the boxes' contents (text shaped, tokens placed), not their count
    const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / Math.max(values.length, 1);
    const passObjects = (key: "dirtyObjects" | "totalObjects") => mean(framePasses.map((event) => event.args?.beginData?.[key] ?? 0)).toFixed(0);
    const passMs = mean(framePasses.map((event) => (event.tdur ?? event.dur!) / 1000)).toFixed(1);
    const tasks = slices.filter((event) => event.name === "RunTask").map((event) => (event.tdur ?? 0) / 1000);
    return (
      `main thread processor time, self time by kind (ms): ${total.toFixed(0)} in all, ${(total / Math.max(drawn, 1)).toFixed(1)} per drawn frame (${drawn} drawn); ${kinds}; ` +
      `a drawn frame's layout pass: ${passMs} ms of processor time, ${passObjects("dirtyObjects")} boxes to lay out of ${passObjects("totalObjects")}; ` +
      `tasks over ${FRAME_GOAL_MS} ms of processor time: ${tasks.filter((ms) => ms > FRAME_GOAL_MS).length} of ${tasks.length}, longest ${Math.max(0, ...tasks).toFixed(1)} ms; ` +
      `forced by ${forcedPasses(slices) || "nothing"}`
    );
  };
};

test("5,000-line diff: first paint, highlighting and scrolling", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const lines = [`diff panel renderer, 5,000-line diff in a 540 × 860 view; ${RUNS} runs per case; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}${CPU_SLOWDOWN > 1 ? `; main thread slowed ${CPU_SLOWDOWN}× while scrolling` : ""}`];
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(`${inject("playgroundUrl")}?page=bench-diff${process.env.DIFF_BENCH_RENDERER ? `&renderer=${process.env.DIFF_BENCH_RENDERER}` : ""}`, { timeout: 120_000 });
    await page.waitForSelector("body[data-ready]", { timeout: 120_000 });
    // The page at rest: what the loaded machine and the frame clock's jitter do to frames without any work of ours.
    await page.evaluate(() => window.diffBench!.recordFrames(true));
    await page.waitForTimeout(2_000);
    const idleFrames = await page.evaluate(() => window.diffBench!.recordFrames(false));
    lines.push(`  page at rest for 2 s (baseline): ${stats(idleFrames)} ms; ${frameCounts(idleFrames)}`);
    // the first mount loads the worker pool and its grammars; it is reported apart
    const cold = await page.evaluate(() => window.diffBench!.mount("files", 0, false));
    lines.push(`  cold (workers and grammars loading): first rows ${cold.firstRows.toFixed(1)} ms, highlighted ${cold.highlighted === null ? "not within 5 s" : `${cold.highlighted.toFixed(1)} ms`}, longest frame ${Math.max(...cold.frames).toFixed(1)} ms`);

    let seed = 1;
    const traceSession = process.env.DIFF_BENCH_PROFILE === "trace" ? await page.context().newCDPSession(page) : null;
    const allMountCases: ReadonlyArray<readonly ["files" | "single", boolean, boolean]> = [["files", false, false], ["files", false, true], ["files", true, false], ["files", true, true], ["single", false, false], ["single", false, true]];
    // DIFF_BENCH_MOUNTS picks mount cases by shape ("files", "single"; "none" for none), DIFF_BENCH_SCROLL the scrolls
    const mountShapes = process.env.DIFF_BENCH_MOUNTS?.split(",");
    const mountCases = allMountCases.filter(([shape]) => !mountShapes || mountShapes.includes(shape));
    for (const [shape, split, wrap] of mountCases) {
      const stopTrace = traceSession ? await traceEvents(traceSession, `mount-${shape}-${split ? "split" : "stacked"}-${wrap ? "wrapped" : "unwrapped"}`) : null;
      const parses: number[] = [];
      const firstRows: number[] = [];
      const highlighted: number[] = [];
      const frames: number[] = [];
      let unhighlighted = 0;
      for (let run = 0; run < RUNS; run += 1) {
        const result = await page.evaluate(([s, n, sp, w]) => window.diffBench!.mount(s, n, sp, w), [shape, seed++, split, wrap] as const);
        expect(result.rows).toBeGreaterThan(10);
        parses.push(result.parse);
        firstRows.push(result.firstRows);
        if (result.highlighted === null) unhighlighted += 1;
        else highlighted.push(result.highlighted);
        frames.push(...result.frames);
      }
      const label = `${shape === "files" ? "20 files × 5 hunks" : "one new file"}, ${split ? "split" : "stacked"}, ${wrap ? "wrapped" : "unwrapped"}`;
      lines.push(
        `  ${label}: first rows painted ${stats(firstRows)} ms (goal <= ${FIRST_PAINT_GOAL_MS} ms); of which parsing ${stats(parses)}`,
        `    rows in view highlighted: ${highlighted.length ? stats(highlighted) : "-"} ms${unhighlighted ? `; ${unhighlighted} runs not within 5 s` : ""}`,
        `    frames until highlighted: ${frames.length}, ${stats(frames)} ms; ${frameCounts(frames)}`,
      );
      if (stopTrace) lines.push(`    ${highlightPhaseTasks(await stopTrace())}`);
    }
    await traceSession?.detach();

    // wheel down through the whole diff once it is highlighted, stacked and split, unwrapped and wrapped
    // stacked-unwrapped, stacked-wrapped, split-unwrapped, split-wrapped (or "none")
    const scrollModes = process.env.DIFF_BENCH_SCROLL?.split(",");
    for (const [split, wrap] of [[false, false], [false, true], [true, false], [true, true]] as const) {
      const label = `${split ? "split" : "stacked"}, ${wrap ? "wrapped" : "unwrapped"}`;
      const mode = `${split ? "split" : "stacked"}-${wrap ? "wrapped" : "unwrapped"}`;
      if (scrollModes && !scrollModes.includes(mode)) continue;
      await page.evaluate(([sp, w]) => window.diffBench!.mount("files", 1000, sp, w), [split, wrap] as const);
      // the view the scroll starts from, to compare the renderers by eye
      await page.locator("#diff-bench").screenshot({ path: fileURLToPath(new URL(`../../build/screenshots/diff-bench/${split ? "split" : "stacked"}-${wrap ? "wrapped" : "unwrapped"}-${process.env.DIFF_BENCH_RENDERER || "default"}.png`, import.meta.url)) });
      const scroller = page.locator("[data-diff-code-view]");
      const box = (await scroller.boundingBox())!;
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      const profile = process.env.DIFF_BENCH_PROFILE;
      const throttle = CPU_SLOWDOWN > 1 ? await page.context().newCDPSession(page) : null;
      await throttle?.send("Emulation.setCPUThrottlingRate", { rate: CPU_SLOWDOWN });
      const session = profile === "cpu" || profile === "trace" ? await page.context().newCDPSession(page) : null;
      const stopProfile = await profilePhase(profile === "cpu" ? session : null, `the ${label} wheel scroll`);
      const stopTrace = profile === "trace" && session ? await traceMainThread(session, `scroll-${mode}`) : null;
      await page.evaluate(() => window.diffBench!.recordFrames(true));
      const scrollBefore = await scroller.evaluate((element) => element.scrollTop);
      for (let step = 0; step < 300; step += 1) {
        await page.mouse.wheel(0, 360);
        await page.waitForTimeout(8);
      }
      const scrollFrames = await page.evaluate(() => window.diffBench!.recordFrames(false));
      await stopProfile();
      const traced = stopTrace ? await stopTrace() : null;
      await session?.detach();
      await throttle?.send("Emulation.setCPUThrottlingRate", { rate: 1 });
      await throttle?.detach();
      const scrolled = (await scroller.evaluate((element) => element.scrollTop)) - scrollBefore;
      expect(scrolled).toBeGreaterThan(50_000);
      lines.push(
        `  wheel scroll, ${label}, over ${Math.round(scrolled)} px, ${scrollFrames.length} frames: ${stats(scrollFrames)} ms (goal: every frame <= ${FRAME_GOAL_MS} ms, 60 fps, no refresh missed); ${frameCounts(scrollFrames)}`,
      );
      if (traced) lines.push(`    ${traced}`);
    }
  } finally {
    console.log(lines.join("\n"));
    await browser.close();
  }
});
