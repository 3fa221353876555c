// The thread view in the browser tests' chromium against a real `kavri serve` whose real claude CLI talks to the
// loopback Messages API stand-in: two threads of three long answers each.
//
// - Thread switch (the product build, in a chromium of the bench's own driven over a bare DevTools connection): time
//   from a click on the thread's sidebar row to its rows and prompt in the DOM,
//   and to the frame after them, switching back and forth between the two loaded threads (goal 100 ms). Both
//   threads' timelines are kept mounted after their first visit, so this times showing a kept timeline. The frame
//   intervals from the route change until the switch's deferred work is done are recorded too (goal: no frame over
//   16.7 ms), beside those of the page at rest (the frame clock's jitter on the loaded machine).
//   A click runs the route change as the document's view transition (the routed pane's old image fading out), as it
//   does for a user; the intervals are also split at the transition's first frame (the browser's hold before it,
//   then the frames of the fade and after); THREAD_VIEW_BENCH_REDUCED_MOTION=1 asks for reduced motion, which takes the transition (and every
//   other motion) away, to time the switch's own work apart from the cross-fade's frames.
// - THREAD_VIEW_BENCH_ONLY=switch stops after the switch in the product build.
// - THREAD_VIEW_BENCH_COUNTS=1 also counts the calls of the page's functions over ten more switches (the engine's
//   precise call counts; the load does not move them): their total per switch and the busiest functions.
// - THREAD_VIEW_BENCH_TRACE=1 (or a file to keep the trace in) also traces a few switches (THREAD_VIEW_BENCH_TRACED_SWITCHES, 6) and prints, frame by frame, the main thread's processor
//   time in script, style, layout and paint (forced passes apart): what each frame of a switch does; the display
//   compositor's draws (THREAD_VIEW_BENCH_TRACE_CATEGORIES adds categories); and, from the
//   trace's processor samples, the script functions of the switch's first frame (self time and time including what
//   they call, per switch; a build made with `--minify false`, through KAVRI_PRODUCT_DIST, names them);
//   THREAD_VIEW_BENCH_SAMPLED_FRAME=heaviest samples each switch's heaviest frame instead.
// - Reruns per streamed token (a development server, so that every source file is its own script): while a long
//   answer streams into the open thread, how often the functions of the thread view's own files ran (memos,
//   effects, getters), per update of the thread object (one rerun of the view's active-thread memo), counted with
//   the engine's precise coverage call counts; the busiest functions are listed.
// - Where a switch spends its time (the development server): self time per source file and per function from a
//   sampling profile of ten switches.
//
// Prints figures; asserts only that each step happened. The machine is shared: the load average is printed.
//
// Run from the repository root (needs a built kavri, KAVRI_BIN or build/native/apps/kavri/kavri):
//   npx vitest run --config bench/web/threadView.vitest.config.ts
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import { chromium, type Page } from "playwright-core";
import { createServer, type ViteDevServer } from "vite";
import { afterAll, expect, inject, test } from "vitest";
import { installDesktopBridgeStandIn } from "../../apps/web/browser-tests/builtInterface.ts";
import { useRealWorkspace } from "../../apps/web/browser-tests/realWorkspace.ts";
import { displayCompositorDraws, markedSpans, rendererMainSlices, selfTimeByKind, type TraceEvent } from "./chromeTrace.ts";
import { type BarePage, launchBenchChromium } from "./terminalStreamBrowser.ts";

const SWITCH_GOAL_MS = 100;
const FRAME_GOAL_MS = 16.7;
// Headless chromium's frame clock jitters around the refresh (16.8 ms after a 16.6 ms frame); an interval this long
// means a refresh was missed.
const MISSED_MS = 1.5 * FRAME_GOAL_MS;
// How long after the route change a switch's frames are recorded: past the idle-time work it leaves behind.
const SWITCH_FRAMES_MS = 500;
const TRACED_SWITCHES = Number(process.env["THREAD_VIEW_BENCH_TRACED_SWITCHES"] ?? 6);
const TRACE = process.env["THREAD_VIEW_BENCH_TRACE"] ?? "";
const COUNT_CALLS = process.env["THREAD_VIEW_BENCH_COUNTS"] === "1";
const SAMPLED_FRAME = process.env["THREAD_VIEW_BENCH_SAMPLED_FRAME"] ?? "first";
const COUNTED_SWITCHES = 10;
const SWITCHES = 30;
const PROFILED_SWITCHES = 10;
const TURNS_PER_THREAD = 3;
const PROMPT = "[data-testid=composer-editor], [data-testid=thread-composer] textarea";
const workspace = useRealWorkspace({ claude: true });

const stats = (values: ReadonlyArray<number>) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return `mean ${mean.toFixed(1)} ms, p50 ${at(0.5).toFixed(1)}, p95 ${at(0.95).toFixed(1)}, max ${sorted.at(-1)!.toFixed(1)}`;
};

let dev: ViteDevServer | undefined;
afterAll(async () => {
  await dev?.close();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The thread's detail; a dropped connection on the loaded machine is retried a few times. */
const detailOf = async (threadId: string): Promise<{ latestTurn?: { turnId?: string; completedAt?: string | null } | null }> => {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return (await workspace().threadDetail(threadId)) as never;
    } catch (error) {
      if (attempt >= 5) throw new Error(`the thread detail failed: ${String(error)}\n${workspace().server.output().slice(-3_000)}`);
      await sleep(500);
    }
  }
};

