// `cat` of a 10 MB file in a thread's terminal drawer: a real `kavri serve` runs bash on a pseudo-terminal, the output
// streams through `terminal.attach` into the terminal surface. Reports the page's frame times while it streams, how
// late a 50 ms timer fires (what typing would wait for), the time until the shell is done and until the page settles.
// Prints figures; asserts only that the stream ran. The page runs in a chromium of the benchmark's own and the run is
// driven without Playwright, so no DevTools Network domain copies its socket messages (terminalStreamBrowser.ts).
//
// Run from the repository root (KAVRI_BIN and KAVRI_BUILD_DIR as for the browser tests):
//   npx vitest run --config bench/web/terminalStream.vitest.config.ts
// With KAVRI_BENCH_PROFILE=<file.cpuprofile> the page's CPU profile of the run is written there (it opens in the
// browser's performance tools) and its heaviest functions by own time are printed. With KAVRI_BENCH_TRACE=1 a
// chromium trace of the run gives the main thread's processor time by kind of work and its tasks (counts the shared
// cores' load moves less than wall-clock frame times). KAVRI_BENCH_BUSY=<n> runs n busy loops beside the page from
// before its time at rest until it settles, on the cores the benchmark was given (they inherit its processor mask):
// other programs' load made reproducible, to compare builds under the same contention.
import { type ChildProcess, spawn } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";
import { useRealWorkspace } from "../../apps/web/browser-tests/realWorkspace.ts";
import { processTimeBetween, readProcessTimes, readThreadSchedules, threadWaitsBetween, type WatchedThread } from "./processTimes.ts";
import { displayCompositorDraws, parseTrace, rendererMainSlices, selfTimeByKind, outermostTasks, type TraceEvent } from "./chromeTrace.ts";
import { type BarePage, type BenchChromium, launchBenchChromium, openThreadTerminal, startTrace } from "./terminalStreamBrowser.ts";

const workspace = useRealWorkspace();
const VIEWPORT = { width: 1400, height: 900 };
const FILE_BYTES = 10 * 1024 * 1024;
const FRAME_GOAL_MS = 16.7;
// A dropped frame is an interval that missed at least one refresh. Headless chromium's frame clock jitters around
// the refresh even at rest (16.6 to 16.8 ms), so intervals up to one and a half refreshes count as on time.
const DROPPED_FRAME_MS = FRAME_GOAL_MS * 1.5;

interface ProfileNode {
  readonly id: number;
  readonly callFrame: { readonly functionName: string; readonly url: string; readonly lineNumber: number };
}
interface CpuProfile {
  readonly nodes: readonly ProfileNode[];
  readonly samples: readonly number[];
  readonly timeDeltas: readonly number[];
}

/** The functions with the most own time in a profile, as "ms  share  name (file:line)" lines. */
const heaviest = (profile: CpuProfile, count: number): string[] => {
  const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
  const own = new Map<string, number>();
  let total = 0;
  profile.samples.forEach((id, index) => {
    const frame = byNode.get(id)!.callFrame;
    const key = `${frame.functionName || "(anonymous)"} (${frame.url.split("/").pop() || frame.url}:${frame.lineNumber + 1})`;
    const delta = (profile.timeDeltas[index] ?? 0) / 1000;
    own.set(key, (own.get(key) ?? 0) + delta);
    total += delta;
  });
  return [...own.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([key, ms]) => `${ms.toFixed(0).padStart(7)} ms ${((ms / total) * 100).toFixed(1).padStart(5)} %  ${key}`);
};

// Kinds of work chromium's trace names on the main thread; a kind nested in another is taken out of its parent's time.
const TRACED_WORK = new Set([
  "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "RunMicrotasks", "MinorGC", "MajorGC",
  "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "UpdateLayer",
]);

// Work only a frame does: its animation callbacks and its rendering update.
const FRAME_WORK = new Set(["FireAnimationFrame", "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit"]);

// The threads that make a frame: the page's main thread, its compositor thread, and the display compositor that draws
// the window (in the GPU process, which chromium runs here without a GPU).
const FRAME_THREADS: readonly WatchedThread[] = [
  { label: "renderer main", role: "renderer", thread: null },
  { label: "renderer compositor", role: "renderer", thread: "Compositor" },
  { label: "display compositor", role: "gpu-process", thread: "VizCompositorThread" },
];

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { n: values.length, p50: at(0.5).toFixed(1), p95: at(0.95).toFixed(1), p99: at(0.99).toFixed(1), max: (sorted.at(-1) ?? 0).toFixed(1) };
};

