// The timeline column under a thread of 10,000 messages and 1,000 tool calls, in the browser tests' chromium: time
// from mounting it until its first rows are painted at the live edge, frame times while flinging through it by
// wheel, and what streaming one token into the live reply costs (rows whose contents changed, time to paint); and
// how many of 16 opens showed, in some frame before the whole history was in, other rows than the live edge.
// Prints figures against the goals; asserts only that each step happened.
//
// Run from the repository root:
//   npx vitest run --config bench/web/timeline.vitest.config.ts
// TIMELINE_BENCH_PROFILE=cpu samples the page's main thread (CDP Profiler) during the last open, the fling and the tokens and
// prints the functions and files with the most self time; TIMELINE_BENCH_PROFILE=trace records a chromium trace of
// each and prints the renderer's main-thread self time by kind of work (script, style, layout, paint, commit…),
// with the style and layout passes forced from script counted apart (for the tokens also per token).
// TIMELINE_BENCH_ONLY=tokens skips the opens and the fling and measures only the streamed tokens.
import { loadavg } from "node:os";
import { chromium, type CDPSession, type Page } from "playwright-core";
import { expect, inject, test } from "vitest";
import { sampleFigures } from "./stats.ts";
import { parseTrace, rendererMainSlices, selfTimeByKind } from "./chromeTrace.ts";

const OPEN_GOAL_MS = 200;
const FRAME_GOAL_MS = 16.7;
const RUNS = 5;
const TOKENS = 60;
const SAMPLED_OPENS = 16;

const stats = (values: number[]) => {
  const { mean, p50, p95, max } = sampleFigures(values);
  return { mean, p50, p95, max };
};

const PROFILE = process.env.TIMELINE_BENCH_PROFILE ?? "";
const TOKENS_ONLY = process.env.TIMELINE_BENCH_ONLY === "tokens";

/** Samples the main thread when profiling by CPU; the returned stop prints the self time by function and file. */
const profilePhase = async (session: CDPSession | null, label: string) => {
  if (!session) return async () => undefined;
  await session.send("Profiler.setSamplingInterval", { interval: 200 });
  await session.send("Profiler.start");
  return async () => {
    const { profile } = await session.send("Profiler.stop");
    const nodes = new Map(profile.nodes.map((node) => [node.id, node.callFrame]));
    const parents = new Map<number, number>();
    for (const node of profile.nodes) for (const child of node.children ?? []) parents.set(child, node.id);
    const byFunction = new Map<string, number>();
    const byCaller = new Map<string, number>();
    const byFile = new Map<string, number>();
    const fileOf = (frame: { url: string; functionName: string }) =>
      frame.url ? frame.url.split("/").pop()!.replace(/-[\w-]{8}\.js$/, ".js") : `(${frame.functionName || "native"})`;
    const whereOf = (frame: { url: string; functionName: string; lineNumber: number }) => `${frame.functionName || "(anonymous)"} ${fileOf(frame)}:${frame.lineNumber + 1}`;
    profile.samples!.forEach((id, index) => {
      const frame = nodes.get(id)!;
      const ms = (profile.timeDeltas![index] ?? 0) / 1000;
      const file = fileOf(frame);
      const where = whereOf(frame);
      byFunction.set(where, (byFunction.get(where) ?? 0) + ms);
      byFile.set(file, (byFile.get(file) ?? 0) + ms);
      // the two callers above it: where a layout read or a loop is called from
      const parent = parents.get(id);
      const grand = parent === undefined ? undefined : parents.get(parent);
      const chain = [parent, grand].flatMap((at) => (at === undefined ? [] : [whereOf(nodes.get(at)!)])).join(" <- ");
      const key = `${where} <- ${chain}`;
      byCaller.set(key, (byCaller.get(key) ?? 0) + ms);
    });
    const top = (map: Map<string, number>, count: number) =>
      [...map].filter(([where]) => !where.startsWith("(idle)")).sort((a, b) => b[1] - a[1]).slice(0, count).map(([where, ms]) => `    ${ms.toFixed(1).padStart(8)} ms  ${where}`).join("\n");
    console.log(`CPU profile of ${label}: self time by function\n${top(byFunction, 20)}\n  by function and its callers\n${top(byCaller, 20)}\n  by file\n${top(byFile, 10)}`);
  };
};

