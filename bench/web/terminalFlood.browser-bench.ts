// `seq 1 2000000` in a thread's terminal drawer, against a real `kavri serve` (bash on a pseudo-terminal, the output
// streamed through `terminal.attach` into the terminal surface): the time from the command's Enter until its last line
// is drawn on the terminal's canvas and that frame has begun, beside the same command run through a bare
// pseudo-terminal (`script`, its output thrown away), the floor. Goal: at most 1.5 times the floor. Also the frame
// intervals meanwhile (goal: none over 33 ms), and keys pressed during the flood: from the key's event until the start
// of the frame after its handler (goal: within one frame, 16.7 ms), with how long the key waited before its handler
// ran. Prints figures; asserts only that the flood ran. The page runs in the benchmark's own chromium, driven over a
// bare DevTools connection (terminalStreamBrowser.ts).
//
// Run from the repository root (KAVRI_BIN as for the browser tests), on cores of its own:
//   taskset -c 0-3 npx vitest run --config bench/web/terminalStream.vitest.config.ts terminalFlood
// TERMINAL_FLOOD_LINES sets the count (2,000,000); TERMINAL_FLOOD_RUNS the runs (3, each in a fresh drawer's shell
// after `clear`); KAVRI_BENCH_BUSY=<n> runs n busy loops beside the page during the runs (on the same cores);
// TERMINAL_FLOOD_PROFILE=cpu prints a processor profile of the page over the last run (self time by function and file;
// with TERMINAL_FLOOD_PROFILE_TOTAL=1 also time with callees). TERMINAL_FLOOD_TRACE=1 (or a file to keep it in)
// records a chromium trace of the last run and names, for every frame interval over 33 ms, what the page's main thread
// ran in it (socket messages, the surface's writes, frames, collections) and what the display compositor drew.
import { type ChildProcess, spawn, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";
import { useRealWorkspace } from "../../apps/web/browser-tests/realWorkspace.ts";
import type { CDPSession } from "playwright-core";
import { profileSpans } from "./cpuProfile.ts";
import { displayCompositorDraws, markedSpans, parseTrace, rendererMainSlices, outermostTasks, type TraceEvent } from "./chromeTrace.ts";
import { processTimeBetween, readProcessTimes } from "./processTimes.ts";
import { sampleFigures } from "./stats.ts";
import { type BarePage, launchBenchChromium, openThreadTerminal, startTrace } from "./terminalStreamBrowser.ts";

const workspace = useRealWorkspace();
const VIEWPORT = { width: 1400, height: 900 };
const LINES = Number(process.env["TERMINAL_FLOOD_LINES"] ?? 2_000_000);
const RUNS = Number(process.env["TERMINAL_FLOOD_RUNS"] ?? 3);
const GOAL_RATIO = 1.5;
const FRAME_LIMIT_MS = 33;
const KEY_GOAL_MS = 16.7;
const KEY_EVERY_MS = 200;
const PROFILE = process.env["TERMINAL_FLOOD_PROFILE"] === "cpu";
const TRACE_TO = process.env["TERMINAL_FLOOD_TRACE"] ?? "";
const TRACE = TRACE_TO !== "";
// The page marks each frame interval over the limit as a user timing span of this name (`…:end` at its end).
const LONG_FRAME_MARK = "floodLongFrame";

interface FloodRecord {
  armed: boolean;
  enter: number;
  lastLineDrawn: number;
  painted: number;
  frames: number[];
  keys: Array<{ waited: number; toFrame: number }>;
  /** Each socket message received meanwhile: its text's length and how long the page took to handle it. */
  messages: Array<{ units: number; ms: number }>;
}

/** Runs `source` (a function's text) in the page. */
const run = <T>(page: BarePage, source: string): Promise<T> => page.evaluate<T>(`(${source})()`);

/** The floor: the same command through a bare pseudo-terminal, its output read and thrown away; milliseconds. */
const barePty = (): number => {
  const started = process.hrtime.bigint();
  const result = spawnSync("script", ["-qfec", `seq 1 ${LINES}`, "/dev/null"], { stdio: ["ignore", "ignore", "inherit"] });
  if (result.status !== 0) throw new Error(`script ended with ${result.status}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
};

test(`seq 1 ${LINES} in the drawer's terminal, to its last line on screen, beside a bare pseudo-terminal`, async () => {
  const w = workspace();
  const project = await w.gitProject("Flood project");
  const threadId = await w.thread(project.projectId, "Flood");
  const bench = await launchBenchChromium(VIEWPORT);
  const busy: ChildProcess[] = [];
  try {
    const last = String(LINES);
    const bare = await openThreadTerminal(w, threadId, bench, VIEWPORT, () => {
      // The last line of the output is drawn as a run of its own: the moment it is on the canvas.
      const record = { armed: false, enter: 0, lastLineDrawn: 0, painted: 0, frames: [] as number[], keys: [] as Array<{ waited: number; toFrame: number }>, messages: [] as Array<{ units: number; ms: number }>, last: "" };
      (window as unknown as { floodBench: typeof record }).floodBench = record;
      // A message is handled in one task: its handler and the work its promises do run between the listener added
      // first (before the page's own) and the one added after it.
      const Native = window.WebSocket;
      window.WebSocket = class extends Native {
        constructor(url: string | URL, protocols?: string | string[]) {
          super(url, protocols);
          let began = 0;
          let units = 0;
          const after = () => {
            if (record.armed && record.enter > 0 && record.painted === 0) record.messages.push({ units, ms: performance.now() - began });
          };
          this.addEventListener("message", (event: MessageEvent) => {
            began = performance.now();
            units = typeof event.data === "string" ? event.data.length : 0;
          });
          this.addEventListener("open", () => this.addEventListener("message", after), { once: true });
        }
      };
      const fillText = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (this: CanvasRenderingContext2D, text: string, ...rest: [number, number, number?]) {
        if (record.armed && record.lastLineDrawn === 0 && text === record.last) record.lastLineDrawn = performance.now();
        return fillText.call(this, text, ...rest);
      } as CanvasRenderingContext2D["fillText"];
      let previous = 0;
      const frame = (now: number) => {
        if (record.armed && record.enter > 0 && record.painted === 0) {
          if (previous > 0) record.frames.push(now - previous);
          if (previous > 0 && now - previous > 33) {
            performance.mark("floodLongFrame", { startTime: previous });
            performance.mark("floodLongFrame:end", { startTime: now });
          }
          if (record.lastLineDrawn > 0) record.painted = now;
        }
        previous = now;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      document.addEventListener(
        "keydown",
        (event) => {
          if (!record.armed) return;
          if (event.key === "Enter" && record.enter === 0) record.enter = event.timeStamp;
          else if (record.enter > 0 && record.painted === 0) {
            const handled = performance.now();
            requestAnimationFrame(() => record.keys.push({ waited: handled - event.timeStamp, toFrame: performance.now() - event.timeStamp }));
          }
        },
        true,
      );
    });
    const busyLoops = Number(process.env["KAVRI_BENCH_BUSY"] ?? 0);
    for (let n = 0; n < busyLoops; n++) busy.push(spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
    const floors: number[] = [];
    const results: Array<FloodRecord & { total: number; processorTime: Array<[string, number]> }> = [];
    for (let index = 0; index < RUNS; index += 1) {
      floors.push(barePty());
      await bare.typeLine("clear");
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await run(bare, `() => Object.assign(window.floodBench, { armed: true, enter: 0, lastLineDrawn: 0, painted: 0, frames: [], keys: [], messages: [], last: ${JSON.stringify(last)} })`);
      const profiled = PROFILE && index === RUNS - 1 ? profileSpans(bare.connection as unknown as CDPSession, { inclusive: process.env["TERMINAL_FLOOD_PROFILE_TOTAL"] === "1" }) : undefined;
      await profiled?.start();
      const browser = TRACE && index === RUNS - 1 ? await bench.browser() : undefined;
      const stopTrace = browser ? await startTrace(browser, ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8", "disabled-by-default-v8.gc", "viz"]) : undefined;
      const roots = { server: w.server.pid, chromium: bench.pid };
      const timesBefore = readProcessTimes(roots);
      await bare.typeLine(`seq 1 ${LINES}`);
      // Keys while the flood comes: a letter each, which the shell reads once the flood is through.
      const deadline = Date.now() + 300_000;
      // Polled by a number only: the whole record (thousands of frames and messages) copied out of the page every
      // poll was a task of 10 to 17 ms in the page, a long frame of the benchmark's own.
      for (;;) {
        if (await run<boolean>(bare, "() => window.floodBench.painted > 0")) break;
        if (Date.now() > deadline) {
          const record = await run<FloodRecord>(bare, "() => window.floodBench");
          throw new Error(`the last line was not drawn: ${JSON.stringify({ ...record, frames: record.frames.length, messages: record.messages.length })}`);
        }
        await bare.connection.send("Input.dispatchKeyEvent", { type: "keyDown", key: "x", code: "KeyX", text: "x", windowsVirtualKeyCode: 88 });
        await bare.connection.send("Input.dispatchKeyEvent", { type: "keyUp", key: "x", code: "KeyX", windowsVirtualKeyCode: 88 });
        await new Promise((resolve) => setTimeout(resolve, KEY_EVERY_MS));
      }
      // Processor time by process over the run: what the flood cost the page and the rest, less moved by other
      // programs' load than its frame times.
      const processorTime = processTimeBetween(timesBefore, readProcessTimes(roots));
      await run(bare, "() => { window.floodBench.armed = false; }");
      const record = await run<FloodRecord>(bare, "() => window.floodBench");
      if (stopTrace) {
        const buffer = await stopTrace();
        browser!.close();
        // A path keeps the raw trace there (it opens in the browser's performance panel).
        if (TRACE_TO !== "1") writeFileSync(TRACE_TO, buffer);
        printLongFrames(parseTrace(buffer));
      }
      if (profiled) {
        await profiled.stop();
        profiled.print(`the page over run ${index + 1}`);
      }
      // the letters typed meanwhile are taken off the shell's line again
      await bare.connection.send("Input.dispatchKeyEvent", { type: "keyDown", key: "u", code: "KeyU", modifiers: 2, windowsVirtualKeyCode: 85 });
      await bare.connection.send("Input.dispatchKeyEvent", { type: "keyUp", key: "u", code: "KeyU", modifiers: 2, windowsVirtualKeyCode: 85 });
      results.push({ ...record, total: record.painted - record.enter, processorTime });
    }
    for (const loop of busy.splice(0)) loop.kill("SIGKILL");
    const screenshot = fileURLToPath(new URL("../../build/screenshots/terminal-stream/after-seq-flood.png", import.meta.url));
    mkdirSync(dirname(screenshot), { recursive: true });
    writeFileSync(screenshot, await bare.screenshot());
    bare.connection.close();

    const floor = Number(sampleFigures(floors).p50);
    const cores = /Cpus_allowed_list:\s*(\S+)/.exec(readFileSync("/proc/self/status", "utf8"))?.[1] ?? "?";
    console.log(
      `seq 1 ${LINES}: bare pseudo-terminal (script) ${floors.map((ms) => ms.toFixed(0)).join(", ")} ms; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}, ` +
        `busy loops beside the page ${busyLoops}, cores ${cores}`,
    );
    const byLength = (a: { ms: number }, b: { ms: number }) => b.ms - a.ms;
    for (const [index, result] of results.entries()) {
      const ratio = result.total / floor;
      const over = result.frames.filter((ms) => ms > FRAME_LIMIT_MS);
      const keys = result.keys.map((key) => key.toFrame);
      const slowKeys = keys.filter((ms) => ms > KEY_GOAL_MS).length;
      console.log(
        `  run ${index + 1}: Enter to the last line drawn ${(result.lastLineDrawn - result.enter).toFixed(0)} ms, to that frame ${result.total.toFixed(0)} ms: ` +
          `${ratio.toFixed(2)}× the bare pseudo-terminal's median ${floor.toFixed(0)} ms (goal ≤${GOAL_RATIO}×: ${ratio <= GOAL_RATIO ? "met" : "not met"}); ` +
          `frames ${result.frames.length}, longest ${Math.max(0, ...result.frames).toFixed(1)} ms, over ${FRAME_LIMIT_MS} ms: ${over.length} (goal none: ${over.length === 0 ? "met" : "not met"}); ` +
          `keys ${keys.length}: key to the next frame ${JSON.stringify(sampleFigures(keys.length ? keys : [0]))} ms, over ${KEY_GOAL_MS} ms: ${slowKeys} ` +
          `(goal none: ${slowKeys === 0 ? "met" : "not met"}), waited for its handler max ${Math.max(0, ...result.keys.map((key) => key.waited)).toFixed(1)} ms`,
      );
      console.log(`    processor time by process (ms, /proc): ${result.processorTime.map(([label, ms]) => `${label} ${ms}`).join(", ")}`);
      const messages = result.messages.length > 0 ? result.messages : [{ units: 0, ms: 0 }];
      const slowest = [...messages].sort(byLength).slice(0, 3);
      console.log(
        `    socket messages ${result.messages.length}, KiB of text ${JSON.stringify(sampleFigures(messages.map((message) => message.units / 1024)))}, ` +
          `handled in ${JSON.stringify(sampleFigures(messages.map((message) => message.ms)))} ms; slowest ${slowest.map((message) => `${message.ms.toFixed(1)} ms for ${(message.units / 1024).toFixed(0)} KiB`).join(", ")}`,
      );
    }
    expect(results.length).toBe(RUNS);
  } finally {
    for (const loop of busy) loop.kill("SIGKILL");
    await bench.close().catch((error: unknown) => console.warn(`the benchmark's chromium did not close cleanly: ${String(error)}`));
  }
}, 1_800_000);

/**
 * For each frame interval the page marked as long: the renderer main thread's work in it by what ran (a socket
 * message, the surface's writes into the core, a frame's own work, collections, anything else), its longest task, the
 * time it was idle, and the display compositor's draws in it.
 */
const printLongFrames = (events: TraceEvent[]): void => {
  const spans = markedSpans(events, LONG_FRAME_MARK);
  // The page's renderer is the one whose main thread holds the marks.
  const markThread = events.find((event) => event.name === LONG_FRAME_MARK);
  const mains = events.filter((event) => event.ph === "M" && event.name === "thread_name" && event.args?.name === "CrRendererMain");
  const main = mains.find((event) => event.pid === markThread?.pid) ?? mains[0];
  const slices = rendererMainSlices(events.filter((event) => event.ph !== "M" || event === main || event.args?.name !== "CrRendererMain"));
  const tasks = outermostTasks(slices);
  const kindOf = (task: TraceEvent): string => {
    const end = task.ts + task.dur!;
    let gc = 0;
    for (const slice of slices) {
      if (slice.ts < task.ts || slice.ts >= end) continue;
      const name = slice.name === "FunctionCall" ? (slice.args?.data?.functionName ?? "") : slice.name;
      if (name.endsWith("onmessage") && name.includes("socket")) return "socket message";
      if (name.endsWith("port1.onmessage")) return "surface write";
      if (slice.name === "FireAnimationFrame" || slice.name === "UpdateLayoutTree" || slice.name === "Paint" || slice.name === "Layout") return "frame";
      if (slice.name === "MajorGC" || slice.name === "MinorGC" || slice.name.startsWith("V8.GC")) gc += slice.dur!;
    }
    return gc > task.dur! / 2 ? "collection" : "other";
  };
  const draws = displayCompositorDraws(events);
  console.log(`trace of the last run: ${spans.length} frame intervals over ${FRAME_LIMIT_MS} ms`);
  for (const span of spans) {
    const inSpan = tasks.filter((task) => task.ts + task.dur! > span.start && task.ts < span.end);
    const byKind = new Map<string, number>();
    let longest: { kind: string; ms: number } = { kind: "none", ms: 0 };
    let busy = 0;
    for (const task of inSpan) {
      const ms = (Math.min(task.ts + task.dur!, span.end) - Math.max(task.ts, span.start)) / 1000;
      const kind = kindOf(task);
      byKind.set(kind, (byKind.get(kind) ?? 0) + ms);
      busy += ms;
      if (task.dur! / 1000 > longest.ms) longest = { kind, ms: task.dur! / 1000 };
    }
    const drawn = draws.filter((draw) => draw.ts + draw.dur! > span.start && draw.ts < span.end).map((draw) => (draw.dur! / 1000).toFixed(1));
    console.log(
      `  ${((span.end - span.start) / 1000).toFixed(1)} ms: main thread busy ${busy.toFixed(1)} ms (${[...byKind]
        .sort((a, b) => b[1] - a[1])
        .map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`)
        .join(", ")}), longest task ${longest.ms.toFixed(1)} ms (${longest.kind}); compositor draws ${drawn.join(", ") || "none"} ms`,
    );
  }
};