test("cat of a 10 MB file through terminal.attach into the drawer", async () => {
  const w = workspace();
  const project = await w.gitProject("Stream project");
  const line = (n: number) => `[${String(n).padStart(7, "0")}] compiling src/module_${n % 977}/file_${n % 131}.ts ... ok (${n % 97} ms)\n`;
  const parts: string[] = [];
  let size = 0;
  for (let n = 0; size < FILE_BYTES; n++) {
    const text = line(n);
    parts.push(text);
    size += text.length;
  }
  writeFileSync(join(project.root, "big.log"), parts.join(""));
  const threadId = await w.thread(project.projectId, "Stream");
  const bench = await launchBenchChromium(VIEWPORT);
  const busy: ChildProcess[] = [];
  try {
    await measure(w, project.root, threadId, bench, busy);
  } finally {
    for (const loop of busy) loop.kill("SIGKILL");
    // a failure to clean up must not hide the run's own failure
    await bench.close().catch((error: unknown) => console.warn(`the benchmark's chromium did not close cleanly: ${String(error)}`));
  }
}, 600_000);

/** Runs `fn` in the page, as its source: the bare connection has no function arguments. */
const run = <T>(page: BarePage, fn: () => T): Promise<Awaited<T>> => page.evaluate<Awaited<T>>(`(${fn.toString()})()`);