/** Runs one turn on `threadId` and waits until the server has finished it. */
const runTurn = async (threadId: string, text: string) => {
  const before = await detailOf(threadId);
  await workspace().startTurn(threadId, text);
  const deadline = Date.now() + 180_000;
  for (;;) {
    const detail = await detailOf(threadId);
    if (detail.latestTurn?.completedAt && detail.latestTurn.turnId !== before.latestTurn?.turnId) return;
    if (Date.now() > deadline) throw new Error(`the turn "${text.slice(0, 30)}" did not finish`);
    await sleep(250);
  }
};

/** Runs a function with one argument in the page: through Playwright, or as source over a bare DevTools connection. */
type InPage = <A, R>(fn: (arg: A) => R | Promise<R>, arg: A) => Promise<R>;
const inPlaywright =
  (page: Page): InPage =>
  (fn, arg) =>
    page.evaluate(fn as never, arg) as never;
const inBarePage =
  (page: BarePage): InPage =>
  (fn, arg) =>
    page.evaluate(`(${fn.toString()})(${JSON.stringify(arg)})`);

/**
 * In the page: opens the thread by a click on its sidebar row and times it until the thread titled `title` shows its
 * own rows (another timeline than the one shown before: a kept one shown again, or one mounted for the thread) and the
 * prompt. The frame intervals from the click until `SWITCH_FRAMES_MS` after it are recorded, each read from the clock when its
 * animation callback runs (headless chromium hands a late frame the timestamp of the refresh it was due at). The
 * stretch is marked for a trace ("thread-switch" until "thread-switch:end").
 */
const switchTo = (page: InPage, hash: string, title: string) =>
  page(
    ({ hash, title, prompt, window: frameWindow }) =>
      new Promise<{ rows: number; painted: number; frames: number[]; held: number }>((resolve) => {
        const shownTimeline = () =>
          document.querySelector('[data-kept-timeline][data-shown="true"] [data-chat-timeline]') ?? document.querySelector("[data-chat-timeline]");
        const previous = shownTimeline();
        const frames: number[] = [];
        let result: { rows: number; painted: number } | null = null;
        let last = performance.now();
        const started = last;
        // How many of the intervals came before the view transition's first frame: the browser draws nothing of the
        // page from the old view's capture until the new view is ready.
        let transitionReady = false;
        let held = -1;
        const frame = () => {
          const now = performance.now();
          frames.push(now - last);
          last = now;
          if (transitionReady && held < 0) held = frames.length;
          if (now - started < frameWindow || result === null) {
            requestAnimationFrame(frame);
            return;
          }
          performance.mark("thread-switch:end");
          resolve({ ...result, frames, held: Math.max(held, 0) });
        };
        const ready = () => {
          const timeline = shownTimeline();
          return (
            timeline !== null &&
            timeline !== previous &&
            timeline.querySelector("[data-assistant-message], [data-user-bubble]") !== null &&
            document.querySelector("[data-testid=thread-title]")?.textContent?.includes(title) === true &&
            document.querySelector(prompt) !== null
          );
        };
        const done = () => {
          observer.disconnect();
          const rows = performance.now() - started;
          requestAnimationFrame(() => setTimeout(() => (result = { rows, painted: performance.now() - started }), 0));
        };
        const observer = new MutationObserver(() => {
          if (ready()) done();
        });
        observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["data-shown"] });
        // Opened as a user does, by a click on the thread's sidebar row (the router then adds the history entry; a
        // hash written directly would add one the router has to rewrite, a cost no user pays).
        const [, environmentId, threadId] = hash.split("/").map(decodeURIComponent);
        const row = document.querySelector<HTMLElement>(`li[data-thread-key="${CSS.escape(`${environmentId}:${threadId}`)}"] [data-slot="thread-row"]`);
        if (row === null) throw new Error(`no sidebar row for ${hash}`);
        performance.mark("thread-switch");
        requestAnimationFrame(frame);
        row.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, detail: 1 }));
        const transition = (document as Document & { activeViewTransition?: ViewTransition | null }).activeViewTransition;
        transition?.ready.then(
          () => (transitionReady = true),
          () => (transitionReady = true),
        );
        if (ready()) done();
      }),
    { hash, title, prompt: PROMPT, window: SWITCH_FRAMES_MS },
  );

/** In the page: waits until the thread's sidebar row is there (a fresh page builds its rows a few frames after the list). */
const sidebarRowShown = (page: InPage, hash: string) =>
  page(
    (hash) =>
      new Promise<void>((resolve, reject) => {
        const [, environmentId, threadId] = hash.split("/").map(decodeURIComponent);
        const selector = `li[data-thread-key="${CSS.escape(`${environmentId}:${threadId}`)}"] [data-slot="thread-row"]`;
        const deadline = performance.now() + 30_000;
        const look = () => {
          if (document.querySelector(selector) !== null) resolve();
          else if (performance.now() > deadline) reject(new Error(`no sidebar row for ${hash}`));
          else requestAnimationFrame(look);
        };
        look();
      }),
    hash,
  );

