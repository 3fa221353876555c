// Navigation to the first project title on screen, for the product build in a fresh chromium profile against a local
// `kavri serve` holding 50 projects and 2,000 threads: cold (a new profile each time: no HTTP cache, no device cache)
// and warm (the same profile opened again, its caches filled). The page itself records the moment: a task started
// before any of the page's scripts looks at every frame for the sidebar's first thread row naming its project, and
// notes the frame's time from the navigation's start. Also prints the script the build sends before that frame and
// the machine's load. Prints figures; asserts only that the title arrived.
// The timed opens run in a chromium of the benchmark's own, driven over a bare DevTools connection that enables no
// domain but the page's (for the scripts that run before the page's own): with Playwright's on, the script engine
// records a stack with positions for every error made, and the first such error costs a new parse of the whole
// main chunk, about 50 ms no user's page pays. The traced opens run the same way; the profiled ones stay with Playwright
// (the profiler keeps every position anyway).
//
// Run from the repository root (needs a built kavri at build/native/apps/kavri/kavri or KAVRI_BIN):
//   npx vitest run --config bench/web/firstScreen.vitest.config.ts
// KAVRI_PRODUCT_DIST=<folder> serves a product build made before instead of building one.
// FIRST_SCREEN_BENCH_PROFILE=trace then traces one more cold and one more warm open and prints each as a timeline
// (network, main-thread tasks, the socket's first frames, the sidebar's first rows); =cpu prints a processor profile
// of one more cold and one more warm open, from the navigation to the title.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext } from "playwright-core";
import type { PreviewServer } from "vite";
import { preview } from "vite";
import { startSeededServer, type SeededServer } from "./seededServer.ts";
import { noteFirstScreenMoments, startFirstScreenTrace } from "./firstScreenTrace.ts";
import { profilePhase } from "./cpuProfile.ts";
import { launchBenchChromium, type BarePage, type BenchChromium } from "./terminalStreamBrowser.ts";
import { buildAndPreview, desktopBridgeStandInSource, installDesktopBridgeStandIn } from "../../apps/web/browser-tests/builtInterface.ts";
import { CHROMIUM, CHROMIUM_ARGS, CHROMIUM_DISABLED_FEATURES } from "../../apps/web/browser-tests/global-setup.ts";
import { afterAll, beforeAll, expect, test } from "vitest";

// FIRST_SCREEN_PROJECTS and FIRST_SCREEN_THREADS_PER_PROJECT give the workspace another shape (3 and 20: the 60
// threads of a smaller one); KAVRI_BENCH_BUSY=<n> runs n busy loops beside the browser through the opens (on the cores
// the benchmark was given: they inherit its processor mask).
const PROJECTS = Number(process.env["FIRST_SCREEN_PROJECTS"] ?? 50);
const THREADS_PER_PROJECT = Number(process.env["FIRST_SCREEN_THREADS_PER_PROJECT"] ?? 40);
const BUSY_LOOPS = Number(process.env["KAVRI_BENCH_BUSY"] ?? 0);
const COLD_RUNS = 5;
const WARM_RUNS = 5;
const GOALS = { cold: 800, warm: 400 };
const outDir = fileURLToPath(new URL("../../build/web-first-screen-bench/", import.meta.url));

let server: SeededServer;
let site: PreviewServer;
let appUrl: string;
let browser: Browser;

beforeAll(async () => {
  server = await startSeededServer(PROJECTS, THREADS_PER_PROJECT);
  const prebuilt = process.env["KAVRI_PRODUCT_DIST"];
  if (prebuilt) {
    // served as the product serves it: the config's plugins for a build, not the test-time ones it picks under VITEST
    const vitest = process.env["VITEST"];
    delete process.env["VITEST"];
    try {
      const configFile = fileURLToPath(new URL("../../apps/web/vite.config.ts", import.meta.url));
      site = await preview({ configFile, root: fileURLToPath(new URL("../../apps/web/", import.meta.url)), logLevel: "warn", build: { outDir: prebuilt }, preview: { host: "127.0.0.1", port: 0 } });
    } finally {
      if (vitest !== undefined) process.env["VITEST"] = vitest;
    }
    const address = site.httpServer.address();
    if (!address || typeof address === "string") throw new Error("the interface server has no port");
    appUrl = `http://127.0.0.1:${address.port}/`;
  } else ({ site, appUrl } = await buildAndPreview(outDir));
  browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await server?.stop();
  await server?.cleanup();
});

