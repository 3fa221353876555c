// The thread inbox over 2,000 threads in 50 projects, in chromium: the first render, title-search keystrokes (each
// narrowing the results, then clearing them) and a pointer drag of a pin, with the frame times seen during each
// against the 16 ms frame goal, and how soon a snoozed pin is back in its slot after waking (goal 50 ms). Prints
// figures; asserts only that the list rendered and the drag reordered.
//
// Run from the repository root:  npx vitest run --config bench/web/sidebar.vitest.config.ts
// SIDEBAR_BENCH_PROFILE=cpu also samples the page's main thread (CDP Profiler) during each phase and prints the
// functions and files with the most self time; SIDEBAR_BENCH_PROFILE=trace records a chromium trace of each phase
// and prints the renderer's time per kind of work (script, style, layout, paint…) and its longest tasks.
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { chromium, type CDPSession, type Page } from "playwright-core";
import { expect, inject, test } from "vitest";
import { rendererMainSlices, selfTimeByKind, type TraceEvent } from "./chromeTrace.ts";

const RUNS = 5;
const FRAME_GOAL_MS = 16.7;
// A frame interval this long means at least one display refresh was missed.
const DROPPED_MS = 1.5 * FRAME_GOAL_MS;
const QUERY = "ledger";
const SCRIPT_RUNS = 20;

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return { n: values.length, mean: mean.toFixed(1), p50: at(0.5).toFixed(1), p95: at(0.95).toFixed(1), max: sorted.at(-1)!.toFixed(1) };
};
const frameLine = (label: string, frames: number[]) =>
  `${label}: frame intervals (ms) ${JSON.stringify(stats(frames))}; over ${FRAME_GOAL_MS} ms: ${frames.filter((f) => f > FRAME_GOAL_MS).length}, ` +
  `over ${DROPPED_MS.toFixed(0)} ms (a refresh missed): ${frames.filter((f) => f > DROPPED_MS).length} of ${frames.length}`;

const PROFILE = process.env.SIDEBAR_BENCH_PROFILE ?? "";
// With tracing or profiling on, a folder to keep each phase's raw chromium trace or profile in (open it in the browser's performance panel).
const TRACE_DIR = process.env.SIDEBAR_BENCH_TRACE_DIR ?? "";

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  hitCount?: number;
  children?: number[];
}
interface Profile {
  nodes: ProfileNode[];
  samples: number[];
  timeDeltas: number[];
}

/** Starts sampling when profiling is on; the returned stop prints where the phase's main-thread time went. */
const profilePhase = async (session: CDPSession | null, label: string) => {
  if (!session) return async () => undefined;
  await session.send("Profiler.setSamplingInterval", { interval: 100 });
  await session.send("Profiler.start");
  return async () => {
    const { profile } = (await session.send("Profiler.stop")) as unknown as { profile: Profile };
    if (TRACE_DIR !== "") {
      mkdirSync(TRACE_DIR, { recursive: true });
      writeFileSync(join(TRACE_DIR, `${label.replace(/[^a-z0-9]+/gi, "-").replace(/^-|-$/g, "")}.cpuprofile`), JSON.stringify(profile));
    }
    const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
    const parentOf = new Map<number, number>();
    for (const node of profile.nodes) for (const child of node.children ?? []) parentOf.set(child, node.id);
    const frameName = (node: ProfileNode) => `${node.callFrame.functionName || "(anonymous)"} ${node.callFrame.url.split("/").at(-1)}:${node.callFrame.lineNumber + 1}`;
    // The five callers above a sample's function: where the time of the heaviest script functions comes from.
    const selfByStack = new Map<string, number>();
    const selfByFunction = new Map<string, number>();
    const selfByFile = new Map<string, number>();
    // Time inside each function with its callees (a function on the stack twice counts once).
    const inclusiveByFunction = new Map<string, number>();
    let total = 0;
    profile.samples.forEach((id, index) => {
      const node = byNode.get(id)!;
      const ms = (profile.timeDeltas[index] ?? 0) / 1000;
      const { functionName, url, lineNumber } = node.callFrame;
      if (functionName === "(idle)") return;
      total += ms;
      const file = url.split("/").at(-1) || functionName;
      selfByFunction.set(`${functionName || "(anonymous)"} ${file}:${lineNumber + 1}`, (selfByFunction.get(`${functionName || "(anonymous)"} ${file}:${lineNumber + 1}`) ?? 0) + ms);
      selfByFile.set(file, (selfByFile.get(file) ?? 0) + ms);
      const onStack = new Set<string>();
      for (let at: number | undefined = id; at !== undefined; at = parentOf.get(at)) {
        const frame = byNode.get(at)!;
        // Frames of the framework's shared chunk (index-*.js) sit on every stack and tell nothing.
        if (frame.callFrame.url === "" || /\/index-[^/]*\.js$/.test(frame.callFrame.url)) continue;
        onStack.add(frameName(frame));
      }
      for (const name of onStack) inclusiveByFunction.set(name, (inclusiveByFunction.get(name) ?? 0) + ms);
      // Native calls (getClientRects, getBoundingClientRect…) are listed with their callers: a forced layout shows
      // as their self time.
      if (url !== "" || !functionName.startsWith("(")) {
        const chain: string[] = [];
        for (let at = parentOf.get(id); at !== undefined && chain.length < 5; at = parentOf.get(at)) chain.push(frameName(byNode.get(at)!));
        const stack = `${frameName(node)} <- ${chain.join(" <- ")}`;
        selfByStack.set(stack, (selfByStack.get(stack) ?? 0) + ms);
      }
    });
    const top = (map: Map<string, number>, count: number) =>
      [...map].sort((a, b) => b[1] - a[1]).slice(0, count).map(([name, ms]) => `    ${ms.toFixed(1).padStart(8)} ms  ${name}`).join("\n");
    console.log(`profile of ${label}: ${total.toFixed(1)} ms of main-thread time ("(program)" is the engine's own: style, layout, paint)\n  by function (self):\n${top(selfByFunction, 18)}\n  script by function with its callees:\n${top(inclusiveByFunction, 70)}\n  by file (self):\n${top(selfByFile, 10)}\n  script and native calls by call stack (self):\n${top(selfByStack, 12)}`);
  };
};