/** The page's frame intervals while it is left alone for `ms`. */
const framesAtRest = (page: InPage, ms: number) =>
  page(
    (ms) =>
      new Promise<number[]>((resolve) => {
        const frames: number[] = [];
        let last = performance.now();
        const started = last;
        const frame = () => {
          const now = performance.now();
          frames.push(now - last);
          last = now;
          if (now - started < ms) requestAnimationFrame(frame);
          else resolve(frames);
        };
        requestAnimationFrame(frame);
      }),
    ms,
  );

const frameCounts = (frames: ReadonlyArray<number>) =>
  `longest ${Math.max(0, ...frames).toFixed(1)} ms; over ${FRAME_GOAL_MS} ms: ${frames.filter((ms) => ms > FRAME_GOAL_MS).length}, ` +
  `over ${MISSED_MS.toFixed(0)} ms (a refresh missed): ${frames.filter((ms) => ms > MISSED_MS).length} of ${frames.length}`;

// Kinds of work in chromium's trace; a kind nested in another is taken out of its parent's time.
const TRACED_WORK = new Set([
  "RunTask", "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks", "v8.callFunction", "MinorGC", "MajorGC",
  "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "HitTest", "IntersectionObserverController::computeIntersections", "ResizeObserverController::handleObservations",
]);
const SCRIPT = new Set(["FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks", "v8.callFunction"]);
const KIND_LABEL: Record<string, string> = {
  RunTask: "other", UpdateLayoutTree: "style", Layout: "layout", PrePaint: "paint", Paint: "paint", Layerize: "paint", Commit: "paint",
  MinorGC: "gc", MajorGC: "gc", "IntersectionObserverController::computeIntersections": "observers", "ResizeObserverController::handleObservations": "script",
};

/**
 * The frames of each marked switch in a trace: the main thread's tasks grouped up to and including the task that
 * runs the frame's rendering update (pre-paint), with their processor time by kind; a style or layout pass inside script was forced by a
 * read of sizes or positions.
 */
const switchFrames = (events: ReadonlyArray<TraceEvent>) => {
  const slices = rendererMainSlices(events as TraceEvent[]);
  const switches: Array<Array<{ at: number; cpu: number; tasks: number; longestTask: number; kinds: Map<string, number>; spans: Array<[number, number]> }>> = [];
  for (const { start, end } of markedSpans(events, "thread-switch")) {
    // chromium names a thread's tasks either way, by version, or both, one inside the other: the outermost only
    const tasks: TraceEvent[] = [];
    for (const event of slices) {
      if ((event.name !== "RunTask" && event.name !== "ThreadControllerImpl::RunTask") || event.ts + event.dur! < start || event.ts > end) continue;
      const last = tasks.at(-1);
      if (last && event.ts < last.ts + last.dur!) continue;
      tasks.push(event);
    }
    const frames: Array<{ at: number; cpu: number; tasks: number; longestTask: number; kinds: Map<string, number>; spans: Array<[number, number]> }> = [];
    let open: TraceEvent[] = [];
    const close = () => {
      if (open.length === 0) return;
      const inside = slices.filter((event) => open.some((task) => event.ts >= task.ts && event.ts + event.dur! <= task.ts + task.dur!));
      const kinds = selfTimeByKind(inside, TRACED_WORK, "tdur", (event, around) => {
        if ((event.name === "UpdateLayoutTree" || event.name === "Layout") && around.some((kind) => kind === "script")) return `forced ${KIND_LABEL[event.name]}`;
        return SCRIPT.has(event.name) ? "script" : (KIND_LABEL[event.name] ?? event.name);
      });
      const cpu = open.reduce((sum, task) => sum + (task.tdur ?? task.dur!), 0) / 1000;
      const longestTask = Math.max(...open.map((task) => task.tdur ?? task.dur!)) / 1000;
      const spans = open.map((task): [number, number] => [task.ts, task.ts + task.dur!]);
      frames.push({ at: (open[0]!.ts - start) / 1000, cpu, tasks: open.length, longestTask, kinds, spans });
      open = [];
    };
    for (const task of tasks) {
      open.push(task);
      // The task that runs the frame's rendering update (its pre-paint) ends the frame, whether or not anything was
      // repainted: a frame of the fade whose update paints nothing is a frame all the same, and grouping until the
      // next paint summed a quarter second of short frames into one.
      const drawsFrame = slices.some((event) => event.name === "PrePaint" && event.ts >= task.ts && event.ts < task.ts + task.dur!);
      if (drawsFrame) close();
    }
    close();
    switches.push(frames);
  }
  return switches;
};

/**
 * The display compositor's frames in each marked switch: the processor time of each of its draws, from the switch's
 * start mark to its end mark. Empty when the trace has no such thread.
 */
const compositorDraws = (events: ReadonlyArray<TraceEvent>) => {
  const draws = displayCompositorDraws(events);
  if (draws.length === 0) return [];
  return markedSpans(events, "thread-switch").map(({ start, end }) =>
    draws.filter((event) => event.ts >= start && event.ts <= end).map((event) => ({ at: (event.ts - start) / 1000, cpu: (event.tdur ?? event.dur!) / 1000 })),
  );
};