async function measure(
  w: ReturnType<typeof workspace>,
  root: string,
  threadId: string,
  bench: BenchChromium,
  busy: ChildProcess[],
): Promise<void> {
  // Playwright prepares the page: the thread open, the drawer's shell running. Then it disconnects.
  // Socket messages each way: every message costs the page a task (and the server's frames each an acknowledgement),
  // a count the machine's load does not move.
  const bare = await openThreadTerminal(w, threadId, bench, VIEWPORT, () => {
    // The surface writes queued output in tasks it posts to itself, in every frame while output waits: the last such
    // message tells when the output was all written, which short frames alone do not.
    const post = MessagePort.prototype.postMessage;
    (window as unknown as { lastPortMessage: number }).lastPortMessage = 0;
    MessagePort.prototype.postMessage = function (this: MessagePort, ...args: Parameters<MessagePort["postMessage"]>) {
      (window as unknown as { lastPortMessage: number }).lastPortMessage = performance.now();
      return post.apply(this, args);
    } as MessagePort["postMessage"];
    const counts = { received: 0, sent: 0, sizes: [] as number[] };
    const Native = window.WebSocket;
    (window as unknown as { socketCounts: typeof counts }).socketCounts = counts;
    window.WebSocket = class extends Native {
      constructor(url: string | URL, protocols?: string | string[]) {
        super(url, protocols);
        this.addEventListener("message", (event: MessageEvent) => {
          counts.received += 1;
          // The page handles a message in one task: its size is what one such task must parse and hand on.
          counts.sizes.push(typeof event.data === "string" ? event.data.length : 0);
        });
      }
      override send(data: string | ArrayBufferLike | Blob | ArrayBufferView): void {
        counts.sent += 1;
        super.send(data);
      }
    };
  });

  await run(bare, () => {
    // Each interval's end beside it, to tell the run's phases apart.
    const record = { frames: [] as number[], frameEnds: [] as number[], lateness: [] as number[], lastLong: performance.now(), lastLongTask: 0, longTasks: 0, started: 0 };
    (window as unknown as { streamBench: typeof record }).streamBench = record;
    let previous = performance.now();
    const frame = (now: number) => {
      record.frames.push(now - previous);
      record.frameEnds.push(now);
      if (now - previous > 50) record.lastLong = now;
      previous = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    let due = performance.now() + 50;
    const tick = () => {
      const now = performance.now();
      record.lateness.push(now - due);
      due = now + 50;
      setTimeout(tick, 50);
    };
    setTimeout(tick, 50);
    // Main-thread tasks over 50 ms: what delays input. Long frames alone can also come from the compositor.
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.startTime < record.started) continue;
        record.longTasks += 1;
        record.lastLongTask = Math.max(record.lastLongTask, entry.startTime + entry.duration);
      }
    }).observe({ type: "longtask", buffered: false });
  });
  const busyLoops = Number(process.env["KAVRI_BENCH_BUSY"] ?? 0);
  for (let n = 0; n < busyLoops; n++) busy.push(spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
  // The page at rest with the drawer open, for comparison: frames it drops without any output.
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const idle = await run(bare, () => {
    const record = (window as unknown as { streamBench: { frames: number[]; frameEnds: number[]; lateness: number[]; started: number; lastLong: number } }).streamBench;
    const frames = record.frames.splice(0);
    record.frameEnds.splice(0);
    record.lateness.splice(0);
    record.started = performance.now();
    record.lastLong = record.started;
    const counts = (window as unknown as { socketCounts: { received: number; sent: number; sizes: number[] } }).socketCounts;
    counts.received = 0;
    counts.sent = 0;
    counts.sizes.length = 0;
    return { frames, started: record.started, size: `${innerWidth}×${innerHeight}` };
  });
  const profilePath = process.env["KAVRI_BENCH_PROFILE"];
  const profiler = profilePath ? bare.connection : undefined;
  if (profiler) {
    await profiler.send("Profiler.enable");
    await profiler.send("Profiler.setSamplingInterval", { interval: 500 });
    await profiler.send("Profiler.start");
  }
  const tracePath = process.env["KAVRI_BENCH_TRACE"];
  const tracing = tracePath !== undefined && tracePath !== "";
  const browser = tracing ? await bench.browser() : undefined;
  const stopTrace = browser
    ? await startTrace(browser, (process.env["KAVRI_BENCH_TRACE_CATEGORIES"] ?? "toplevel,devtools.timeline,disabled-by-default-devtools.timeline").split(","))
    : undefined;
  const processRoots = { server: w.server.pid, chromium: bench.pid };
  const processesBefore = readProcessTimes(processRoots);
  const threadsBefore = readThreadSchedules(processesBefore, FRAME_THREADS);
  const started = Date.now();
  await bare.typeLine("cat big.log; echo ok > stream-done.txt");
  // On the page's clock: the command typed (its echo drawn key by key), then the shell's output arriving.
  const entered = await run(bare, () => performance.now());
  await expect.poll(() => existsSync(join(root, "stream-done.txt")), { timeout: 300_000, interval: 100 }).toBe(true);
  const shellDone = Date.now() - started;
  const processesAtDone = readProcessTimes(processRoots);
  const threadsAtDone = readThreadSchedules(processesAtDone, FRAME_THREADS);
  const doneAt = await run(bare, () => performance.now());
  // Settled: a full second without a frame longer than 50 ms (a busy shared machine jitters below that) and without
  // output being written into the surface, at most 60 s.
  const settled = await run(
    bare,
    () =>
      new Promise<boolean>((resolve) => {
        const until = performance.now() + 60_000;
        const check = () => {
          const now = performance.now();
          const quiet =
            now - (window as unknown as { streamBench: { lastLong: number } }).streamBench.lastLong > 1000 &&
            now - (window as unknown as { lastPortMessage: number }).lastPortMessage > 1000;
          if (quiet || now > until) resolve(quiet);
          else setTimeout(check, 200);
        };
        check();
      }),
  );
  const pageIdle = Date.now() - started - (settled ? 1000 : 0);
  const processesSettled = readProcessTimes(processRoots);
  const threadsSettled = readThreadSchedules(processesSettled, FRAME_THREADS);
  for (const loop of busy.splice(0)) loop.kill("SIGKILL");
  if (stopTrace) {
    const buffer = await stopTrace();
    browser!.close();
    // A path keeps the raw trace there (it opens in the browser's performance panel).
    if (tracePath !== "1") writeFileSync(tracePath!, buffer);
    const events = parseTrace(buffer);
    // The browser holds more than one renderer (the blank page's before the app's): the page's is the busiest.
    const mains = events.filter((event) => event.ph === "M" && event.name === "thread_name" && event.args?.name === "CrRendererMain");
    const busiest = mains
      .map((main) => ({ main, count: events.filter((event) => event.pid === main.pid && event.tid === main.tid).length }))
      .sort((a, b) => b.count - a.count)[0]?.main;
    const slices = rendererMainSlices(events.filter((event) => event.ph !== "M" || event === busiest || event.name !== "thread_name" || event.args?.name !== "CrRendererMain"));
    const tasks = outermostTasks(slices);
    const cpu = (event: TraceEvent) => (event.tdur ?? event.dur!) / 1000;
    const busy = tasks.reduce((sum, event) => sum + cpu(event), 0);
    const long = tasks.filter((event) => cpu(event) > FRAME_GOAL_MS).length;
    const kinds = [...selfTimeByKind(slices, TRACED_WORK, "tdur")].sort((a, b) => b[1] - a[1]);
    console.log(
      `trace: main-thread tasks ${tasks.length}, processor time in them ${busy.toFixed(0)} ms (${tasks.length > 0 ? ((busy / tasks.length) * 1000).toFixed(0) : 0} µs a task), ` +
        `${long} over 16.7 ms; by kind (processor ms): ${kinds.map(([kind, ms]) => `${kind} ${ms.toFixed(0)}`).join(", ")}`,
    );
    // Tasks by what they ran: a socket message (its handler and the stream items it delivered), the surface's writes
    // into the core, a frame (animation callbacks, style, layout, paint), anything else.
    const byTask = new Map<string, { count: number; ms: number }>();
    let index = 0;
    for (const task of tasks) {
      const end = task.ts + task.dur!;
      let kind = "other";
      while (index < slices.length && slices[index]!.ts < task.ts) index++;
      for (let inner = index; inner < slices.length && slices[inner]!.ts < end; inner++) {
        const slice = slices[inner]!;
        const name = slice.name === "FunctionCall" ? (slice.args?.data?.functionName ?? "") : slice.name;
        if (name.endsWith("socket.onmessage")) kind = "socket message";
        else if (name.endsWith("port1.onmessage")) kind = "surface write";
        else if (FRAME_WORK.has(slice.name)) kind = "frame";
        else continue;
        break;
      }
      const entry = byTask.get(kind) ?? { count: 0, ms: 0 };
      entry.count += 1;
      entry.ms += cpu(task);
      byTask.set(kind, entry);
    }
    console.log(
      `trace: tasks by what they ran (processor ms, count, µs each): ${[...byTask]
        .sort((a, b) => b[1].ms - a[1].ms)
        .map(([kind, { count, ms }]) => `${kind} ${ms.toFixed(0)} / ${count} (${((ms / count) * 1000).toFixed(0)})`)
        .join(", ")}`,
    );
    // The display compositor draws every frame that changed (in software here, as chromium runs without a GPU): a
    // frame it takes longer than a refresh to draw holds back the next one whatever the page's main thread does.
    const draws = displayCompositorDraws(events)
      .map(cpu)
      .filter((ms) => ms >= 1);
    console.log(
      `trace: display compositor frames drawn ${draws.length}, processor time ${draws.reduce((sum, ms) => sum + ms, 0).toFixed(0)} ms, ` +
        `per frame ${JSON.stringify(stats(draws))} ms, over 16.7 ms: ${draws.filter((ms) => ms > FRAME_GOAL_MS).length}`,
    );
  }
  // The drawer as the user sees it once the stream is through: the log's last lines and the shell's prompt.
  const screenshot = fileURLToPath(new URL("../../build/screenshots/terminal-stream/after-10-mb-cat.png", import.meta.url));
  mkdirSync(dirname(screenshot), { recursive: true });
  writeFileSync(screenshot, await bare.screenshot());
  const record = await run(
    bare,
    () => (window as unknown as { streamBench: { frames: number[]; frameEnds: number[]; lateness: number[]; lastLongTask: number; longTasks: number } }).streamBench,
  );
  const sockets = await run(bare, () => (window as unknown as { socketCounts: { received: number; sent: number; sizes: number[] } }).socketCounts);
  const frames = stats(record.frames);
  const mainThreadDone = record.longTasks === 0 ? 0 : record.lastLongTask - idle.started;
  console.log(
    `10 MB cat: shell done after ${shellDone} ms, page ${settled ? "settled" : "still busy"} after ${pageIdle} ms ` +
      `(${((FILE_BYTES / 1024 / 1024) / (pageIdle / 1000)).toFixed(2)} MB/s end to end)`,
  );
  console.log(
    `frame times while streaming: ${JSON.stringify(frames)} ms; dropped (over ${DROPPED_FRAME_MS.toFixed(1)} ms): ` +
      `${record.frames.filter((t) => t > DROPPED_FRAME_MS).length} of ${record.frames.length}; raw over ${FRAME_GOAL_MS} ms: ` +
      `${record.frames.filter((t) => t > FRAME_GOAL_MS).length}; over 50 ms: ${record.frames.filter((t) => t > 50).length}`,
  );
  // The dropped frames by the run's phase: while the command is typed, while the shell's output comes (its reader,
  // the server and `cat` share the cores with the page), while the page writes what is left after the shell is done.
  const phases = [
    ["typing the command", (end: number) => end <= entered],
    ["output coming", (end: number) => end > entered && end <= doneAt],
    ["after the shell is done", (end: number) => end > doneAt],
  ] as const;
  console.log(
    `dropped frames by phase: ${phases
      .map(([name, inPhase]) => {
        const intervals = record.frames.filter((_, index) => inPhase(record.frameEnds[index]!));
        return `${name} ${intervals.filter((t) => t > DROPPED_FRAME_MS).length} of ${intervals.length}`;
      })
      .join(", ")} (shell done seen ${(doneAt - entered).toFixed(0)} ms after the command)`,
  );
  console.log(
    `socket messages from the run's start: ${sockets.received} received, ${sockets.sent} sent; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}; ` +
      `busy loops beside the page: ${busyLoops}`,
  );
  const kib = sockets.sizes.map((size) => size / 1024);
  console.log(
    `socket messages received by size (KiB of text): ${JSON.stringify(stats(kib))}, over 64 KiB: ${kib.filter((size) => size > 64).length}, ` +
      `${(kib.reduce((sum, size) => sum + size, 0) / 1024).toFixed(1)} MiB in all`,
  );
  // What every process took from the cores, the page's only part of it: while the shell ran (its reader, the server
  // and `cat` beside the page) and from then until the page settled (the second at rest included).
  const processTime = (before: typeof processesBefore, after: typeof processesBefore) =>
    processTimeBetween(before, after)
      .map(([label, ms]) => `${label} ${ms}`)
      .join(", ");
  console.log(
    `processor time by process (ms, /proc): while the shell ran: ${processTime(processesBefore, processesAtDone)}; ` +
      `then until settled: ${processTime(processesAtDone, processesSettled)}`,
  );
  // Time the threads that make a frame spent ready to run but waiting for a processor: a frame is late when its
  // thread waits, and these tell whether the page's main thread or a compositor did (the kernel's own accounting).
  console.log(
    `waiting for a processor (ms, /proc schedstat): while the shell ran: ${threadWaitsBetween(threadsBefore, threadsAtDone, FRAME_THREADS)}; ` +
      `then until settled: ${threadWaitsBetween(threadsAtDone, threadsSettled, FRAME_THREADS)}`,
  );
  console.log(`50 ms timer lateness (input wait): ${JSON.stringify(stats(record.lateness))} ms`);
  console.log(
    `main-thread tasks over 50 ms: ${record.longTasks}, the last ending ${mainThreadDone.toFixed(0)} ms after the run started; ` +
      `the page at rest before (5 s, drawer open): frames ${JSON.stringify(stats(idle.frames))} ms, dropped: ` +
      `${idle.frames.filter((t) => t > DROPPED_FRAME_MS).length} of ${idle.frames.length}, raw over ${FRAME_GOAL_MS} ms: ` +
      `${idle.frames.filter((t) => t > FRAME_GOAL_MS).length}; page ${idle.size} px`,
  );
  if (profiler && profilePath) {
    const { profile } = await profiler.send<{ profile: CpuProfile }>("Profiler.stop");
    writeFileSync(profilePath, JSON.stringify(profile));
    console.log(`CPU profile in ${profilePath}; own time by function:\n${heaviest(profile, 30).join("\n")}`);
  }
  expect(record.frames.length).toBeGreaterThan(0);
  bare.connection.close();
}