// The renderer work that chromium's trace names at the top of a task; nested events of the same kinds are not
// counted twice (a Layout inside a FunctionCall counts as Layout and is taken out of the script time).
const TRACED_WORK = new Set([
  "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "RunMicrotasks", "V8.GCScavenger", "MajorGC", "MinorGC",
  "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "HitTest", "IntersectionObserverController::computeIntersections",
  "ScheduleStyleRecalculation", "ParseHTML", "v8.compile", "v8.compileModule", "EvaluateScript",
]);

// Stamped into the trace (console.timeStamp) where a phase's task sequence starts.
const SEQUENCE_MARK = "sidebar-bench-sequence";

// The kinds of a frame's work, by the trace's names: script (with the microtasks and callbacks it runs), garbage
// collection, style, layout (a style or layout pass inside script was forced by a read), paint (pre-paint, paint,
// layerizing and commit) and HTML parsing.
const FRAME_WORK = new Set([
  "RunTask", "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks", "v8.callFunction", "v8.compile",
  "v8.compileModule", "EvaluateScript", "V8.GCScavenger", "MinorGC", "MajorGC", "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit",
  "ParseHTML", "HitTest", "IntersectionObserverController::computeIntersections", "ResizeObserverController::handleObservations",
]);
const FRAME_SCRIPT = new Set([
  "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks", "v8.callFunction", "v8.compile", "v8.compileModule",
  "EvaluateScript", "ResizeObserverController::handleObservations", "IntersectionObserverController::computeIntersections",
]);
const FRAME_KIND: Record<string, string> = {
  RunTask: "other", "V8.GCScavenger": "gc", MinorGC: "gc", MajorGC: "gc", UpdateLayoutTree: "style", Layout: "layout", PrePaint: "paint", Paint: "paint",
  Layerize: "paint", Commit: "paint", ParseHTML: "parse", HitTest: "other",
};
interface TracedFrame {
  /** From the phase's start mark to the frame's first task (ms). */
  readonly at: number;
  /** The main thread's processor time in the frame's tasks (ms). */
  readonly cpu: number;
  readonly kinds: ReadonlyMap<string, number>;
}

/**
 * The frames of the main thread from the task holding the phase's start mark on: its tasks grouped up to and
 * including the one that runs a frame's rendering update (its pre-paint), with their processor time by kind. A frame
 * is one frame's end through the next frame's lifecycle: the script run between two updates counts with the update
 * it feeds.
 */
