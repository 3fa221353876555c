// The interface left alone in a browser: the product build paired with a real `kavri serve` as `scripts/run web`
// pairs it (no desktop bridge), in the benchmark's own chromium driven over a bare DevTools connection, opened on Home
// and on a thread and then not touched for a minute. For each: the page's main-thread task time over the minute
// (chromium's own Performance metrics), its style recalculations and layouts, the processor time of the renderer and
// GPU processes from /proc (all their threads: compositor and raster included), the frames the page made, and the
// animations still running at the end. Goal: next to no processor time, read as the renderer's main-thread task time
// at most 1 % of the minute (600 ms), and none of that after the first seconds. The minute is also cut into
// 5-second windows (main-thread task ms in each), which shows when the page comes to rest.
// Prints figures against the goal; asserts only that each page showed.
//
// Run from the repository root (KAVRI_BIN as for the browser tests):
//   npx vitest run --config bench/web/idlePage.vitest.config.ts
// IDLE_PAGE_SECONDS sets the time left alone (60); IDLE_PAGE_CASES picks the routes (home,thread).
// IDLE_PAGE_TRACE=1 also traces the last 10 s of each case and prints the main thread's tasks there by what ran;
// IDLE_PAGE_TRACE=<second> traces the 10 s from that second of the minute instead (0: the first 10 s), and
// IDLE_PAGE_TRACE_FILE=<path> keeps the last case's raw trace there. IDLE_PAGE_PROFILE=<seconds> prints a processor
// profile of the main thread over the first seconds of each case (a build made with `--minify false`, through
// KAVRI_PRODUCT_DIST, names the functions).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import type { PreviewServer } from "vite";
import { afterAll, expect, test } from "vitest";
import { previewProductBuild } from "../../apps/web/browser-tests/builtInterface.ts";
import { callInPage, runningCores } from "./barePageScripts.ts";
import { profileSpans } from "./cpuProfile.ts";
import { outermostTasks, rendererMainSlices, selfTimeByKind, type TraceEvent } from "./chromeTrace.ts";
import { processTimeBetween, readProcessTimes } from "./processTimes.ts";
import { startServerOnSeededStore, type SeededStore } from "./seededServer.ts";
import { type BarePage, launchBenchChromium, startTrace } from "./terminalStreamBrowser.ts";

const SECONDS = Number(process.env["IDLE_PAGE_SECONDS"] ?? 60);
const WINDOW_S = 5;
const CASES = (process.env["IDLE_PAGE_CASES"] ?? "home,thread").split(",");
// The 10 s traced: from this second of the minute (IDLE_PAGE_TRACE=1: the last 10 s).
const TRACE_FROM = process.env["IDLE_PAGE_TRACE"] === "1" ? Number(process.env["IDLE_PAGE_SECONDS"] ?? 60) - 10 : Number(process.env["IDLE_PAGE_TRACE"] ?? -1);
const TRACE = TRACE_FROM >= 0;
const TRACE_FILE = process.env["IDLE_PAGE_TRACE_FILE"];
const PROFILE_S = Number(process.env["IDLE_PAGE_PROFILE"] ?? 0);
const VIEWPORT = { width: 1280, height: 800 };
/** Next to no processor time: the main thread's tasks at most 1 % of the time left alone. */
const GOAL_SHARE = 0.01;

let seeded: SeededStore | undefined;
let site: PreviewServer | undefined;
afterAll(async () => {
  await site?.close();
  await seeded?.cleanup();
});

type Metrics = Record<string, number>;
const metrics = async (page: BarePage): Promise<Metrics> => {
  const { metrics: list } = await page.connection.send<{ metrics: Array<{ name: string; value: number }> }>("Performance.getMetrics");
  return Object.fromEntries(list.map(({ name, value }) => [name, value]));
};

/** In the page: counts animation frames until `ms` have passed (a page at rest asks for none; this asks for them). */
const ANIMATIONS_RUNNING = `() => document.getAnimations().filter((a) => a.playState === 'running').map((a) => {
  const target = a.effect && a.effect.target;
  const name = a.animationName || a.transitionProperty || a.id || a.constructor.name;
  return name + ' on ' + (target ? target.tagName.toLowerCase() + (target.className && typeof target.className === 'string' ? '.' + target.className.trim().split(/\\s+/).slice(0, 2).join('.') : '') : '?');
})`;

