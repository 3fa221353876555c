// A thread of 2,000 messages (1,000 turns: a user prompt, an answer of prose, a list and a code block) beside a small
// thread of two turns, in the product build against a real `kavri serve` whose event log holds them
// (bench/desktop/seed_store.py), in the benchmark's own chromium driven over a bare DevTools connection:
// - open: from a click on the long thread's sidebar row until its last message is in the document and the frame
//   after it has begun (goal 200 ms); the page reloaded before each open, so each is the thread's first in the page
//   (its snapshot in the device cache from the second on, as for a user who opened it before);
// - switch: to the small thread and back, each from the click until the thread's last message is shown and the
//   frame after it has begun (goal 100 ms);
// - wheel scrolling up through the long thread, a wheel step a frame: the frame intervals while it scrolls (goal:
//   p95 16.7 ms), beside the page's at rest.
// Prints figures against the goals; asserts only that each step happened.
//
// Run from the repository root (KAVRI_BIN as for the browser tests), on cores of its own:
//   taskset -c 0-3 npx vitest run --config bench/web/longThread.vitest.config.ts
// LONG_THREAD_TURNS sets the long thread's turns (1,000); LONG_THREAD_RUNS the opens (5) and switches (10 each way).
// LONG_THREAD_TRACE=1 (or a file to keep the trace in) traces LONG_THREAD_TRACED_SWITCHES more switches (4) and prints
// each one's main-thread processor time by kind and its longest tasks. LONG_THREAD_REDUCED_MOTION=1 asks for reduced
// motion, which leaves the route's view transition out, to time the switch's own work.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import type { PreviewServer } from "vite";
import { afterAll, expect, test } from "vitest";
import { installDesktopBridgeStandIn, previewProductBuild } from "../../apps/web/browser-tests/builtInterface.ts";
import { startServerOnSeededStore, type SeededStore } from "./seededServer.ts";
import { callInPage, FRAME_INTERVALS, runningCores, wheelWhileRecording } from "./barePageScripts.ts";
import { displayCompositorDraws, markedSpans, rendererMainSlices, selfTimeByKind, type TraceEvent } from "./chromeTrace.ts";
import { sampleFigures, sampleLine } from "./stats.ts";
import { type BarePage, launchBenchChromium } from "./terminalStreamBrowser.ts";

const TURNS = Number(process.env["LONG_THREAD_TURNS"] ?? 1_000);
const RUNS = Number(process.env["LONG_THREAD_RUNS"] ?? 5);
const OPEN_GOAL_MS = 200;
const SWITCH_GOAL_MS = 100;
const FRAME_GOAL_MS = 16.7;
const VIEWPORT = { width: 1280, height: 800 };
const SCROLL_MS = 3_000;
const TRACE = process.env["LONG_THREAD_TRACE"] ?? "";
const REDUCED_MOTION = process.env["LONG_THREAD_REDUCED_MOTION"] === "1";
const TRACED_SWITCHES = Number(process.env["LONG_THREAD_TRACED_SWITCHES"] ?? 4);

// Kinds of work in chromium's trace; a kind nested in another is taken out of its parent's time.
const TRACED_WORK = new Set([
  "RunTask", "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks", "v8.callFunction", "MinorGC", "MajorGC",
  "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "HitTest",
]);
const SCRIPT = new Set(["FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks", "v8.callFunction"]);
const KIND_LABEL: Record<string, string> = {
  RunTask: "other", UpdateLayoutTree: "style", Layout: "layout", PrePaint: "paint", Paint: "paint", Layerize: "paint", Commit: "paint", MinorGC: "gc", MajorGC: "gc",
};

/**
 * Each traced switch's main-thread processor time by kind (a style or layout pass inside script was forced by a read
 * of sizes), and its longest tasks with the function each began in: figures a loaded machine moves less than wall time.
 */