const framesFromMark = (events: readonly TraceEvent[]): TracedFrame[] => {
  const stamp = events.find((event) => event.name === "TimeStamp" && (event.args?.data as { message?: string } | undefined)?.message === SEQUENCE_MARK);
  if (!stamp) return [];
  const slices = rendererMainSlices(events);
  // chromium names a thread's tasks either way, by version, or both, one inside the other: the outermost only
  const tasks: TraceEvent[] = [];
  for (const event of slices) {
    if ((event.name !== "RunTask" && event.name !== "ThreadControllerImpl::RunTask") || event.ts + event.dur! < stamp.ts) continue;
    const last = tasks.at(-1);
    if (last && event.ts < last.ts + last.dur!) continue;
    tasks.push(event);
  }
  const frames: TracedFrame[] = [];
  let open: TraceEvent[] = [];
  for (const task of tasks) {
    open.push(task);
    const end = task.ts + task.dur!;
    if (!slices.some((event) => event.name === "PrePaint" && event.ts >= task.ts && event.ts < end)) continue;
    const inside = slices.filter((event) => open.some((held) => event.ts >= held.ts && event.ts + event.dur! <= held.ts + held.dur!));
    const kinds = selfTimeByKind(inside, FRAME_WORK, "tdur", (event, around) => {
      if ((event.name === "UpdateLayoutTree" || event.name === "Layout") && around.includes("script")) return `forced ${FRAME_KIND[event.name]}`;
      return FRAME_SCRIPT.has(event.name) ? "script" : (FRAME_KIND[event.name] ?? event.name);
    });
    frames.push({ at: (open[0]!.ts - stamp.ts) / 1000, cpu: open.reduce((sum, held) => sum + (held.tdur ?? held.dur!), 0) / 1000, kinds });
    open = [];
  }
  return frames;
};