// Work kinds chromium's trace names; a kind nested in another is taken out of its parent's time.
const TRACED_WORK = new Set([
  "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "RunMicrotasks", "MinorGC", "MajorGC", "V8.GC_SCAVENGER",
  "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "HitTest", "UpdateLayer",
]);
const SCRIPT = new Set(["FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "RunMicrotasks"]);

/** Records a chromium trace when tracing is on; the returned stop prints the renderer's self time by kind. */
const tracePhase = async (page: Page, label: string, per?: { count: number; unit: string }) => {
  if (PROFILE !== "trace") return async () => undefined;
  const browser = page.context().browser()!;
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink"] });
  return async () => {
    // a style or layout pass inside script was forced by a read of sizes or positions
    const self = selfTimeByKind(rendererMainSlices(parseTrace(await browser.stopTracing())), TRACED_WORK, "dur", (event, open) =>
      (event.name === "UpdateLayoutTree" || event.name === "Layout") && open.some((kind) => SCRIPT.has(kind)) ? `${event.name} (forced)` : event.name,
    );
    const kinds = [...self].sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`).join(", ");
    console.log(`trace of ${label}: renderer main-thread self time (ms) by kind: ${kinds}`);
    if (per) {
      const each = [...self].sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${(ms / per.count).toFixed(2)}`).join(", ");
      const script = [...self].filter(([kind]) => SCRIPT.has(kind) || kind.endsWith("GC") || kind === "V8.GC_SCAVENGER").reduce((sum, [, ms]) => sum + ms, 0);
      const forced = [...self].filter(([kind]) => kind.endsWith("(forced)")).reduce((sum, [, ms]) => sum + ms, 0);
      console.log(`  per ${per.unit} (ms): ${each}; script with microtasks and GC ${(script / per.count).toFixed(2)}, forced style and layout ${(forced / per.count).toFixed(2)}`);
    }
  };
};