/**
 * Processor time per marked switch on the threads that make and draw its frames: the page's main thread, its
 * compositor and raster threads, and the display compositor (the outermost tasks' thread time, start mark to end mark).
 */
const threadTimes = (events: ReadonlyArray<TraceEvent>) => {
  const threads = new Map<string, string>();
  for (const event of events) {
    if (event.ph !== "M" || event.name !== "thread_name") continue;
    const name = String(event.args?.name ?? "");
    const kind =
      name === "CrRendererMain" ? "main" : name === "Compositor" ? "compositor" : name.startsWith("CompositorTileWorker") ? "raster" : name === "VizCompositorThread" ? "display" : undefined;
    if (kind) threads.set(`${event.pid}:${event.tid}`, kind);
  }
  const tasks = events
    .filter((event) => event.ph === "X" && (event.name === "ThreadControllerImpl::RunTask" || event.name === "RunTask") && threads.has(`${event.pid}:${event.tid}`))
    .sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
  // the outermost task of each thread only
  const outer: TraceEvent[] = [];
  const openUntil = new Map<string, number>();
  for (const task of tasks) {
    const key = `${task.pid}:${task.tid}`;
    if ((openUntil.get(key) ?? 0) > task.ts) continue;
    openUntil.set(key, task.ts + task.dur!);
    outer.push(task);
  }
  return markedSpans(events, "thread-switch").map(({ start, end }) => {
    const times = new Map<string, number>();
    for (const task of outer) {
      if (task.ts < start || task.ts > end) continue;
      const kind = threads.get(`${task.pid}:${task.tid}`)!;
      times.set(kind, (times.get(kind) ?? 0) + (task.tdur ?? task.dur!) / 1000);
    }
    return times;
  });
};

/**
 * The main thread's processor samples in a trace (the "disabled-by-default-v8.cpu_profiler" category) that fall in
 * the given spans: self time and time including callees (ms) per function, each function counted once per sample.
 */
const sampledFunctions = (events: ReadonlyArray<TraceEvent>, spans: ReadonlyArray<readonly [number, number]>) => {
  type Node = { id: number; parent?: number; callFrame: { functionName: string; url?: string; lineNumber: number } };
  const chunks = new Map<string, { start: number; nodes: Map<number, Node>; samples: Array<{ ts: number; node: number }>; last: number }>();
  for (const event of events as ReadonlyArray<TraceEvent & { id?: string; args?: { data?: Record<string, unknown> } }>) {
    if (event.name !== "Profile" && event.name !== "ProfileChunk") continue;
    const key = `${event.pid}:${event.id}`;
    const data = (event.args?.data ?? {}) as { startTime?: number; cpuProfile?: { nodes?: Node[]; samples?: number[] }; timeDeltas?: number[] };
    if (event.name === "Profile") {
      chunks.set(key, { start: data.startTime ?? event.ts, nodes: new Map(), samples: [], last: data.startTime ?? event.ts });
      continue;
    }
    const profile = chunks.get(key);
    if (!profile) continue;
    for (const node of data.cpuProfile?.nodes ?? []) profile.nodes.set(node.id, node);
    (data.cpuProfile?.samples ?? []).forEach((node, index) => {
      profile.last += data.timeDeltas?.[index] ?? 0;
      profile.samples.push({ ts: profile.last, node });
    });
  }
  const self = new Map<string, number>();
  const total = new Map<string, number>();
  const nameOf = (node: Node) => `${node.callFrame.functionName || "(anonymous)"} ${(node.callFrame.url ?? "").split("/").at(-1) ?? ""}:${node.callFrame.lineNumber + 1}`;
  for (const profile of chunks.values()) {
    profile.samples.sort((a, b) => a.ts - b.ts);
    profile.samples.forEach((sample, index) => {
      if (!spans.some(([from, to]) => sample.ts >= from && sample.ts < to)) return;
      const ms = ((profile.samples[index + 1]?.ts ?? sample.ts) - sample.ts) / 1000;
      const leaf = profile.nodes.get(sample.node);
      if (!leaf || leaf.callFrame.functionName === "(idle)") return;
      self.set(nameOf(leaf), (self.get(nameOf(leaf)) ?? 0) + ms);
      const seen = new Set<string>();
      for (let node: Node | undefined = leaf; node; node = node.parent === undefined ? undefined : profile.nodes.get(node.parent)) {
        const name = nameOf(node);
        if (seen.has(name)) continue;
        seen.add(name);
        total.set(name, (total.get(name) ?? 0) + ms);
      }
    });
  }
  return { self, total };
};

interface CpuProfile {
  readonly nodes: ReadonlyArray<{
    id: number;
    callFrame: { functionName: string; url: string; lineNumber: number };
    children?: ReadonlyArray<number>;
  }>;
  readonly samples: ReadonlyArray<number>;
  readonly timeDeltas: ReadonlyArray<number>;
}

/**
 * Self time (ms) of a sampled profile per source file (the path under the dev server), per function, and for the
 * browser's own functions (layout reads, listeners) per source function that called them.
 */