/** In the page: waits until `selector` is in the document. */
const PRESENT = `(selector) => new Promise((resolve, reject) => {
  const deadline = performance.now() + 60000;
  const look = () => {
    if (document.querySelector(selector) !== null) resolve(true);
    else if (performance.now() > deadline) reject(new Error('no ' + selector + ' at ' + location.href));
    else setTimeout(look, 50);
  };
  look();
})`;

const ms = (value: number) => `${value.toFixed(0)} ms`;

/** The main thread's tasks of a trace, grouped by what each ran most. */
const tracedTasks = (all: readonly TraceEvent[]): string => {
  // the page's renderer: of the renderers traced (the browser's own pages have theirs), the busiest
  const counts = new Map<number, number>();
  for (const event of all) if (event.ph === "X") counts.set(event.pid, (counts.get(event.pid) ?? 0) + 1);
  const renderers = all.filter((event) => event.ph === "M" && event.name === "process_name" && event.args?.name === "Renderer").map((event) => event.pid);
  const pagePid = renderers.sort((a, b) => (counts.get(b) ?? 0) - (counts.get(a) ?? 0))[0];
  const slices = rendererMainSlices(all.filter((event) => event.pid === pagePid));
  const tasks = outermostTasks(slices);
  const kinds = new Set(["FunctionCall", "TimerFire", "FireAnimationFrame", "EventDispatch", "RunMicrotasks", "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "MinorGC", "MajorGC", "ParseHTML", "HitTest"]);
  const byKind = new Map<string, { count: number; ms: number }>();
  for (const task of tasks) {
    const within = slices.filter((event) => event.ts >= task.ts && event.ts + event.dur! <= task.ts + task.dur!);
    const top = [...selfTimeByKind(within, kinds, "tdur")].sort((a, b) => b[1] - a[1])[0]?.[0] ?? "(untraced work)";
    const entry = byKind.get(top) ?? { count: 0, ms: 0 };
    entry.count += 1;
    entry.ms += (task.tdur ?? task.dur!) / 1000;
    byKind.set(top, entry);
  }
  const main = [...byKind].sort((a, b) => b[1].ms - a[1].ms).map(([kind, { count, ms: time }]) => `${kind} ${count} tasks ${time.toFixed(1)} ms`).join(", ") || "no tasks";
  // every traced thread's outermost tasks, by process and thread name
  const names = new Map<string, string>();
  const processNames = new Map<number, string>();
  for (const event of all) {
    if (event.ph === "M" && event.name === "thread_name") names.set(`${event.pid}:${event.tid}`, String(event.args?.name ?? ""));
    if (event.ph === "M" && event.name === "process_name") processNames.set(event.pid, String(event.args?.name ?? ""));
  }
  const busy = new Map<string, { count: number; ms: number }>();
  const byThread = new Map<string, TraceEvent[]>();
  for (const event of all) {
    if (event.ph !== "X" || event.dur === undefined) continue;
    const key = `${event.pid}:${event.tid}`;
    byThread.set(key, [...(byThread.get(key) ?? []), event]);
  }
  for (const [key, list] of byThread) {
    const label = `${processNames.get(Number(key.split(":")[0])) ?? "?"} ${(names.get(key) ?? "?").replace(/\d+$/, "")}`;
    for (const task of outermostTasks(list.sort((a, b) => a.ts - b.ts || b.dur! - a.dur!))) {
      const entry = busy.get(label) ?? { count: 0, ms: 0 };
      entry.count += 1;
      entry.ms += (task.tdur ?? task.dur!) / 1000;
      busy.set(label, entry);
    }
  }
  const threads = [...busy].sort((a, b) => b[1].ms - a[1].ms).slice(0, 8).map(([label, { count, ms: time }]) => `${label} ${count} tasks ${time.toFixed(1)} ms`).join(", ");
  return `${main}; by thread: ${threads}`;
};

interface IdleFigures {
  readonly label: string;
  readonly taskMs: number;
  readonly scriptMs: number;
  readonly styles: number;
  readonly layouts: number;
  readonly windows: number[];
  /** The renderer's and GPU process's processor time in each window, all their threads. */
  readonly processWindows: number[];
  readonly processes: Array<[string, number]>;
  readonly running: string[];
  readonly traced: string;
}

/** Leaves the page alone for the minute, reading its metrics every window and the processes' times around it. */
const leaveAlone = async (page: BarePage, label: string, chromiumPid: number, traceTail: (() => Promise<() => Promise<Buffer>>) | undefined): Promise<IdleFigures> => {
  const first = await metrics(page);
  const before = readProcessTimes({ chromium: chromiumPid });
  const windows: number[] = [];
  const processWindows: number[] = [];
  let last = first;
  let lastProcesses = before;
  const noteProcesses = () => {
    const now = readProcessTimes({ chromium: chromiumPid });
    processWindows.push(processTimeBetween(lastProcesses, now).filter(([role]) => role === "renderer" || role === "gpu-process").reduce((sum, [, time]) => sum + time, 0));
    lastProcesses = now;
  };
  let traced = "";
  const profile = PROFILE_S > 0 ? profileSpans(page.connection, { inclusive: true }) : undefined;
  await profile?.start();
  const profiled = profile
    ? new Promise<void>((resolve) => setTimeout(resolve, PROFILE_S * 1000)).then(async () => {
        await profile.stop();
        profile.print(`the first ${PROFILE_S} s of ${label}`);
      })
    : undefined;
  for (let at = 0; at < SECONDS; at += WINDOW_S) {
    const stopTrace = traceTail && at === Math.floor(TRACE_FROM / WINDOW_S) * WINDOW_S && at + WINDOW_S < SECONDS ? await traceTail() : undefined;
    await new Promise((resolve) => setTimeout(resolve, WINDOW_S * 1000));
    const now = await metrics(page);
    windows.push((now["TaskDuration"]! - last["TaskDuration"]!) * 1000);
    noteProcesses();
    last = now;
    if (stopTrace) {
      // the trace spans the last two windows
      await new Promise((resolve) => setTimeout(resolve, WINDOW_S * 1000));
      at += WINDOW_S;
      const after = await metrics(page);
      windows.push((after["TaskDuration"]! - last["TaskDuration"]!) * 1000);
      noteProcesses();
      last = after;
      const raw = await stopTrace();
      if (TRACE_FILE) writeFileSync(TRACE_FILE, raw);
      traced = tracedTasks((JSON.parse(raw.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents);
    }
  }
  await profiled;
  const after = readProcessTimes({ chromium: chromiumPid });
  const delta = (name: string) => last[name]! - first[name]!;
  return {
    label,
    taskMs: delta("TaskDuration") * 1000,
    scriptMs: delta("ScriptDuration") * 1000,
    styles: delta("RecalcStyleCount"),
    layouts: delta("LayoutCount"),
    windows,
    processWindows,
    processes: processTimeBetween(before, after).filter(([role]) => role === "renderer" || role === "gpu-process"),
    running: await callInPage<string[]>(page, ANIMATIONS_RUNNING),
    traced,
  };
};

test(`the interface left alone for ${SECONDS} s in a browser`, async () => {
  const root = mkdtempSync(join(tmpdir(), "kavri-idle-page-"));
  execFileSync("git", ["init", "-q", "-b", "main", root]);
  writeFileSync(join(root, "README.md"), "# Idle project\n");
  execFileSync("git", ["-C", root, "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "-qm", "start", "--allow-empty"]);
  seeded = await startServerOnSeededStore(["--project", `Idle project=${root}:3:4`]);
  const { server } = seeded;
  const thread = seeded.ids.projects[0]!.threads[0]!;
  const built = await previewProductBuild();
  site = built.site;

  const bench = await launchBenchChromium(VIEWPORT, ["--hide-scrollbars"]);
  try {
    // Paired as a person pairs a browser: the address `scripts/run web` prints, with a pairing link of its own.
    const answer = await fetch(`http://127.0.0.1:${server.port}/api/auth/pairing-token`, {
      method: "POST",
      headers: { authorization: `Bearer ${server.ownerToken}`, "content-type": "application/json" },
      body: JSON.stringify({ label: "Browser" }),
    });
    if (!answer.ok) throw new Error(`the pairing token was refused: ${answer.status} ${await answer.text()}`);
    const { credential } = (await answer.json()) as { credential: string };
    const link = `http://127.0.0.1:${server.port}/pair#token=${encodeURIComponent(credential)}`;
    const driver = await chromium.connectOverCDP(bench.endpoint);
    const prepared = driver.contexts()[0]!.pages()[0] ?? (await driver.contexts()[0]!.newPage());
    await prepared.setViewportSize(VIEWPORT);
    await prepared.goto(`${built.appUrl}?pair=${encodeURIComponent(link)}`, { waitUntil: "commit" });
    await prepared.locator("[data-slot='qlix-home-unavailable']").waitFor({ timeout: 120_000 });
    // Playwright's domains off: the page measured is a user's page.
    await driver.close();
    const page = await bench.page();
    await page.connection.send("Performance.enable", { timeDomain: "threadTicks" });
    const traceTail = TRACE
      ? async () => {
          const connection = await bench.browser();
          const stop = await startTrace(connection, ["devtools.timeline", "disabled-by-default-devtools.timeline", "toplevel", "v8.execute"]);
          return async () => {
            const buffer = await stop();
            connection.close();
            return buffer;
          };
        }
      : undefined;

    const results: IdleFigures[] = [];
    const routes: Record<string, { hash: string; selector: string }> = {
      home: { hash: "#/", selector: "[data-slot='qlix-home-unavailable']" },
      thread: {
        hash: `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(thread)}`,
        selector: `[data-message-id="${thread}-msg-4-assistant"]`,
      },
    };
    for (const name of CASES) {
      const route = routes[name];
      if (!route) throw new Error(`no idle case ${name}: home or thread`);
      // A fresh load of the route, then nothing: the minute starts once the route shows.
      // through a blank page: a hash change alone would keep the document (and its state of rest)
      await page.connection.send("Page.enable");
      await page.connection.send("Page.navigate", { url: "about:blank" });
      await callInPage(page, `() => new Promise((resolve) => { const look = () => (location.href === "about:blank" && document.readyState === "complete" ? resolve(true) : setTimeout(look, 20)); look(); })`);
      await page.connection.send("Page.navigate", { url: `${built.appUrl}${route.hash}` });
      await callInPage(page, PRESENT, route.selector);
      await page.connection.send("Page.disable");
      results.push(await leaveAlone(page, name, bench.pid, traceTail));
      const shot = fileURLToPath(new URL(`../../build/screenshots/idle-page/${name}.png`, import.meta.url));
      mkdirSync(dirname(shot), { recursive: true });
      writeFileSync(shot, await page.screenshot());
    }
    page.connection.close();

    const goalMs = GOAL_SHARE * SECONDS * 1000;
    console.log(`interface left alone for ${SECONDS} s in a paired browser; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}, cores ${await runningCores()}`);
    for (const r of results) {
      const restWindows = r.windows.slice(Math.ceil(20 / WINDOW_S));
      console.log(
        `  ${r.label}: main-thread tasks ${ms(r.taskMs)} (goal ${ms(goalMs)}: ${r.taskMs <= goalMs ? "met" : "not met"}), script ${ms(r.scriptMs)}, ` +
          `${r.styles} style recalculations, ${r.layouts} layouts; after the first 20 s ${ms(restWindows.reduce((sum, v) => sum + v, 0))}; ` +
          `processor time ${r.processes.map(([role, time]) => `${role} ${ms(time)}`).join(", ") || "none"}`,
      );
      console.log(`    main-thread task ms per ${WINDOW_S} s: ${r.windows.map((v) => v.toFixed(0)).join(" ")}`);
      console.log(`    renderer and GPU processes' ms per ${WINDOW_S} s: ${r.processWindows.map((v) => v.toFixed(0)).join(" ")}`);
      console.log(`    animations running at the end: ${r.running.length === 0 ? "none" : r.running.join("; ")}`);
      if (r.traced !== "") console.log(`    traced ${2 * WINDOW_S} s from ${TRACE_FROM} s, main-thread tasks by what they ran most: ${r.traced}`);
    }
    expect(results.length).toBe(CASES.length);
  } finally {
    await bench.close().catch((error: unknown) => console.warn(`the benchmark's chromium did not close cleanly: ${String(error)}`));
  }
}, 1_800_000);