const switchWork = (events: readonly TraceEvent[]): string[] => {
  const slices = rendererMainSlices(events);
  return markedSpans(events, "thread-switch").map(({ start, end }, index) => {
    const inside = slices.filter((event) => event.ts >= start && event.ts + event.dur! <= end);
    const kinds = selfTimeByKind(inside, TRACED_WORK, "tdur", (event, around) => {
      if ((event.name === "UpdateLayoutTree" || event.name === "Layout") && around.some((kind) => kind === "script")) return `forced ${KIND_LABEL[event.name]}`;
      return SCRIPT.has(event.name) ? "script" : (KIND_LABEL[event.name] ?? event.name);
    });
    const total = [...kinds.values()].reduce((sum, ms) => sum + ms, 0);
    // the outermost tasks, in order, with what each did most
    const tasks = slices
      .filter((event) => (event.name === "RunTask" || event.name === "ThreadControllerImpl::RunTask") && event.ts + event.dur! > start && event.ts < end)
      .filter((task, at, all) => !all.slice(0, at).some((outer) => task.ts < outer.ts + outer.dur!))
      .filter((task) => (task.tdur ?? task.dur!) >= 1000)
      .map((task) => {
        const within = slices.filter((event) => event.ts >= task.ts && event.ts + event.dur! <= task.ts + task.dur!);
        const kind = [...selfTimeByKind(within, TRACED_WORK, "tdur", (event) => (SCRIPT.has(event.name) ? "script" : (KIND_LABEL[event.name] ?? event.name)))].sort((a, b) => b[1] - a[1])[0]?.[0] ?? "";
        return `+${((task.ts - start) / 1000).toFixed(0)} ${((task.tdur ?? task.dur!) / 1000).toFixed(1)} ${kind}`;
      });
    const draws = displayCompositorDraws(events)
      .filter((event) => event.ts >= start && event.ts <= end)
      .map((event) => `+${((event.ts - start) / 1000).toFixed(0)} ${((event.tdur ?? event.dur!) / 1000).toFixed(1)}`);
    const byKind = [...kinds].filter(([, ms]) => ms >= 0.5).sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`).join(", ");
    const entering = events.find((event) => event.name === "route-entering" && event.ts >= start && event.ts <= end);
    const rowsIn = events.find((event) => event.name === "thread-shown" && event.ts >= start && event.ts <= end);
    const at = (event: TraceEvent | undefined) => (event ? `+${((event.ts - start) / 1000).toFixed(0)}` : "none");
    const longest = Math.max(0, ...inside.filter((event) => event.name === "RunTask" || event.name === "ThreadControllerImpl::RunTask").map((task) => (task.tdur ?? task.dur!) / 1000));
    return `  switch ${index + 1} (longest main-thread task ${longest.toFixed(1)} ms, goal ${FRAME_GOAL_MS}: ${longest <= FRAME_GOAL_MS ? "met" : "not met"}; ${((end - start) / 1000).toFixed(1)} ms; last message in the document ${at(rowsIn)}, transition's update done ${at(entering)}): main thread ${total.toFixed(1)} ms of processor time: ${byKind}; tasks (start, ms of processor time, most of it) ${tasks.join(", ")}; display compositor draws ${draws.join(", ") || "none traced"}`;
  });
};

/**
 * The frames of the marked scroll: the main thread's outermost tasks up to and including the one that runs a
 * rendering update (its pre-paint), each frame's processor time, its kinds summed over all frames, and the display
 * compositor's draws meanwhile.
 */
const scrollWork = (events: readonly TraceEvent[]): string => {
  const span = markedSpans(events, "wheel-scroll")[0];
  if (!span) return "  no scroll marked in the trace";
  const slices = rendererMainSlices(events).filter((event) => event.ts >= span.start && event.ts + event.dur! <= span.end);
  const tasks = slices
    .filter((event) => event.name === "RunTask" || event.name === "ThreadControllerImpl::RunTask")
    .filter((task, at, all) => at === 0 || task.ts >= all[at - 1]!.ts + all[at - 1]!.dur! || !all.slice(Math.max(0, at - 8), at).some((outer) => task.ts < outer.ts + outer.dur!));
  const frames: number[] = [];
  let open = 0;
  for (const task of tasks) {
    open += (task.tdur ?? task.dur!) / 1000;
    if (slices.some((event) => event.name === "PrePaint" && event.ts >= task.ts && event.ts < task.ts + task.dur!)) {
      frames.push(open);
      open = 0;
    }
  }
  const kinds = selfTimeByKind(slices, TRACED_WORK, "tdur", (event, around) => {
    if ((event.name === "UpdateLayoutTree" || event.name === "Layout") && around.some((kind) => kind === "script")) return `forced ${KIND_LABEL[event.name]}`;
    return SCRIPT.has(event.name) ? "script" : (KIND_LABEL[event.name] ?? event.name);
  });
  const perFrame = [...kinds].filter(([, ms]) => ms / Math.max(1, frames.length) >= 0.1).sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${(ms / Math.max(1, frames.length)).toFixed(1)}`).join(", ");
  const draws = displayCompositorDraws(events).filter((event) => event.ts >= span.start && event.ts <= span.end).map((event) => (event.tdur ?? event.dur!) / 1000);
  // the browser's other threads, by name: the page's compositor, its raster workers (tiles drawn in software), the display compositor
  const threads = new Map<string, string>();
  for (const event of events) {
    if (event.ph !== "M" || event.name !== "thread_name") continue;
    const name = String(event.args?.name ?? "");
    if (name !== "") threads.set(`${event.pid}:${event.tid}`, name.replace(/\d+$/, ""));
  }
  const busy = new Map<string, number>();
  const openUntil = new Map<string, number>();
  for (const task of events
    .filter((event) => event.ph === "X" && (event.name === "ThreadControllerImpl::RunTask" || event.name === "RunTask" || event.name === "TaskGraphRunner::RunTask") && threads.has(`${event.pid}:${event.tid}`) && event.ts >= span.start && event.ts <= span.end)
    .sort((a, b) => a.ts - b.ts || b.dur! - a.dur!)) {
    const thread = `${task.pid}:${task.tid}`;
    if ((openUntil.get(thread) ?? 0) > task.ts) continue;
    openUntil.set(thread, task.ts + task.dur!);
    const kind = threads.get(thread)!;
    busy.set(kind, (busy.get(kind) ?? 0) + (task.tdur ?? task.dur!) / 1000);
  }
  const others = [...busy]
    .filter(([kind]) => kind !== "CrRendererMain")
    .sort((a, b) => b[1] - a[1])
    .slice(0, 6)
    .map(([kind, ms]) => `${kind} ${(ms / Math.max(1, frames.length)).toFixed(1)}`)
    .join(", ");
  return (
    `  traced wheel scroll: ${frames.length} frames, main-thread processor time a frame ${sampleLine(frames)}, over ${FRAME_GOAL_MS} ms: ${frames.filter((ms) => ms > FRAME_GOAL_MS).length}; ` +
    `a frame's share by kind: ${perFrame}; display compositor draws ${draws.length > 0 ? sampleLine(draws) : "none traced"}; other threads' processor time a frame (ms): ${others || "no other thread traced"}`
  );
};

/** Traces `switches` on the page's own connection and gives their figures. */
const traceSwitches = async (page: BarePage, switches: () => Promise<void>): Promise<string[]> => {
  const events: TraceEvent[] = [];
  page.connection.on("Tracing.dataCollected", (data) => events.push(...(data["value"] as TraceEvent[])));
  await page.connection.send("Tracing.start", {
    traceConfig: { includedCategories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8.execute", "toplevel", "viz", "cc", "disabled-by-default-cc.debug"] },
    transferMode: "ReportEvents",
  });
  await switches();
  const complete = new Promise((resolve) => page.connection.on("Tracing.tracingComplete", resolve));
  await page.connection.send("Tracing.end");
  await complete;
  if (TRACE !== "1") writeFileSync(TRACE, JSON.stringify({ traceEvents: events }));
  return [...switchWork(events), scrollWork(events)];
};

let seeded: SeededStore | undefined;
let site: PreviewServer | undefined;
afterAll(async () => {
  await site?.close();
  await seeded?.cleanup();
});

/** In the page: clicks the thread's sidebar row and resolves once its last message is shown and the frame after it began. */
const OPEN_SOURCE = `(key, lastId) => new Promise((resolve, reject) => {
  const shown = () => {
    const kept = document.querySelector('[data-kept-timeline][data-shown="true"] [data-chat-timeline]') ?? document.querySelector('[data-chat-timeline]');
    return kept !== null && kept.querySelector('[data-message-id="' + CSS.escape(lastId) + '"]') !== null;
  };
  const row = document.querySelector('li[data-thread-key="' + CSS.escape(key) + '"] [data-slot="thread-row"]');
  if (row === null) return reject(new Error('no sidebar row for ' + key + '; rows: ' + [...document.querySelectorAll('li[data-thread-key]')].map((li) => li.getAttribute('data-thread-key')).join(', ') + ' at ' + location.href));
  const started = performance.now();
  let inDocument = 0;
  const done = () => {
    observer.disconnect();
    inDocument = performance.now() - started;
    performance.mark('thread-shown');
    requestAnimationFrame((frame) => {
      performance.mark('thread-switch:end');
      resolve({ inDocument, painted: performance.now() - started, frameStart: frame - started });
    });
  };
  const observer = new MutationObserver(() => { if (inDocument === 0 && shown()) done(); });
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-shown'] });
  // the route's view transition, where one runs: its update has let the new view through once the mark says so
  const marks = new MutationObserver(() => { if (document.documentElement.dataset.routeTransition === 'entering') { performance.mark('route-entering'); marks.disconnect(); } });
  marks.observe(document.documentElement, { attributes: true, attributeFilter: ['data-route-transition'] });
  setTimeout(() => marks.disconnect(), 5000);
  performance.mark('thread-switch');
  row.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, detail: 1 }));
  setTimeout(() => { if (inDocument === 0) { observer.disconnect(); reject(new Error('the thread did not show ' + lastId + ' at ' + location.href)); } }, 60000);
})`;

/** In the page: waits for a sidebar row (a fresh page builds them a few frames after the list). */
const ROW_SOURCE = `(key) => new Promise((resolve, reject) => {
  const deadline = performance.now() + 60000;
  const look = () => {
    if (document.querySelector('li[data-thread-key="' + CSS.escape(key) + '"] [data-slot="thread-row"]') !== null) resolve(true);
    else if (performance.now() > deadline) reject(new Error('no sidebar row for ' + key + '; rows: ' + [...document.querySelectorAll('li[data-thread-key]')].map((li) => li.getAttribute('data-thread-key')).join(', ') + ' at ' + location.href));
    else requestAnimationFrame(look);
  };
  look();
})`;

/** Runs a page script; if it fails, the page as it was is kept in build/screenshots/long-thread/failed.png. */
const call = async <T>(page: Parameters<typeof callInPage>[0], source: string, ...args: unknown[]): Promise<T> => {
  try {
    return await callInPage<T>(page, source, ...args);
  } catch (error) {
    const shot = fileURLToPath(new URL("../../build/screenshots/long-thread/failed.png", import.meta.url));
    mkdirSync(dirname(shot), { recursive: true });
    writeFileSync(shot, await page.screenshot());
    throw error;
  }
};

test(`a thread of ${2 * TURNS} messages: open, switch to a small thread and back, wheel scrolling`, async () => {
  const root = mkdtempSync(join(tmpdir(), "kavri-long-thread-"));
  execFileSync("git", ["init", "-q", "-b", "main", root]);
  writeFileSync(join(root, "README.md"), "# Long project\n");
  execFileSync("git", ["-C", root, "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "-qm", "start", "--allow-empty"]);
  seeded = await startServerOnSeededStore(["--project", `Long project=${root}:1:2`, "--long", String(TURNS)]);
  const { server } = seeded;
  const small = seeded.ids.projects[0]!.threads[0]!;
  const long = seeded.ids.long!;
  const key = (thread: string) => `${server.environmentId}:${thread}`;
  const lastOf = (thread: string, turns: number) => `${thread}-msg-${turns}-assistant`;
  const built = await previewProductBuild();
  site = built.site;

  const bench = await launchBenchChromium(VIEWPORT, ["--hide-scrollbars"]);
  try {
    // Playwright gives the page its bridge stand-in (which it puts back on every load: it stays connected, idle, for
    // the reloads) and opens the small thread; the measuring goes over a bare connection of its own.
    const driver = await chromium.connectOverCDP(bench.endpoint);
    const prepared = driver.contexts()[0]!.pages()[0] ?? (await driver.contexts()[0]!.newPage());
    await prepared.setViewportSize(VIEWPORT);
    await installDesktopBridgeStandIn(prepared, server);
    const smallRoute = `${built.appUrl}#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(small)}`;
    await prepared.goto(smallRoute, { waitUntil: "commit" });
    await prepared.locator(`[data-message-id="${lastOf(small, 2)}"]`).waitFor({ state: "attached", timeout: 120_000 });
    const page = await bench.page();
    if (REDUCED_MOTION) await page.connection.send("Emulation.setEmulatedMedia", { features: [{ name: "prefers-reduced-motion", value: "reduce" }] });

    const opens: Array<{ inDocument: number; painted: number }> = [];
    for (let run = 0; run < RUNS; run += 1) {
      if (run > 0) {
        // Reloaded on the small thread: the long one is opened from the sidebar, not by the route.
        await prepared.goto(smallRoute, { waitUntil: "commit" });
        await prepared.reload({ waitUntil: "commit" });
        await call(page, ROW_SOURCE, key(long));
        await new Promise((resolve) => setTimeout(resolve, 2_000));
      } else await call(page, ROW_SOURCE, key(long));
      opens.push(await call(page, OPEN_SOURCE, key(long), lastOf(long, TURNS)));
      await new Promise((resolve) => setTimeout(resolve, 1_000));
    }
    const switches = { small: [] as number[], back: [] as number[], smallRows: [] as number[], backRows: [] as number[] };
    for (let run = 0; run < 2 * RUNS; run += 1) {
      const there = await call<{ inDocument: number; painted: number }>(page, OPEN_SOURCE, key(small), lastOf(small, 2));
      await new Promise((resolve) => setTimeout(resolve, 500));
      const back = await call<{ inDocument: number; painted: number }>(page, OPEN_SOURCE, key(long), lastOf(long, TURNS));
      await new Promise((resolve) => setTimeout(resolve, 500));
      switches.small.push(there.painted);
      switches.smallRows.push(there.inDocument);
      switches.back.push(back.painted);
      switches.backRows.push(back.inDocument);
    }

    const traced =
      TRACE === ""
        ? []
        : await traceSwitches(page, async () => {
            for (let run = 0; run < TRACED_SWITCHES; run += 1) {
              await call(page, OPEN_SOURCE, ...(run % 2 === 0 ? [key(small), lastOf(small, 2)] : [key(long), lastOf(long, TURNS)]));
              await new Promise((resolve) => setTimeout(resolve, 500));
            }
            if (TRACED_SWITCHES % 2 === 1) await call(page, OPEN_SOURCE, key(long), lastOf(long, TURNS));
            await new Promise((resolve) => setTimeout(resolve, 1_000));
            const at = await page.evaluate<{ x: number; y: number }>(
              "(() => { const r = document.querySelector('[data-kept-timeline][data-shown=\\\"true\\\"] [data-chat-timeline]').getBoundingClientRect(); performance.mark('wheel-scroll'); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()",
            );
            await wheelWhileRecording(page, at, -100, 1_500);
            await page.evaluate("performance.mark('wheel-scroll:end')");
          });
    if (TRACE !== "") {
      // back to the end, where the measured scroll starts
      await call(page, OPEN_SOURCE, key(small), lastOf(small, 2));
      await new Promise((resolve) => setTimeout(resolve, 500));
      await call(page, OPEN_SOURCE, key(long), lastOf(long, TURNS));
      await new Promise((resolve) => setTimeout(resolve, 500));
    }

    if (TRACE !== "")
      console.log(
        await page.evaluate<string>(
          "(() => { const t = document.querySelector('[data-kept-timeline][data-shown=\\\"true\\\"]'); return 'drawn before the scroll: shown timeline ' + t.querySelectorAll('[data-message-id]').length + ' messages, ' + t.querySelectorAll('*').length + ' elements; kept timelines ' + document.querySelectorAll('[data-kept-timeline]').length + '; document ' + document.querySelectorAll('*').length + ' elements'; })()",
        ),
      );
    // Wheel steps over the timeline, one each frame, while the page records its frames.
    const rest = await call<number[]>(page, FRAME_INTERVALS, 2_000);
    const box = await page.evaluate<{ x: number; y: number }>(
      "(() => { const r = document.querySelector('[data-kept-timeline][data-shown=\"true\"] [data-chat-timeline]').getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()",
    );
    const { frames: scrolled, steps } = await wheelWhileRecording(page, box, -100, SCROLL_MS);
    const screenshot = fileURLToPath(new URL("../../build/screenshots/long-thread/after-scrolling.png", import.meta.url));
    mkdirSync(dirname(screenshot), { recursive: true });
    writeFileSync(screenshot, await page.screenshot());
    page.connection.close();
    await driver.close();

    const cores = await runningCores();
    const verdict = (values: number[], goal: number) => (Number(sampleFigures(values).p50) <= goal ? "met at the median" : "not met");
    console.log(`long thread of ${2 * TURNS} messages${REDUCED_MOTION ? ", reduced motion" : ""}; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}, cores ${cores}`);
    console.log(
      `  open (click to the last message's frame, goal ${OPEN_GOAL_MS} ms): first ${opens[0]!.painted.toFixed(1)} ms, reopened after a reload ${sampleLine(opens.slice(1).map((o) => o.painted))} (${verdict(opens.slice(1).map((o) => o.painted), OPEN_GOAL_MS)}); in the document ${sampleLine(opens.map((o) => o.inDocument))}`,
    );
    console.log(
      `  switch to the small thread (goal ${SWITCH_GOAL_MS} ms): ${sampleLine(switches.small)} (${verdict(switches.small, SWITCH_GOAL_MS)}); in the document ${sampleLine(switches.smallRows)}`,
    );
    console.log(
      `  and back to the long one (goal ${SWITCH_GOAL_MS} ms): ${sampleLine(switches.back)} (${verdict(switches.back, SWITCH_GOAL_MS)}); in the document ${sampleLine(switches.backRows)}`,
    );
    if (traced.length > 0) console.log(`  traced switches, small thread first then back, then a wheel scroll:\n${traced.join("\n")}`);
    const p95 = Number(sampleFigures(scrolled).p95);
    console.log(
      `  wheel scrolling (${steps} steps in ${SCROLL_MS} ms): frame intervals ${sampleLine(scrolled)}, p95 goal ${FRAME_GOAL_MS} ms: ${p95 <= FRAME_GOAL_MS ? "met" : "not met"}; ` +
        `over 25 ms: ${scrolled.filter((ms) => ms > 25).length} of ${scrolled.length}; at rest before: ${sampleLine(rest)}`,
    );
    expect(opens.length).toBe(RUNS);
  } finally {
    await bench.close().catch((error: unknown) => console.warn(`the benchmark's chromium did not close cleanly: ${String(error)}`));
  }
}, 1_800_000);