/** One line per frame with work in it, then the count over the goal and the longest. */
const frameWorkLines = (label: string, frames: readonly TracedFrame[]) => {
  // A frame with under a millisecond of work is the frame clock's own tick (and the bench's frame callback).
  const busy = frames.filter((frame) => frame.cpu >= 1);
  const over = busy.filter((frame) => frame.cpu > FRAME_GOAL_MS);
  const longest = busy.reduce((most, frame) => Math.max(most, frame.cpu), 0);
  const kindsOf = (frame: TracedFrame) =>
    [...frame.kinds].filter(([, ms]) => ms >= 0.1).sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`).join(", ");
  return [
    `frames of ${label} by main-thread work (processor ms; a frame is one frame's end through the next frame's update): ` +
      `${busy.length} with 1 ms or more of ${frames.length}, over ${FRAME_GOAL_MS} ms: ${over.length}, the longest ${longest.toFixed(1)} ms`,
    ...busy.map((frame) => `    +${frame.at.toFixed(1).padStart(6)} ms: ${frame.cpu.toFixed(1).padStart(5)} ms${frame.cpu > FRAME_GOAL_MS ? " (over)" : ""}  ${kindsOf(frame)}`),
  ].join("\n");
};

/**
 * Starts a chromium trace when tracing is on; the returned stop prints the phase's renderer time by kind. With
 * `sequence`, it also prints the first tasks of the phase in order (a first render split over frames shows as a run
 * of short tasks): each with its start, processor time and the work directly inside it.
 */
const tracePhase = async (page: Page, label: string, sequence = 0, byFrame = false) => {
  if (PROFILE !== "trace") return async () => undefined;
  const browser = page.context().browser()!;
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink", ...(process.env.SIDEBAR_BENCH_SAMPLES ? ["disabled-by-default-v8.cpu_profiler", "disabled-by-default-v8.compile"] : [])] });
  return async () => {
    const buffer = await browser.stopTracing();
    if (TRACE_DIR !== "") {
      mkdirSync(TRACE_DIR, { recursive: true });
      writeFileSync(join(TRACE_DIR, `${label.replace(/[^a-z0-9]+/gi, "-").replace(/^-|-$/g, "")}.json`), buffer);
    }
    const events = (JSON.parse(buffer.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
    const main = events.find((event) => event.ph === "M" && event.args?.name === "CrRendererMain");
    const onMain = events
      .filter((event) => main && event.pid === main.pid && event.tid === main.tid && event.ph === "X" && event.dur !== undefined)
      .sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
    // Self time per kind: each event's duration less its traced children's; also its processor time, which on a
    // loaded machine leaves out the waits for a processor.
    const selfByKind = new Map<string, number>();
    const cpuByKind = new Map<string, number>();
    const stack: Array<{ kind: string; end: number; children: number; dur: number; cpu: number; childrenCpu: number }> = [];
    const close = (until: number) => {
      while (stack.length > 0 && stack.at(-1)!.end <= until) {
        const done = stack.pop()!;
        selfByKind.set(done.kind, (selfByKind.get(done.kind) ?? 0) + (done.dur - done.children) / 1000);
        cpuByKind.set(done.kind, (cpuByKind.get(done.kind) ?? 0) + Math.max(0, done.cpu - done.childrenCpu) / 1000);
        if (stack.length > 0) {
          stack.at(-1)!.children += done.dur;
          stack.at(-1)!.childrenCpu += done.cpu;
        }
      }
    };
    const tasks: Array<{ ts: number; dur: number; cpu: number | undefined; kinds: Map<string, number> }> = [];
    // Processor time of every task with a millisecond of it or more: how the work is spread over the phase's frames.
    const taskCpu: number[] = [];
    for (const event of onMain) {
      if (event.name === "RunTask" && (event.tdur ?? event.dur!) >= 1_000) taskCpu.push((event.tdur ?? event.dur!) / 1000);
      if (event.name === "RunTask" && event.dur! > 16_000) tasks.push({ ts: event.ts, dur: event.dur!, cpu: event.tdur, kinds: new Map() });
      if (!TRACED_WORK.has(event.name)) continue;
      close(event.ts);
      stack.push({ kind: event.name, end: event.ts + event.dur!, children: 0, dur: event.dur!, cpu: event.tdur ?? event.dur!, childrenCpu: 0 });
      const task = tasks.at(-1);
      if (task && event.ts < task.ts + task.dur && stack.length === 1) task.kinds.set(event.name, (task.kinds.get(event.name) ?? 0) + event.dur! / 1000);
    }
    close(Number.POSITIVE_INFINITY);
    // The work directly inside each of the first tasks with a millisecond of processor time or more (script a page
    // evaluation runs is named after the call, not FunctionCall).
    const firstTasks: string[] = [];
    if (sequence > 0) {
      // From the task that stamped the phase's start (the mount, the first keystroke).
      const stamp = events.find((event) => event.name === "TimeStamp" && (event.args?.data as { message?: string } | undefined)?.message === SEQUENCE_MARK);
      const runTasks = onMain
        .filter((event) => event.name === "RunTask" && stamp !== undefined && event.ts + event.dur! >= stamp.ts && (event.ts <= stamp.ts || (event.tdur ?? event.dur!) >= 1_000))
        .slice(0, sequence);
      const origin = runTasks[0]?.ts ?? 0;
      for (const task of runTasks) {
        const end = task.ts + task.dur!;
        const inside = new Map<string, number>();
        let coveredUntil = task.ts;
        for (const event of onMain) {
          if (event === task || event.ts < task.ts || event.ts >= end || event.ts < coveredUntil) continue;
          inside.set(event.name, (inside.get(event.name) ?? 0) + (event.tdur ?? event.dur!) / 1000);
          coveredUntil = event.ts + event.dur!;
        }
        const parts = [...inside].filter(([, ms]) => ms >= 0.1).sort((a, b) => b[1] - a[1]).slice(0, 6).map(([name, ms]) => `${name} ${ms.toFixed(1)}`).join(", ");
        firstTasks.push(`    +${((task.ts - origin) / 1000).toFixed(1).padStart(6)} ms: processor ${((task.tdur ?? task.dur!) / 1000).toFixed(1)} ms (${parts})`);
      }
    }
    // Frames the renderer's main thread produced (each a style, layout and paint pass, however small).
    const mainFrames = onMain.filter((event) => event.name === "WebFrameWidgetImpl::BeginMainFrame");
    const mainFrameCpu = mainFrames.reduce((sum, event) => sum + (event.tdur ?? event.dur!), 0) / 1000;
    const kinds = [...selfByKind].sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`).join(", ");
    const cpuKinds = [...cpuByKind].sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`).join(", ");
    const longest = [...tasks].sort((a, b) => b.dur - a.dur).slice(0, 8)
      .map((task) => `    ${(task.dur / 1000).toFixed(1).padStart(7)} ms (processor ${task.cpu === undefined ? "?" : (task.cpu / 1000).toFixed(1)}): ${[...task.kinds].sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`).join(", ")}`)
      .join("\n");
    // Processor time is what the page's own work took; the rest of a task's length is waiting for a processor.
    const cpu = tasks.map((task) => (task.cpu ?? task.dur) / 1000);
    const overGoal = cpu.filter((ms) => ms > FRAME_GOAL_MS).length;
    const longestCpu = cpu.length === 0 ? 0 : Math.max(...cpu);
    console.log(
      `trace of ${label}: renderer main-thread self time (ms) by kind: ${kinds}\n  processor time (ms) by kind: ${cpuKinds}\n  tasks over 16 ms: ${tasks.length}, of which ${overGoal} with over ` +
        `${FRAME_GOAL_MS} ms of processor time (the most: ${longestCpu.toFixed(1)} ms); tasks with 1 ms of processor time or more: ` +
        `${taskCpu.length === 0 ? "none" : JSON.stringify(stats(taskCpu))}, over 8 ms: ${taskCpu.filter((ms) => ms > 8).length}; main-thread frames: ${mainFrames.length} (${mainFrameCpu.toFixed(1)} ms of processor time); the longest:\n${longest}` +
        (firstTasks.length > 0 ? `\n  the first ${firstTasks.length} tasks with 1 ms of processor time or more, in order:\n${firstTasks.join("\n")}` : "") +
        (byFrame ? `\n  ${frameWorkLines(label, framesFromMark(events))}` : ""),
    );
  };
};

