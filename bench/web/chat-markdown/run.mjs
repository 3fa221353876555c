#!/usr/bin/env node
// Chat Markdown streaming benchmark in Debian's chromium: builds the page, serves it on 127.0.0.1, runs it
// and prints the figures. Run from the repository root:  node bench/web/chat-markdown/run.mjs
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

// The renderer main thread's tasks after each phase's first task, until the one that ends it: the longest (processor and wall time) and how many
// held the thread past a frame (16.7 ms of processor time). Then the same time by frame: the tasks from the end of one
// rendering update (the task holding a pre-paint) to the end of the next are what the thread did for that frame, the
// reveal's step and the layout and paint it caused together; over 16.7 ms, that frame could not have been on time.
function printTracedTasks(events) {
  const main = events.find((event) => event.ph === "M" && event.name === "thread_name" && event.args?.name === "CrRendererMain");
  if (!main) return console.log("  (trace: no renderer main thread)");
  const onMain = (event) => event.pid === main.pid && event.tid === main.tid;
  const stamps = new Map(events.filter((event) => event.name === "TimeStamp" && onMain(event)).map((event) => [event.args?.data?.message, event.ts]));
  const tasks = events.filter((event) => event.name === "RunTask" && event.ph === "X" && onMain(event)).sort((a, b) => a.ts - b.ts);
  const prePaints = events.filter((event) => event.name === "PrePaint" && event.ph === "X" && onMain(event)).map((event) => event.ts);
  const cpu = (task) => (task.tdur ?? task.dur) / 1000;
  const mainEvents = events.filter((event) => event.ph === "X" && event.name !== "RunTask" && onMain(event));
  const sum = (list) => list.reduce((total, task) => total + cpu(task), 0);
  for (const label of ["settled", "settledCached"]) {
    const start = stamps.get(`${label}:start`);
    const end = stamps.get(`${label}:end`);
    if (start === undefined || end === undefined) continue;
    // after the phase's first task (the bench times that one itself; it also holds the work before the stamp) and
    // before its last (which takes the message down)
    const inPhase = tasks.filter((task) => task.ts > start && task.ts + task.dur < end);
    const longest = inPhase.reduce((best, task) => (best === undefined || cpu(task) > cpu(best) ? task : best), undefined);
    const over = inPhase.filter((task) => cpu(task) > 16.7).length;
    console.log(
      `  trace, ${label}: ${inPhase.length} main-thread tasks, longest ${longest ? cpu(longest).toFixed(1) : 0} ms of processor time (${longest ? (longest.dur / 1000).toFixed(1) : 0} ms wall), ${over} over 16.7 ms of processor time, processor time of all ${sum(inPhase).toFixed(0)} ms`,
    );
    const frames = [];
    let from = start;
    for (const task of inPhase) {
      if (!prePaints.some((at) => at >= task.ts && at <= task.ts + task.dur)) continue;
      const members = inPhase.filter((other) => other.ts >= from && other.ts <= task.ts);
      frames.push({ time: sum(members), from: members[0]?.ts ?? task.ts, to: task.ts + task.dur });
      from = task.ts + task.dur;
    }
    const slowest = frames.length > 0 ? Math.max(...frames.map((frame) => frame.time)) : 0;
    console.log(
      `  trace, ${label}, by frame: ${frames.length} frames, the longest ${slowest.toFixed(1)} ms of main-thread processor time, ${frames.filter((frame) => frame.time > 16.7).length} over 16.7 ms`,
    );
    // what the three longest frames spent their time on, to tell script from garbage collection and drawing
    const kindsOf = (frame) => frameKinds(mainEvents.filter((event) => event.ts >= frame.from && event.ts + event.dur <= frame.to));
    for (const frame of [...frames].sort((a, b) => b.time - a.time).slice(0, 3)) {
      const parts = Object.entries(kindsOf(frame)).sort((a, b) => b[1] - a[1]).map(([kind, time]) => `${kind} ${time.toFixed(1)}`);
      console.log(`    frame ${frames.indexOf(frame)}: ${frame.time.toFixed(1)} ms (${parts.join(", ")})`);
    }
    // The typical frame and the 90th percentile, by kind of work: on shared cores the longest frames swing from run
    // to run with the load, these move much less (the figures to compare two builds by).
    const allKinds = frames.map(kindsOf);
    const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.floor(p * (values.length - 1))] ?? 0;
    const spread = (values) => `${percentile(values, 0.5).toFixed(1)}/${percentile(values, 0.9).toFixed(1)}`;
    const kindNames = ["script", "gc", "style", "layout", "paint"];
    console.log(
      `    by frame, median/90th percentile: all ${spread(frames.map((frame) => frame.time))} ms; ${kindNames.map((kind) => `${kind} ${spread(allKinds.map((kinds) => kinds[kind] ?? 0))}`).join(", ")}`,
    );
    printGarbage(events.filter((event) => onMain(event) && event.ts >= start && event.ts <= end));
  }
}