const selfTimes = (profile: CpuProfile) => {
  const nodes = new Map(profile.nodes.map((node) => [node.id, node.callFrame]));
  const parents = new Map<number, number>();
  for (const node of profile.nodes) for (const child of node.children ?? []) parents.set(child, node.id);
  const fileOf = (url: string) => new URL(url).pathname.replace(/^\/(@fs\/.*?\/(?=apps\/|packages\/|node_modules\/))?/, "");
  const byFile = new Map<string, number>();
  const byFunction = new Map<string, number>();
  const byCaller = new Map<string, number>();
  let total = 0;
  profile.samples.forEach((id, index) => {
    const frame = nodes.get(id);
    const ms = (profile.timeDeltas[index] ?? 0) / 1000;
    if (!frame || frame.functionName === "(idle)" || frame.functionName === "(program)") return;
    total += ms;
    const file = frame.url ? fileOf(frame.url) : `(${frame.functionName || "native"})`;
    byFile.set(file, (byFile.get(file) ?? 0) + ms);
    const where = `${frame.functionName || "(anonymous)"} ${file}:${frame.lineNumber + 1}`;
    byFunction.set(where, (byFunction.get(where) ?? 0) + ms);
    if (frame.url) return;
    let caller = parents.get(id);
    while (caller !== undefined && !nodes.get(caller)?.url) caller = parents.get(caller);
    const from = caller === undefined ? undefined : nodes.get(caller);
    const key = `${frame.functionName || "(native)"} <- ${from ? `${from.functionName || "(anonymous)"} ${fileOf(from.url)}:${from.lineNumber + 1}` : "(none)"}`;
    byCaller.set(key, (byCaller.get(key) ?? 0) + ms);
  });
  return { byFile, byFunction, byCaller, total };
};

const SCREENSHOTS = fileURLToPath(new URL("../../build/screenshots/thread-view-bench/", import.meta.url));

/** Waits for the thread titled `title` and its rows; a time-out leaves a screenshot and the page's text. */
const waitForRows = async (page: Page, title: string, name: string, timeout = 120_000) => {
  try {
    await page.getByTestId("thread-title").filter({ hasText: title }).waitFor({ timeout });
    await page.locator("[data-chat-timeline] [data-assistant-message]").first().waitFor({ state: "attached", timeout: 120_000 });
  } catch (error) {
    await page.screenshot({ path: `${SCREENSHOTS}${name}.png` });
    const bubbles = await page.locator("[data-user-bubble]").allTextContents();
    throw new Error(`${String(error)}\nurl ${page.url()}\nbubbles ${JSON.stringify(bubbles)}\n${(await page.evaluate(() => document.body.innerText)).slice(0, 1_500)}`);
  }
};