// Runs in the page before its scripts: every frame, until the sidebar's first thread row names its project. The
// moment is the clock read in the callback of the first frame holding the row. The callback's own timestamp is kept
// beside it: chromium hands a frame held up by a long task the time of the refresh it was due at, so a row added by
// a task of a second reads as painted when that task began.
// It also notes the steps on the way (see `Steps`): when the splash left the document (the main module has run),
// when the device cache's database opened and when the sidebar's project list joined the document.
function watchFirstProjectTitle(): void {
  const seen = window as unknown as {
    firstProjectTitleAt?: number;
    firstProjectTitleFrameStamp?: number;
    firstScreenSteps: { splashGone?: number; deviceCacheOpen?: number; projectList?: number };
  };
  const steps: typeof seen.firstScreenSteps = (seen.firstScreenSteps = {});
  const openDatabase = indexedDB.open.bind(indexedDB);
  indexedDB.open = (name: string, version?: number) => {
    const request = openDatabase(name, version);
    if (name === "kavricode:connection-runtime" && steps.deviceCacheOpen === undefined) {
      request.addEventListener("success", () => (steps.deviceCacheOpen ??= performance.now()));
    }
    return request;
  };
  const changes = new MutationObserver(() => {
    if (steps.splashGone === undefined && document.getElementById("root") && !document.getElementById("boot-shell")) steps.splashGone = performance.now();
    if (steps.projectList === undefined && document.querySelector("[data-testid=project-list]")) steps.projectList = performance.now();
  });
  changes.observe(document, { childList: true, subtree: true });
  const look = (stamp: number) => {
    const row = document.querySelector("[data-testid=project-list] [data-thread-key]");
    if (row && /Project \d+/.test(row.textContent ?? "")) {
      seen.firstProjectTitleAt = performance.now();
      seen.firstProjectTitleFrameStamp = stamp;
      changes.disconnect();
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

/**
 * The open's steps, from the navigation's start: the main script's last byte, the splash gone (the module has run
 * and the page's root has rendered), the device cache's database open, the sidebar's project list in the document.
 * The steps in between are what stretch with the load (each is mostly the page's own processor time).
 */
interface Steps {
  readonly mainScript: number;
  readonly splashGone: number;
  readonly deviceCacheOpen: number;
  readonly projectList: number;
}

interface Opened {
  readonly ms: number;
  /** The frame callback's own timestamp (see above): how the moment was read before, printed for comparison. */
  readonly frameStampMs: number;
  readonly scriptBytes: number;
  /** Files of the build (scripts, styles, fonts) fetched over the network before the title, revalidations included. */
  readonly networkFiles: number;
  readonly steps: Steps;
}

// In the page, once the title is there: the moment, the script loaded before it and the steps on the way.
function readOpened(): Opened {
  const { firstProjectTitleAt: at, firstProjectTitleFrameStamp: frameStampMs } = window as unknown as { firstProjectTitleAt: number; firstProjectTitleFrameStamp: number };
  const scriptBytes = performance
    .getEntriesByType("resource")
    .filter((entry) => entry.name.endsWith(".js") && entry.startTime <= at)
    .reduce((sum, entry) => sum + (entry as PerformanceResourceTiming).transferSize, 0);
  // a file taken from the HTTP cache has no transfer; a revalidated one has its headers' size
  const networkFiles = performance
    .getEntriesByType("resource")
    .filter((entry) => /\/assets\//.test(entry.name) && entry.startTime <= at && (entry as PerformanceResourceTiming).transferSize > 0).length;
  const { firstScreenSteps: noted } = window as unknown as { firstScreenSteps: Partial<Omit<Steps, "mainScript">> };
  // the entry page's own module script (the one its markup names)
  const entry = document.querySelector<HTMLScriptElement>('script[type="module"][src]')?.src;
  const main = performance.getEntriesByType("resource").find((resource) => resource.name === entry) as PerformanceResourceTiming | undefined;
  const steps: Steps = {
    mainScript: main?.responseEnd ?? Number.NaN,
    splashGone: noted.splashGone ?? Number.NaN,
    deviceCacheOpen: noted.deviceCacheOpen ?? Number.NaN,
    projectList: noted.projectList ?? Number.NaN,
  };
  return { ms: at, frameStampMs, scriptBytes, networkFiles, steps };
}

/** Opens the interface in a Playwright page (the profiled opens). */
const open = async (context: BrowserContext, reuse?: Awaited<ReturnType<BrowserContext["newPage"]>>): Promise<Opened> => {
  const page = reuse ?? (await context.newPage());
  await page.goto(appUrl, { waitUntil: "commit", timeout: 60_000 });
  await page.waitForFunction(() => (window as unknown as { firstProjectTitleAt?: number }).firstProjectTitleAt !== undefined, undefined, {
    timeout: 60_000,
    polling: 50,
  });
  return page.evaluate(readOpened);
};

/** A chromium of the benchmark's own on a fresh profile, its page given the bridge stand-in and the watcher (and, for a trace, the notes). */
const freshBare = async (): Promise<{ chromium: BenchChromium; page: BarePage }> => {
  // without the address bar's popup, a page of chromium's own that each new window loads in a renderer of its own
  const own = await launchBenchChromium({ width: 1280, height: 800 }, [`--disable-features=${CHROMIUM_DISABLED_FEATURES.join(",")}`]);
  const page = await own.page();
  // the scripts that run before the page's own need the page's domain
  await page.connection.send("Page.enable");
  const noted = TRACE ? [`(${noteFirstScreenMoments.toString()})();`] : [];
  for (const source of [desktopBridgeStandInSource(server), `(${watchFirstProjectTitle.toString()})();`, ...noted]) {
    await page.connection.send("Page.addScriptToEvaluateOnNewDocument", { source });
  }
  return { chromium: own, page };
};

/** Opens the interface in a bare page and waits, asking every 50 ms, for the title. */
const openBare = async (page: BarePage): Promise<Opened> => {
  // the document before (a warm open's) has its own title noted
  await page.evaluate("delete window.firstProjectTitleAt");
  await page.connection.send("Page.navigate", { url: appUrl });
  const deadline = Date.now() + 60_000;
  while (!(await page.evaluate<boolean>("window.firstProjectTitleAt !== undefined"))) {
    if (Date.now() > deadline) throw new Error("the first project title did not show within 60 s");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return page.evaluate<Opened>(`(${readOpened.toString()})()`);
};

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const TRACE = process.env["FIRST_SCREEN_BENCH_PROFILE"] === "trace";
const CPU = process.env["FIRST_SCREEN_BENCH_PROFILE"] === "cpu";
const fresh = async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await installDesktopBridgeStandIn(context, server);
  await context.addInitScript(watchFirstProjectTitle);
  return context;
};

/** Runs `body` beside KAVRI_BENCH_BUSY busy loops (on the benchmark's cores: they inherit its processor mask). */
const besideBusyLoops = async <T>(body: () => Promise<T>): Promise<T> => {
  const busy = Array.from({ length: BUSY_LOOPS }, () => spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
  try {
    return await body();
  } finally {
    for (const loop of busy) loop.kill("SIGKILL");
  }
};

test(`navigation to the first project title, ${PROJECTS} projects and ${PROJECTS * THREADS_PER_PROJECT} threads`, async () => {
  const cold: Opened[] = [];
  const warm: Opened[] = [];
  await besideBusyLoops(async () => {
    for (let run = 0; run < COLD_RUNS; run += 1) {
      const { chromium: own, page } = await freshBare();
      try {
        cold.push(await openBare(page));
        if (run === COLD_RUNS - 1) {
          // the same profile again: HTTP cache and device cache filled by the open before (let the cache writes land)
          await new Promise((resolve) => setTimeout(resolve, 2_000));
          for (let again = 0; again < WARM_RUNS; again += 1) warm.push(await openBare(page));
        }
      } finally {
        page.connection.close();
        await own.close();
      }
    }
  });
  const coldMs = median(cold.map((run) => run.ms));
  const warmMs = median(warm.map((run) => run.ms));
  const verdict = (ms: number, goal: number) => `${ms.toFixed(0)} ms (goal ${goal} ms: ${ms <= goal ? "met" : "not met"})`;
  const cores = /Cpus_allowed_list:\s*(\S+)/.exec(readFileSync("/proc/self/status", "utf8"))?.[1] ?? "?";
  console.log(`load average ${loadavg().map((n) => n.toFixed(1)).join(" ")}; cores ${cores}; busy loops beside the browser ${BUSY_LOOPS}`);
  console.log(`script sent before the title: cold ${(cold[0]!.scriptBytes / 1024).toFixed(0)} KiB, warm ${(warm[0]!.scriptBytes / 1024).toFixed(0)} KiB (over the wire)`);
  console.log(`build files fetched over the network before the title (revalidations included): cold ${cold[0]!.networkFiles}, warm ${warm.map((run) => run.networkFiles).join(", ")}`);
  console.log(`navigation to first project title, cold: median ${verdict(coldMs, GOALS.cold)}; runs ${cold.map((run) => run.ms.toFixed(0)).join(", ")}`);
  console.log(`navigation to first project title, warm: median ${verdict(warmMs, GOALS.warm)}; runs ${warm.map((run) => run.ms.toFixed(0)).join(", ")}`);
  const stamps = (runs: Opened[]) => `median ${median(runs.map((run) => run.frameStampMs)).toFixed(0)} ms; runs ${runs.map((run) => run.frameStampMs.toFixed(0)).join(", ")}`;
  const stepMedians = (runs: Opened[]) => {
    const at = (step: keyof Steps) => median(runs.map((run) => run.steps[step]));
    const mainScript = at("mainScript");
    const splashGone = at("splashGone");
    const deviceCacheOpen = at("deviceCacheOpen");
    const projectList = at("projectList");
    const title = median(runs.map((run) => run.ms));
    const span = (ms: number) => `${ms.toFixed(0)} ms`;
    return `main script in ${span(mainScript)}, module run (splash gone) +${span(splashGone - mainScript)}, device cache open +${span(deviceCacheOpen - splashGone)}, project list +${span(projectList - deviceCacheOpen)}, title +${span(title - projectList)}`;
  };
  console.log(`steps (medians, each from the one before): cold ${stepMedians(cold)}`);
  console.log(`steps (medians, each from the one before): warm ${stepMedians(warm)}`);
  console.log(`the same read from the frame callbacks' timestamps (raw, early after a long task): cold ${stamps(cold)}; warm ${stamps(warm)}`);
  expect(coldMs).toBeGreaterThan(0);
});

// beside the same busy loops as the timed opens, so a slow open under load can be traced
test.runIf(TRACE)("traced cold and warm open", async () => {
  const { chromium: own, page } = await freshBare();
  const tracing = await own.browser();
  try {
    await besideBusyLoops(async () => {
      let stop = await startFirstScreenTrace(tracing, page, appUrl);
      await stop("a cold open", (await openBare(page)).ms);
      await new Promise((resolve) => setTimeout(resolve, 2_000));
      stop = await startFirstScreenTrace(tracing, page, appUrl);
      await stop("a warm open", (await openBare(page)).ms);
    });
  } finally {
    tracing.close();
    page.connection.close();
    await own.close();
  }
});

test.runIf(CPU)("profiled cold and warm open", async () => {
  const context = await fresh();
  const page = await context.newPage();
  const session = await context.newCDPSession(page);
  let stop = await profilePhase(session, "a cold open");
  await open(context, page);
  await stop();
  await page.waitForTimeout(2_000);
  stop = await profilePhase(session, "a warm open");
  await open(context, page);
  await stop();
  await context.close();
});