// The phase's garbage collections on the main thread (scavenges, full collections and the incremental marking steps
// they take in tasks of their own) and the bytes the page allocated: the heap's used size rises only by allocation
// between two readings (the counters sampled at each frame, and each collection's sizes before and after it) and
// falls only in a collection, so the rises summed are what was allocated.
function printGarbage(events) {
  const time = (list) => list.reduce((total, event) => total + (event.tdur ?? event.dur) / 1000, 0);
  const minor = events.filter((event) => event.ph === "X" && event.name === "MinorGC");
  const major = events.filter((event) => event.ph === "X" && event.name === "MajorGC");
  const marking = events.filter((event) => event.ph === "X" && (event.name === "V8.GC_MC_INCREMENTAL" || event.name === "V8.GC_MC_INCREMENTAL_START"));
  const readings = [];
  for (const event of events) {
    if (event.name === "UpdateCounters" && event.args?.data?.jsHeapSizeUsed !== undefined) readings.push([event.ts, event.args.data.jsHeapSizeUsed]);
    else if (event.ph === "X" && (event.name === "MinorGC" || event.name === "MajorGC") && event.args?.usedHeapSizeBefore !== undefined) {
      readings.push([event.ts, event.args.usedHeapSizeBefore], [event.ts + event.dur, event.args.usedHeapSizeAfter]);
    }
  }
  readings.sort((a, b) => a[0] - b[0]);
  let allocated = 0;
  for (let index = 1; index < readings.length; index += 1) allocated += Math.max(0, readings[index][1] - readings[index - 1][1]);
  const longest = Math.max(0, ...[...minor, ...major].map((event) => (event.tdur ?? event.dur) / 1000));
  console.log(
    `    garbage: ${minor.length} scavenges ${time(minor).toFixed(1)} ms, ${major.length} full collections ${time(major).toFixed(1)} ms, incremental marking ${time(marking).toFixed(1)} ms; the longest ${longest.toFixed(1)} ms; ${(allocated / 1048576).toFixed(1)} MB allocated`,
  );
}

// A sampled render's allocations: the total, and the functions that allocated most themselves.
function printAllocations(render, profile) {
  const byFunction = new Map();
  let total = 0;
  const walk = (node) => {
    if (node.selfSize > 0) {
      const frame = node.callFrame;
      const name = `${frame.functionName || "(anonymous)"} ${frame.url.split("/").pop()}:${frame.lineNumber + 1}`;
      byFunction.set(name, (byFunction.get(name) ?? 0) + node.selfSize);
      total += node.selfSize;
    }
    for (const child of node.children) walk(child);
  };
  walk(profile.head);
  console.log(`  allocations sampled, ${render}: ${(total / 1048576).toFixed(1)} MB`);
  for (const [name, bytes] of [...byFunction].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
    console.log(`    ${(bytes / 1024).toFixed(0).padStart(6)} KB ${name}`);
  }
}

// Processor time of a frame's events by kind, each event counted without the events of a kind nested in it; the
// rest of a frame's time (task overhead, timers, observers) is left out.
const EVENT_KINDS = {
  FunctionCall: "script", EvaluateScript: "script", TimerFire: "script", FireAnimationFrame: "script", HandlePostMessage: "script",
  MinorGC: "gc", MajorGC: "gc", "V8.GC_MC_INCREMENTAL": "gc", "V8.GC_MC_INCREMENTAL_START": "gc",
  UpdateLayoutTree: "style", Layout: "layout", ParseHTML: "html parse",
  PrePaint: "paint", Paint: "paint", Layerize: "paint", Commit: "paint",
};
function frameKinds(events) {
  const known = events.filter((event) => EVENT_KINDS[event.name]).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const kinds = {};
  const open = [];
  for (const event of known) {
    while (open.length > 0 && open.at(-1).ts + open.at(-1).dur <= event.ts) open.pop();
    const time = (event.tdur ?? event.dur) / 1000;
    const kind = EVENT_KINDS[event.name];
    kinds[kind] = (kinds[kind] ?? 0) + time;
    const parent = open.at(-1);
    if (parent) kinds[EVENT_KINDS[parent.name]] -= time;
    open.push(event);
  }
  return kinds;
}