test("thread switch and reruns per streamed token", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Bench project");
  const alpha = await w.thread(projectId, "Alpha thread");
  const beta = await w.thread(projectId, "Beta thread");
  for (let turn = 0; turn < TURNS_PER_THREAD; turn += 1) {
    await runTurn(alpha, `alpha-thread question ${turn}: kavri-long please explain the repository`);
    await runTurn(beta, `beta-thread question ${turn}: kavri-long please explain the repository`);
  }
  const route = (threadId: string) => `#/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;

  // Thread switch, in the product build, in a chromium of the bench's own. Playwright opens the thread and
  // disconnects; the switches are driven over a bare DevTools connection that enables no domain. With Playwright's
  // domains on, chromium reports every history entry and socket message to DevTools as well: a switch's pushState
  // cost 2.4 ms and the router's replaceState 1.0 ms that way, against 0.45 and 0.02 ms in a bare page.
  const browser = await chromium.connect(inject("browserEndpoint"));
  const reducedMotion = process.env["THREAD_VIEW_BENCH_REDUCED_MOTION"] === "1";
  // Without scrollbars, as Playwright's headless chromium draws its pages (the browser checks' and the earlier runs'
  // of this bench): with them, a kept timeline shown again waited 60-100 ms for its tiles before the next frame.
  const bench = await launchBenchChromium({ width: 1280, height: 800 }, ["--hide-scrollbars", ...(reducedMotion ? ["--force-prefers-reduced-motion"] : [])]);
  const driver = await chromium.connectOverCDP(bench.endpoint);
  const prepared = driver.contexts()[0]!.pages()[0] ?? (await driver.contexts()[0]!.newPage());
  await prepared.setViewportSize({ width: 1280, height: 800 });
  await w.open(prepared, route(alpha).slice(1));
  await waitForRows(prepared, "Alpha thread", "product-open");
  await driver.close();
  const bare = await bench.page();
  const page = inBarePage(bare);
  // Both threads loaded once before timing.
  await sidebarRowShown(page, route(beta));
  await switchTo(page, route(beta), "Beta thread");
  await switchTo(page, route(alpha), "Alpha thread");
  const rows: number[] = [];
  const painted: number[] = [];
  const frames: number[] = [];
  const longest: number[] = [];
  const holds: number[] = [];
  const afterHold: number[] = [];
  const rest = await framesAtRest(page, 2_000);
  for (let index = 0; index < SWITCHES; index += 1) {
    const [hash, title] = index % 2 === 0 ? [route(beta), "Beta thread"] : [route(alpha), "Alpha thread"];
    const result = await switchTo(page, hash, title);
    rows.push(result.rows);
    painted.push(result.painted);
    frames.push(...result.frames);
    longest.push(Math.max(...result.frames));
    if (result.held > 0) holds.push(result.frames.slice(0, result.held).reduce((sum, ms) => sum + ms, 0));
    afterHold.push(...result.frames.slice(result.held));
    await sleep(150);
  }
  expect(rows.length).toBe(SWITCHES);
  console.log(
    [
      `load average ${loadavg().map((value) => value.toFixed(2)).join(" ")} (shared machine)`,
      `thread switch, ${SWITCHES} switches between two threads of ${TURNS_PER_THREAD} long answers (goal ${SWITCH_GOAL_MS} ms):`,
      `  to the new thread's rows and prompt in the DOM: ${stats(rows)}`,
      `  to the frame after them:                        ${stats(painted)}`,
      `  frames of a switch (${SWITCH_FRAMES_MS} ms from the route change; goal: none over ${FRAME_GOAL_MS} ms): ${frameCounts(frames)}`,
      `  the longest frame of each switch: ${stats(longest)}`,
      holds.length > 0
        ? `  the view transition's hold (click to the transition's first frame, ${holds.length} switches): ${stats(holds)}`
        : `  no view transition ran`,
      `  frames after the transition's first frame: ${frameCounts(afterHold)}`,
      `  the page at rest for 2 s (baseline): ${frameCounts(rest)}`,
    ].join("\n"),
  );

  if (COUNT_CALLS) {
    // Calls per switch of the page's functions, from the engine's precise call counts: a figure the machine's load
    // does not move (a build made with `--minify false` names them).
    const counted = bare.connection;
    await counted.send("Profiler.enable");
    await counted.send("Profiler.startPreciseCoverage", { callCount: true, detailed: false });
    await counted.send("Profiler.takePreciseCoverage"); // resets the counts
    for (let index = 0; index < COUNTED_SWITCHES; index += 1) {
      const [hash, title] = index % 2 === 0 ? [route(beta), "Beta thread"] : [route(alpha), "Alpha thread"];
      await switchTo(page, hash, title);
      await sleep(150);
    }
    const { result } = (await counted.send("Profiler.takePreciseCoverage")) as unknown as {
      result: ReadonlyArray<{ url: string; functions: ReadonlyArray<{ functionName: string; ranges: ReadonlyArray<{ startOffset: number; count: number }> }> }>;
    };
    await counted.send("Profiler.stopPreciseCoverage");
    const calls: Array<{ where: string; count: number }> = [];
    let total = 0;
    for (const script of result) {
      if (!script.url.startsWith("http")) continue;
      for (const fn of script.functions) {
        const range = fn.ranges[0]!;
        if (range.startOffset === 0 || range.count === 0) continue;
        total += range.count;
        calls.push({ where: `${fn.functionName || "(anonymous)"} ${script.url.split("/").at(-1)}@${range.startOffset}`, count: range.count });
      }
    }
    const perSwitch = (count: number) => (count / COUNTED_SWITCHES).toFixed(0).padStart(7);
    console.log(
      [
        `calls of the page's functions per switch (${COUNTED_SWITCHES} switches, precise counts): ${perSwitch(total).trim()}; the busiest:`,
        ...calls.sort((a, b) => b.count - a.count).slice(0, 25).map((entry) => `  ${perSwitch(entry.count)}  ${entry.where}`),
      ].join("\n"),
    );
  }

  if (TRACE !== "") {
    const traced = bare.connection;
    const events: TraceEvent[] = [];
    traced.on("Tracing.dataCollected", (data) => events.push(...(data["value"] as TraceEvent[])));
    await traced.send("Tracing.start", {
      traceConfig: {
        includedCategories: [
          "devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8.execute", "disabled-by-default-v8.cpu_profiler",
          "viz", "toplevel",
          ...(process.env["THREAD_VIEW_BENCH_TRACE_CATEGORIES"] ?? "").split(",").filter((category) => category !== ""),
        ],
      },
      transferMode: "ReportEvents",
    });
    for (let index = 0; index < TRACED_SWITCHES; index += 1) {
      const [hash, title] = index % 2 === 0 ? [route(beta), "Beta thread"] : [route(alpha), "Alpha thread"];
      await switchTo(page, hash, title);
      await sleep(150);
    }
    const complete = new Promise((resolve) => traced.on("Tracing.tracingComplete", resolve));
    await traced.send("Tracing.end");
    await complete;
    if (TRACE !== "1") writeFileSync(TRACE, JSON.stringify({ traceEvents: events }));
    const lines = [`trace of ${TRACED_SWITCHES} switches: each frame's main-thread processor time (ms) by kind, frames with 1 ms or more`];
    const tracedSwitches = switchFrames(events);
    tracedSwitches.forEach((frames, index) => {
      lines.push(`  switch ${index + 1}:`);
      for (const frame of frames) {
        if (frame.cpu < 1) continue;
        const kinds = [...frame.kinds].filter(([, ms]) => ms >= 0.1).sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`).join(", ");
        lines.push(`    +${frame.at.toFixed(0).padStart(4)} ms: ${frame.cpu.toFixed(1).padStart(5)} in ${frame.tasks} tasks, the longest ${frame.longestTask.toFixed(1)} (${kinds})`);
      }
    });
    // Against the goal: every frame of every traced switch (a frame's work is its main thread's processor time, from
    // the end of one rendering update to the end of the next), and the script of the switch's heaviest frame.
    const allFrames = tracedSwitches.flat();
    const frameCpu = allFrames.map((frame) => frame.cpu);
    const heaviestScript = tracedSwitches.map((frames) => Math.max(0, ...frames.map((frame) => frame.kinds.get("script") ?? 0)));
    lines.push(
      `  frames against the goal (main-thread work; over ${FRAME_GOAL_MS} ms: ${frameCpu.filter((ms) => ms > FRAME_GOAL_MS).length} of ${frameCpu.length}, ` +
        `${tracedSwitches.map((frames) => frames.filter((frame) => frame.cpu > FRAME_GOAL_MS).length).join("+")} by switch; ${stats(frameCpu)})`,
      `  the script of each switch's heaviest frame (ms): ${stats(heaviestScript)}`,
    );
    const perThread = threadTimes(events);
    if (perThread.length > 0) {
      const kinds = ["main", "compositor", "raster", "display"];
      const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
      lines.push(
        `  processor time per switch by thread (ms; median ${kinds.map((kind) => `${kind} ${median(perThread.map((times) => times.get(kind) ?? 0)).toFixed(1)}`).join(", ")}):`,
        ...perThread.map((times, index) => `    switch ${index + 1}: ${kinds.map((kind) => `${kind} ${(times.get(kind) ?? 0).toFixed(1)}`).join(", ")}`),
      );
    }
    const draws = compositorDraws(events);
    if (draws.length > 0) {
      const all = draws.flat().map((draw) => draw.cpu).filter((ms) => ms >= 1);
      lines.push(
        `  the display compositor's draws (processor ms; over ${FRAME_GOAL_MS} ms: ${all.filter((ms) => ms > FRAME_GOAL_MS).length} of ${all.length}; ${stats(all)}):`,
        ...draws.map((list, index) => `    switch ${index + 1}: ${list.filter((draw) => draw.cpu >= 1).map((draw) => `+${draw.at.toFixed(0)} ${draw.cpu.toFixed(1)}`).join(", ")}`),
      );
    }
    // The first frame (the click and the old pane's capture), or each switch's heaviest (the route's update).
    const heaviest = SAMPLED_FRAME === "heaviest";
    const sampledFrames = tracedSwitches.flatMap((frames) => {
      const frame = heaviest ? [...frames].sort((a, b) => b.cpu - a.cpu)[0] : frames[0];
      return frame ? frame.spans : [];
    });
    const { self, total } = sampledFunctions(events, sampledFrames);
    const perSwitch = (entries: Map<string, number>) =>
      [...entries]
        .sort((a, b) => b[1] - a[1])
        .slice(0, 30)
        .map(([where, ms]) => `    ${(ms / Math.max(1, tracedSwitches.length)).toFixed(2).padStart(6)} ms  ${where}`);
    lines.push(`  the ${heaviest ? "heaviest" : "first"} frame's sampled functions, per switch: self time`, ...perSwitch(self), `  including what they call`, ...perSwitch(total));
    console.log(lines.join("\n"));
  }
  bare.connection.close();
  await bench.close();
  if (process.env["THREAD_VIEW_BENCH_ONLY"] === "switch") return;

  // Reruns per streamed token, on a development server.
  const vitest = process.env["VITEST"];
  delete process.env["VITEST"];
  try {
    dev = await createServer({
      configFile: fileURLToPath(new URL("../../apps/web/vite.config.ts", import.meta.url)),
      root: fileURLToPath(new URL("../../apps/web/", import.meta.url)),
      logLevel: "warn",
      server: { host: "127.0.0.1", port: 0, hmr: false },
    });
    await dev.listen();
  } finally {
    if (vitest !== undefined) process.env["VITEST"] = vitest;
  }
  const devUrl = dev.resolvedUrls!.local[0]!;
  const devContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await installDesktopBridgeStandIn(devContext, w.server);
  const devPage = await devContext.newPage();
  const cdp = await devContext.newCDPSession(devPage);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.startPreciseCoverage", { callCount: true, detailed: false });
  await devPage.goto(`${devUrl}${route(alpha)}`, { waitUntil: "commit", timeout: 120_000 });
  await waitForRows(devPage, "Alpha thread", "dev-open", 600_000);
  await devPage.locator(PROMPT).first().waitFor({ timeout: 60_000 });
  await devPage.waitForTimeout(2_000);
  // Counts the live reply's visible updates (one per painted change of its text).
  await devPage.evaluate(() => {
    const w = window as unknown as { replyUpdates: number };
    w.replyUpdates = 0;
    let last = "";
    const tick = () => {
      const shown = document.querySelector('[data-kept-timeline][data-shown="true"]') ?? document;
      const replies = shown.querySelectorAll("[data-assistant-message]");
      const text = replies[replies.length - 1]?.textContent ?? "";
      if (text !== last) {
        last = text;
        w.replyUpdates += 1;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await cdp.send("Profiler.takePreciseCoverage"); // resets the counts
  await runTurn(alpha, "alpha-thread streaming: kavri-long please explain the repository once more");
  await devPage.waitForTimeout(1_000);
  const { result } = (await cdp.send("Profiler.takePreciseCoverage")) as {
    result: ReadonlyArray<{ url: string; functions: ReadonlyArray<{ functionName: string; ranges: ReadonlyArray<{ startOffset: number; count: number }> }> }>;
  };
  const replyUpdates = await devPage.evaluate(() => (window as unknown as { replyUpdates: number }).replyUpdates);
  await cdp.send("Profiler.stopPreciseCoverage");

  const viewFile = /\/src\/features\/(?:thread\/(ChatView\.tsx|create[A-Za-z]+\.ts|parts\/[A-Za-z]+\.tsx?)|(timeline\/createThreadTimeline\.ts))(\?|$)/;
  const sources = new Map<string, string>();
  const sourceOf = async (url: string) => {
    if (!sources.has(url)) sources.set(url, await devPage.evaluate((u) => fetch(u).then((response) => response.text()), url));
    return sources.get(url)!;
  };
  let activeThreadUpdates = 0;
  const byFile = new Map<string, number>();
  const busiest: Array<{ where: string; count: number }> = [];
  for (const script of result) {
    const match = viewFile.exec(script.url);
    if (!match) continue;
    const file = (match[1] ?? match[2])!;
    const text = await sourceOf(script.url);
    if (file === "createChatViewContext.ts") {
      const at = text.indexOf("const activeThread = createMemo(");
      const memo = script.functions.find((fn) => fn.ranges[0]!.startOffset > at && at >= 0);
      activeThreadUpdates = memo?.ranges[0]?.count ?? 0;
    }
    for (const fn of script.functions) {
      const range = fn.ranges[0]!;
      if (range.startOffset === 0 || range.count === 0) continue; // the module itself
      byFile.set(file, (byFile.get(file) ?? 0) + range.count);
      const line = text.slice(0, range.startOffset).split("\n").length;
      const snippet = text.slice(range.startOffset, range.startOffset + 60).replace(/\s+/g, " ");
      busiest.push({ where: `${file}:${line} ${fn.functionName || snippet}`, count: range.count });
    }
  }

  // Where a switch spends its time: a sampling profile of switches on the development server (one script per
  // source file, names kept), self time summed per source file and per function.
  await sidebarRowShown(inPlaywright(devPage), route(beta));
  await switchTo(inPlaywright(devPage), route(beta), "Beta thread");
  await switchTo(inPlaywright(devPage), route(alpha), "Alpha thread");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  const devSwitches: number[] = [];
  for (let index = 0; index < PROFILED_SWITCHES; index += 1) {
    const [hash, title] = index % 2 === 0 ? [route(beta), "Beta thread"] : [route(alpha), "Alpha thread"];
    devSwitches.push((await switchTo(inPlaywright(devPage), hash, title)).rows);
    await devPage.waitForTimeout(150);
  }
  const { profile } = (await cdp.send("Profiler.stop")) as { profile: CpuProfile };
  await devContext.close();
  expect(activeThreadUpdates).toBeGreaterThan(0);

  const perUpdate = (count: number) => (count / activeThreadUpdates).toFixed(2);
  const viewTotal = [...byFile].filter(([file]) => !file.startsWith("timeline/")).reduce((sum, [, count]) => sum + count, 0);
  console.log(
    [
      `load average ${loadavg().map((value) => value.toFixed(2)).join(" ")} (shared machine)`,
      `streaming one long answer: ${activeThreadUpdates} updates of the thread object, ${replyUpdates} painted changes of the reply`,
      `  calls of the thread view's functions per update: ${perUpdate(viewTotal)} (timeline model separately below)`,
      ...[...byFile].sort((a, b) => b[1] - a[1]).map(([file, count]) => `    ${file.padEnd(36)} ${perUpdate(count)}`),
      `  busiest functions (calls per update):`,
      ...busiest
        .sort((a, b) => b.count - a.count)
        .slice(0, 15)
        .map((entry) => `    ${perUpdate(entry.count).padStart(6)}  ${entry.where}`),
    ].join("\n"),
  );
  const { byFile: selfByFile, byFunction, byCaller, total } = selfTimes(profile);
  const top = (entries: Map<string, number>, count: number) =>
    [...entries]
      .sort((a, b) => b[1] - a[1])
      .slice(0, count)
      .map(([where, ms]) => `    ${(ms / PROFILED_SWITCHES).toFixed(1).padStart(7)} ms  ${where}`);
  console.log(
    [
      `load average ${loadavg().map((value) => value.toFixed(2)).join(" ")} (shared machine)`,
      `profile of ${PROFILED_SWITCHES} switches on the development server (to rows and prompt ${stats(devSwitches)}):`,
      `  sampled time per switch ${(total / PROFILED_SWITCHES).toFixed(1)} ms; self time per switch by source file:`,
      ...top(selfByFile, 20),
      `  by function:`,
      ...top(byFunction, 25),
      `  the browser's own functions by their caller:`,
      ...top(byCaller, 15),
    ].join("\n"),
  );
}, 1_800_000);