/**
 * Records requestAnimationFrame intervals until `stopFrames`. Each interval is read from the clock when the callback
 * runs: headless chromium hands a late frame the timestamp of the refresh it was due at, so the callback's argument
 * keeps a steady 16.7 ms even while tasks of 30 ms hold the main thread. Answers once the first frame has been seen,
 * so work started after it falls inside a recorded interval (work started before it would go uncounted).
 */
const startFrames = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<void>((started) => {
        const w = window as unknown as { recording: boolean; frames: number[]; frameEnds: number[] };
        w.recording = true;
        w.frames = [];
        w.frameEnds = [];
        let last = 0;
        const loop = () => {
          const now = performance.now();
          if (last > 0) {
            w.frames.push(now - last);
            w.frameEnds.push(now);
          } else started();
          last = now;
          if (w.recording) requestAnimationFrame(loop);
        };
        requestAnimationFrame(loop);
      }),
  );
const stopFrames = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { recording: boolean; frames: number[] };
    w.recording = false;
    return w.frames;
  });

test("thread inbox with 2,000 threads in 50 projects", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${inject("playgroundUrl")}?page=bench-sidebar`, { timeout: 120_000 });
  await page.waitForSelector("body[data-ready]", { state: "attached", timeout: 120_000 });
  console.log(`load average at start: ${loadavg().map((value) => value.toFixed(1)).join(" ")}`);
  const session = PROFILE === "cpu" ? await page.context().newCDPSession(page) : null;
  if (session) await session.send("Profiler.enable");

  // First render: mount to the frame after it, with the frames around it.
  const mounts: number[] = [];
  const mountFrames: number[] = [];
  const mountMisses: string[] = [];
  // The interval that holds each mount's own task (from the last frame before it to the first after it), and the
  // one after it, which holds that frame's style and layout of what the mount built.
  const mountOwnFrames: Array<[number, number]> = [];
  for (let run = 0; run < RUNS; run += 1) {
    // The trace takes the first (cold) mount and the last; SIDEBAR_BENCH_COLD=1 profiles the cold one in place of the last.
    const profiled = run === (process.env.SIDEBAR_BENCH_COLD ? 0 : RUNS - 1);
    const traced = run === 0 || run === RUNS - 1;
    const tracedLabel = `the ${run === 0 ? "first (cold)" : "last"} first render (mount until the list is built, and 100 ms after)`;
    const stopProfile = await profilePhase(profiled ? session : null, tracedLabel);
    const stopTrace = traced ? await tracePhase(page, tracedLabel, 8, true) : async () => undefined;
    await startFrames(page);
    mounts.push(
      await page.evaluate((mark) => {
        console.timeStamp(mark);
        (window as unknown as { mountAt: number }).mountAt = performance.now();
        return window.sidebarBench.mount();
      }, SEQUENCE_MARK),
    );
    // The first build is spread over frames until the rows around the screen are in: the phase lasts until then.
    await page.waitForSelector('[data-testid="thread-list"] [data-window-built]', { state: "attached", timeout: 10_000 });
    await page.waitForTimeout(100);
    mountFrames.push(...(await stopFrames(page)));
    mountOwnFrames.push(
      await page.evaluate(() => {
        const w = window as unknown as { frames: number[]; frameEnds: number[]; mountAt: number };
        const index = w.frameEnds.findIndex((end) => end > w.mountAt);
        return [w.frames[index] ?? Number.NaN, w.frames[index + 1] ?? Number.NaN] as [number, number];
      }),
    );
    mountMisses.push(
      ...(await page.evaluate((run) => {
        const w = window as unknown as { frames: number[]; frameEnds: number[]; mountAt: number };
        return w.frames.flatMap((interval, index) =>
          interval <= 25 ? [] : [`${interval.toFixed(1)} ms from ${(w.frameEnds[index]! - interval - w.mountAt).toFixed(0)} ms after mount ${run + 1}`],
        );
      }, run)),
    );
    await stopProfile();
    await stopTrace();
    expect(await page.locator('[data-slot="thread-row"]').count()).toBeGreaterThan(5);
    await page.evaluate(() => window.sidebarBench.unmount());
  }
  // The script of a mount alone (render and effects, before the frame's style and layout), over more mounts: the
  // figure least moved by the machine's load, as it leaves out waiting for a processor between tasks.
  const mountScripts: number[] = [];
  const stopMountsProfile = await profilePhase(session, `${SCRIPT_RUNS} warm mounts (each with 50 ms after)`);
  for (let run = 0; run < SCRIPT_RUNS; run += 1) {
    await page.evaluate(() => window.sidebarBench.mount());
    mountScripts.push(await page.evaluate(() => window.sidebarBench.lastMountScript()));
    await page.waitForTimeout(50);
    await page.evaluate(() => window.sidebarBench.unmount());
    await page.waitForTimeout(50);
  }
  await stopMountsProfile();
  if (process.env.SIDEBAR_BENCH_ONLY === "mount") {
    console.log(`first render, the mount's script alone (ms, ${SCRIPT_RUNS} warm mounts): ${JSON.stringify(stats(mountScripts))}`);
    console.log(
      `first render, the mount's own frame (ms: the interval holding its task, then the one holding its style and layout): ` +
        `every mount ${mountOwnFrames.map((pair) => pair.map((ms) => ms.toFixed(1)).join("+")).join(", ")}; load average at end: ${loadavg().map((value) => value.toFixed(1)).join(" ")}`,
    );
    await browser.close();
    return;
  }
  await page.evaluate(() => window.sidebarBench.mount());
  await page.waitForTimeout(300);
  // The mounted sidebar left alone, with no frame recording of ours: whether anything on it (an animation that is
  // not the compositor's own) keeps the main thread producing frames.
  const stopIdleTrace = await tracePhase(page, "the mounted sidebar left alone for 2 s (no frame recording)");
  await page.waitForTimeout(2_000);
  await stopIdleTrace();
  // The same page left alone: what the loaded machine does to frames without any work of ours.
  await startFrames(page);
  await page.waitForTimeout(2_000);
  const idleFrames = await stopFrames(page);
  const mountedRows = await page.locator('[data-slot="thread-row"]').count();

  // Search keystrokes: from the input event to the frame after it.
  const field = page.getByRole("combobox", { name: "Search threads" });
  await field.click();
  await page.evaluate((mark) => {
    const w = window as unknown as {
      keystrokes: number[];
      keystrokeWork: Array<{ script: number; styleAndLayout: number }>;
      keystrokeAt: Array<{ at: number; query: string }>;
      frameWorkStart: number;
    };
    w.keystrokes = [];
    w.keystrokeWork = [];
    w.keystrokeAt = [];
    document.querySelector('[aria-label="Search threads"]')!.addEventListener("input", (event) => {
      if (w.keystrokes.length === 0) console.timeStamp(mark);
      w.keystrokeAt.push({ at: event.timeStamp, query: (event.target as HTMLInputElement).value });
      // The page applies typed text at the start of the next frame: its work there is timed from this callback,
      // which runs just before the page's own.
      requestAnimationFrame(() => (w.frameWorkStart = performance.now()));
      const started = event.timeStamp;
      requestAnimationFrame(() => setTimeout(() => w.keystrokes.push(performance.now() - started), 0));
    });
    // After the page's own (delegated) input handling and, in the next frame, after the page's own animation
    // callback: the script the keystroke ran (in its event and at the frame's start), then the style and layout it
    // left for its frame, done here at once so it can be timed apart.
    document.addEventListener("input", (event) => {
      const inEvent = performance.now() - event.timeStamp;
      requestAnimationFrame(() => {
        const handled = performance.now();
        document.body.getBoundingClientRect();
        w.keystrokeWork.push({ script: inEvent + handled - w.frameWorkStart, styleAndLayout: performance.now() - handled });
      });
    });
  }, SEQUENCE_MARK);
  const stopTypingProfile = await profilePhase(session, "typing");
  const stopTypingTrace = await tracePhase(page, "typing", 6);
  await startFrames(page);
  let results = 0;
  for (let run = 0; run < RUNS; run += 1) {
    for (const character of QUERY) await page.keyboard.type(character, { delay: 0 }).then(() => page.waitForTimeout(80));
    results = await page.locator('[data-slot="thread-search-result"]').count();
    for (let index = 0; index < QUERY.length; index += 1) await page.keyboard.press("Backspace").then(() => page.waitForTimeout(80));
  }
  const typingFrames = await stopFrames(page);
  // Which keystroke each missed refresh followed (the query after it, and how long after it the frame began).
  const typingMisses = await page.evaluate(() => {
    const w = window as unknown as { frames: number[]; frameEnds: number[]; keystrokeAt: Array<{ at: number; query: string }> };
    return w.frames.flatMap((interval, index) => {
      if (interval <= 25) return [];
      const start = w.frameEnds[index]! - interval;
      const before = w.keystrokeAt.filter((key) => key.at <= start + 1).at(-1);
      return [`${interval.toFixed(1)} ms ${before ? `${(start - before.at).toFixed(0)} ms after "${before.query}"` : "before the first keystroke"}`];
    });
  });
  await stopTypingProfile();
  await stopTypingTrace();
  const keystrokes = await page.evaluate(() => (window as unknown as { keystrokes: number[] }).keystrokes);
  const keystrokeWork = await page.evaluate(
    () => (window as unknown as { keystrokeWork: Array<{ script: number; styleAndLayout: number }> }).keystrokeWork,
  );
  // More first keystrokes (one character typed, then erased), for their script alone.
  for (let run = 0; run < SCRIPT_RUNS; run += 1) {
    await page.keyboard.type(QUERY[0]!, { delay: 0 });
    await page.waitForTimeout(120);
    await page.keyboard.press("Backspace");
    await page.waitForTimeout(120);
  }
  const firstKeyScripts = await page.evaluate(
    (from) => (window as unknown as { keystrokeWork: Array<{ script: number }> }).keystrokeWork.slice(from).filter((_, index) => index % 2 === 0).map((work) => work.script),
    keystrokeWork.length,
  );

  // Pin drag: press on the last of the pins, move up over the first in small steps, release.
  const pins = page.locator('[data-section="pinned"] [data-slot="thread-row"]');
  const pinCount = await pins.count();
  const dragFrames: number[] = [];
  const stopDragProfile = await profilePhase(session, "pin drags");
  const stopDragTrace = await tracePhase(page, "pin drags");
  for (let run = 0; run < RUNS; run += 1) {
    const from = (await pins.nth(pinCount - 1).boundingBox())!;
    const to = (await pins.nth(0).boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await startFrames(page);
    await page.mouse.move(from.x + from.width / 2, to.y + to.height / 2, { steps: 40 });
    dragFrames.push(...(await stopFrames(page)));
    await page.mouse.up();
    await page.waitForTimeout(200);
  }
  await stopDragProfile();
  await stopDragTrace();
  const reorders = await page.evaluate(() => window.sidebarBench.reorders());

  // Pin return: a pinned thread snoozed until a moment ahead leaves the pins, and is back in its pin when that
  // moment comes (the list's wake timer, the new partition of 2,000 threads, the card built and the motion).
  const returns: number[] = [];
  const timerLateness: number[] = [];
  // The pointer leaves the list: rows moving under a resting pointer would open their hover cards.
  await page.mouse.move(1_100, 450);
  const stopWakeProfile = await profilePhase(session, "pin returns");
  const stopWakeTrace = await tracePhase(page, "pin returns");
  for (let run = 0; run < RUNS; run += 1) {
    const threadKey = (await page.locator('div[data-section="pinned"][data-thread-key]').first().getAttribute("data-thread-key"))!;
    const result = await page.evaluate(async (key) => {
      const selector = `div[data-section="pinned"][data-thread-key="${key}"]`;
      const wake = Date.now() + 1_000;
      window.sidebarBench.snooze(key.split(":")[1]!, wake);
      await new Promise((resolve) => requestAnimationFrame(resolve));
      if (document.querySelector(selector)) throw new Error("the snoozed pin is still listed with the pins");
      // A bare timer for the same moment: how late this loaded page runs any timer.
      let probe = 0;
      setTimeout(() => (probe = Date.now()), wake - Date.now());
      const back = await new Promise<number>((resolve) => {
        const observer = new MutationObserver(() => {
          if (!document.querySelector(selector)) return;
          observer.disconnect();
          resolve(Date.now());
        });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      });
      await new Promise((resolve) => setTimeout(resolve, 50));
      return { delay: back - wake, lateness: probe - wake };
    }, threadKey);
    returns.push(result.delay);
    timerLateness.push(result.lateness);
    await page.waitForTimeout(300);
  }
  await stopWakeProfile();
  await stopWakeTrace();

  console.log(`rows in the document with 2,000 threads listed: ${mountedRows}; search results rendered for "${QUERY}": ${results}`);
  console.log(frameLine("idle (baseline)", idleFrames));
  // Later mounts list the same shells, whose parsed times and verdicts the list keeps: the first mount is the cold one.
  console.log(`first render (ms, to the frame after the mount): ${JSON.stringify(stats(mounts))}; the first (cold) mount: ${mounts[0]!.toFixed(1)}`);
  console.log(frameLine("first render", mountFrames) + (mountMisses.length > 0 ? `; the missed refreshes: ${mountMisses.join(", ")}` : ""));
  console.log(
    `first render, the mount's own frame (ms: the interval holding its task, then the one holding its style and layout): ` +
      `the first (cold) mount ${mountOwnFrames[0]!.map((ms) => ms.toFixed(1)).join(", ")}; ` +
      `every mount ${mountOwnFrames.map((pair) => pair.map((ms) => ms.toFixed(1)).join("+")).join(", ")}`,
  );
  console.log(`first render, the mount's script alone (ms, ${SCRIPT_RUNS} warm mounts): ${JSON.stringify(stats(mountScripts))}`);
  console.log(`search keystroke (ms, input event to the frame after it): ${JSON.stringify(stats(keystrokes))}`);
  // Each run types the query then clears it: its first keystroke hides the list, its last shows the list again.
  const perRun = QUERY.length * 2;
  const firstKeys = keystrokes.filter((_, index) => index % perRun === 0);
  const clearingKeys = keystrokes.filter((_, index) => index % perRun === perRun - 1);
  console.log(`first keystroke of a search (ms): ${JSON.stringify(stats(firstKeys))}; the keystroke that clears it (ms): ${JSON.stringify(stats(clearingKeys))}`);
  const workLine = (label: string, pick: (index: number) => boolean) => {
    const work = keystrokeWork.filter((_, index) => pick(index % perRun));
    return `${label}: script ${JSON.stringify(stats(work.map((w) => w.script)))}, style and layout ${JSON.stringify(stats(work.map((w) => w.styleAndLayout)))}`;
  };
  console.log(`keystroke work (ms) ${workLine("first", (at) => at === 0)}; ${workLine("clearing", (at) => at === perRun - 1)}; ${workLine("others", (at) => at !== 0 && at !== perRun - 1)}`);
  console.log(`first keystroke of a search, its script alone (ms, ${SCRIPT_RUNS} more): ${JSON.stringify(stats(firstKeyScripts))}`);
  console.log(frameLine("typing", typingFrames) + (typingMisses.length > 0 ? `; the missed refreshes: ${typingMisses.join(", ")}` : ""));
  console.log(frameLine(`pin drag over ${pinCount} pins`, dragFrames));
  console.log(
    `snoozed pin back in its slot after the wake (ms): ${JSON.stringify(stats(returns))}; a bare timer for that moment ran late by ${JSON.stringify(stats(timerLateness))}`,
  );
  console.log(`pin key writes sent: ${reorders}; load average at end: ${loadavg().map((value) => value.toFixed(1)).join(" ")}`);
  expect(reorders).toBeGreaterThan(0);
  await browser.close();
});