const configFile = fileURLToPath(new URL("./vite.config.ts", import.meta.url));
await build({ configFile, logLevel: "error" });
const server = await preview({ configFile, logLevel: "warn", preview: { host: "127.0.0.1", port: 0 } });
const address = server.httpServer.address();
const browser = await chromium.launch({
  executablePath: process.env.KAVRI_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage({ viewport: { width: 900, height: 800 } });
  // BENCH_LINES sets the reply's length (5,000 lines; about 740 lines make 200 blocks).
  // CHAT_MARKDOWN_BENCH_TRACE=1: a chromium trace of the run, read for the main thread's tasks in each settled
  // render. Their processor time is what a frame holds of this page's work, and moves little with the machine's load
  // (wall-clock frame intervals on shared cores do).
  // CHAT_MARKDOWN_BENCH_HEAP=prefix: each settled render's allocations are sampled (every 4 KB, those collected
  // since included), kept in prefix-<render>.heapprofile (DevTools' memory panel opens it) and summed up by function.
  const sampling = process.env.CHAT_MARKDOWN_BENCH_HEAP;
  if (sampling) {
    const session = await page.context().newCDPSession(page);
    await session.send("HeapProfiler.enable");
    await page.exposeFunction("benchPhase", async (label) => {
      const [render, edge] = label.split(":");
      if (edge === "start") {
        await session.send("HeapProfiler.collectGarbage");
        await session.send("HeapProfiler.startSampling", { samplingInterval: 4096, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
        return;
      }
      const { profile } = await session.send("HeapProfiler.stopSampling");
      writeFileSync(`${sampling}-${render}.heapprofile`, JSON.stringify(profile));
      printAllocations(render, profile);
    });
  }
  const tracing = Boolean(process.env.CHAT_MARKDOWN_BENCH_TRACE);
  if (tracing) await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
  await page.goto(`http://127.0.0.1:${address.port}/?lines=${Number(process.env.BENCH_LINES ?? 5_000)}`);
  await page.waitForFunction(() => "benchResult" in window, undefined, { timeout: 600_000, polling: 500 });
  const result = await page.evaluate(() => window.benchResult);
  if (result.error) throw new Error(result.error);
  const ms = (value) => `${value.toFixed(3)} ms`;
  console.log(`chat Markdown streaming: ${result.replyLines} lines, ${result.replyCharacters} characters, ${result.blocks} blocks`);
  console.log(`  ${result.deltas} deltas of ${result.deltaCharacters} characters`);
  console.log(`  per delta: mean ${ms(result.perDeltaMs.mean)}, p50 ${ms(result.perDeltaMs.p50)}, p95 ${ms(result.perDeltaMs.p95)}, max ${ms(result.perDeltaMs.max)}`);
  console.log(`  per delta, first quarter mean ${ms(result.perDeltaMs.firstQuarterMean)}, last quarter mean ${ms(result.perDeltaMs.lastQuarterMean)}`);
  console.log(`  characters parsed per delta: mean ${result.parsedCharactersPerDelta.mean.toFixed(1)}, max ${result.parsedCharactersPerDelta.max}`);
  console.log(`  first render of the whole reply, live: ${ms(result.firstRenderLiveMs)}`);
  const settled = (label, figures) =>
    console.log(
      `  ${label}: first task ${ms(figures.firstTaskMs)} (${figures.firstBlocks} blocks), every block after ${ms(figures.allBlocksMs)} over ${figures.frames} frames, longest frame ${ms(figures.longestFrameMs)}; ${figures.parses} parses`,
    );
  settled("first render of the settled reply (history, static)", result.settled);
  settled("the same with its code blocks in the highlight cache", result.settledCached);
  if (tracing) {
    const buffer = await browser.stopTracing();
    // a path in CHAT_MARKDOWN_BENCH_TRACE keeps the raw trace there (open it in the browser's performance panel)
    if (process.env.CHAT_MARKDOWN_BENCH_TRACE !== "1") writeFileSync(process.env.CHAT_MARKDOWN_BENCH_TRACE, buffer);
    printTracedTasks(JSON.parse(buffer.toString("utf8")).traceEvents);
  }
  console.log(
    `  parsing every block alone, nothing rendered: ${ms(result.parseOnlyMs)}; in runs of eight blocks a parse: ${ms(result.parseInRunsMs)}; cutting the reply into blocks: ${ms(result.splitOnlyMs)}`,
  );
} finally {
  await browser.close();
  await server.close();
}