test("timeline column over a long thread", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${inject("playgroundUrl")}?page=bench-timeline`, { timeout: 120_000 });
  await page.waitForSelector("body[data-ready]", { timeout: 120_000 });

  const session = PROFILE === "cpu" ? await page.context().newCDPSession(page) : null;
  if (session) await session.send("Profiler.enable");
  const opens: number[] = [];
  const renders: number[] = [];
  for (let run = 0; run < (TOKENS_ONLY ? 0 : RUNS); run += 1) {
    const last = run === RUNS - 1;
    const stopProfile = await profilePhase(last ? session : null, "the last open");
    const stopTrace = last ? await tracePhase(page, "the last open") : async () => undefined;
    const result = await page.evaluate((thread) => window.timelineBench.mount(thread), run);
    await stopProfile();
    await stopTrace();
    expect(result.rows).toBeGreaterThan(0);
    opens.push(result.firstRows);
    renders.push(result.render);
    await page.evaluate(() => window.timelineBench.unmount());
  }
  // Opens watched frame by frame from the reveal until the whole history has come in and the page is idle: a frame
  // whose last row is not at the place the first frame showed it at (the rows in view swapped for others from up
  // the history) counts its open as glitched.
  let glitchedOpens = 0;
  for (let run = 0; run < (TOKENS_ONLY ? 0 : SAMPLED_OPENS); run += 1) {
    const places = await page.evaluate(async (thread) => {
      const seen: Array<number | null> = [];
      let watching = true;
      const watch = () => {
        const scroller = document.querySelector("[data-messages-timeline] > div");
        const layer = document.querySelector("[data-index]")?.parentElement;
        if (scroller && layer instanceof HTMLElement && layer.style.opacity === "") {
          const last = document.querySelector(`[data-timeline-row-id="a${thread}-4999"]`);
          seen.push(last ? Math.round(scroller.getBoundingClientRect().bottom - last.getBoundingClientRect().bottom) : null);
        }
        if (watching) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      await window.timelineBench.mount(thread);
      // The frames watched keep idle periods within a frame's length: three in a row with half a frame to spare,
      // or five seconds at most.
      const until = performance.now() + 5000;
      await new Promise<void>((resolve) => {
        let quiet = 0;
        const wait = () =>
          requestIdleCallback((deadline) => ((quiet = deadline.timeRemaining() >= 8 ? quiet + 1 : 0) >= 3 || performance.now() > until ? resolve() : wait()));
        wait();
      });
      watching = false;
      return seen;
    }, 300 + run);
    expect(places.length).toBeGreaterThan(0);
    if (places.some((place) => place !== places[0])) glitchedOpens += 1;
    await page.evaluate(() => window.timelineBench.unmount());
  }

  const fling = async () => {
    await page.evaluate(() => window.timelineBench.mount(100));

    await page.evaluate(() => {
      const w = window as unknown as { recording: boolean; frames: number[] };
      const frames: number[] = [];
      let last = performance.now();
      const loop = (now: number) => {
        frames.push(now - last);
        last = now;
        if (w.recording) requestAnimationFrame(loop);
      };
      w.recording = true;
      w.frames = frames;
      requestAnimationFrame((now) => {
        last = now;
        requestAnimationFrame(loop);
      });
    });
    const box = (await page.locator("#timeline").boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const scroller = () => page.evaluate(() => (document.querySelector("[data-messages-timeline] > div") as HTMLElement).scrollTop);
    const before = await scroller();
    const stopProfile = await profilePhase(session, "the fling");
    const stopTrace = await tracePhase(page, "the fling");
    for (let step = 0; step < 240; step += 1) {
      await page.mouse.wheel(0, -240);
      await page.waitForTimeout(8);
    }
    await stopProfile();
    await stopTrace();
    const frames = await page.evaluate(() => {
      const w = window as unknown as { recording: boolean; frames: number[] };
      w.recording = false;
      return w.frames.slice(1);
    });
    const scrolled = before - (await scroller());
    expect(scrolled).toBeGreaterThan(10_000);
    // rows mounted mid-fling show plain text until an idle moment parses their Markdown: how long after the last
    // wheel step every row in view shows its Markdown
    const markdownSettled = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          const started = performance.now();
          const check = () => {
            const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
            const view = scroller.getBoundingClientRect();
            const pending = [...document.querySelectorAll("[data-markdown-pending]")].some((element) => {
              const box = element.getBoundingClientRect();
              return box.bottom > view.top && box.top < view.bottom;
            });
            if (pending) requestAnimationFrame(check);
            else resolve(performance.now() - started);
          };
          check();
        }),
    );
    return { frames, scrolled, markdownSettled };
  };
  const flung = TOKENS_ONLY ? null : await fling();

  // back at the live edge, stream tokens into a reply
  await page.evaluate(() => window.timelineBench.unmount());
  await page.evaluate(() => window.timelineBench.mount(200));
  await page.evaluate(() => window.timelineBench.startReply());
  // the rows' idle-time work (hover controls, the draw distance, the whole thread's rows after its last turns)
  // finishes first, so a token's figures are its own: three idle periods in a row with time to spare
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        let quiet = 0;
        const wait = () => requestIdleCallback((deadline) => ((quiet = deadline.timeRemaining() >= 30 ? quiet + 1 : 0) >= 3 ? resolve() : wait()));
        wait();
      }),
  );
  const touched: number[] = [];
  const tokenTimes: number[] = [];
  const tokenScripts: number[] = [];
  const stopTokenProfile = await profilePhase(session, "the streamed tokens");
  const stopTokenTrace = await tracePhase(page, "the streamed tokens", { count: TOKENS, unit: "token" });
  for (let token = 0; token < TOKENS; token += 1) {
    const result = await page.evaluate((n) => window.timelineBench.streamToken(` word${n}`), token);
    touched.push(result.rowsTouched);
    tokenTimes.push(result.ms);
    tokenScripts.push(result.scriptMs);
  }
  await stopTokenProfile();
  await stopTokenTrace();
  expect(Math.max(...touched)).toBeGreaterThan(0);

  const token = stats(tokenTimes);
  const tokenScript = stats(tokenScripts);
  const rowsPerToken = [...new Set(touched)].sort((a, b) => a - b).join(", ");
  const lines = [
    `machine load (1/5/15 min): ${loadavg().map((n) => n.toFixed(1)).join(" ")}`,
    `timeline column, 10,000 messages and 1,000 tool calls (5,000 turns), opened at the live edge; ${RUNS} runs`,
  ];
  if (opens.length > 0) {
    const open = stats(opens);
    const render = stats(renders);
    lines.push(
      `  first rows painted: mean ${open.mean} ms, p50 ${open.p50}, max ${open.max} (goal <= ${OPEN_GOAL_MS} ms); of which the first render (rows derived, visible rows built): p50 ${render.p50} ms`,
      `  opens with a frame showing other rows than the live edge before the whole history was in: ${glitchedOpens} of ${SAMPLED_OPENS} (goal 0)`,
    );
  }
  if (flung) {
    const { frames, scrolled, markdownSettled } = flung;
    const frame = stats(frames);
    const dropped = frames.filter((ms) => ms > 25).length;
    lines.push(
      `  wheel fling over ${Math.round(scrolled)} px, ${frames.length} frames: mean ${frame.mean} ms, p50 ${frame.p50}, p95 ${frame.p95}, max ${frame.max} (goal p95 <= ${FRAME_GOAL_MS} ms, 60 fps); ${dropped} frames over 25 ms; every row in view showed its Markdown ${markdownSettled.toFixed(0)} ms after the last wheel step`,
    );
  }
  lines.push(
    `  streaming one token (${TOKENS} tokens): rows whose contents changed per token: ${rowsPerToken} (goal 1); time to paint mean ${token.mean} ms, p50 ${token.p50}, max ${token.max}; script of the update (rows derived, DOM changed) mean ${tokenScript.mean} ms, p50 ${tokenScript.p50}, p95 ${tokenScript.p95}, max ${tokenScript.max} (goal <= 2 ms)`,
  );
  console.log(lines.join("\n"));
  await browser.close();
});
