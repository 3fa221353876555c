// The desktop memory benchmark's scenes (bench/desktop/memory) in the benchmark's own chromium, to see what the
// page's script heap holds: one project of ten threads of four turns in a real `kavri serve` whose event log
// bench/desktop/seed_store.py wrote, the first thread opened from the sidebar, then the nine others in turn and the
// thread terminal's drawer. After each scene the page is left to rest, collected, and its heap measured; with
// MEMORY_SCENE_SNAPSHOTS=<prefix> a heap snapshot of each is kept in <prefix>-one.heapsnapshot and
// <prefix>-ten.heapsnapshot (DevTools' memory panel opens them; `node bench/web/heapSnapshotDiff.mjs A B` compares).
// Prints figures; asserts only that each step happened.
//
//   KAVRI_BIN=<path to kavri> taskset -c 8-14 npx vitest run --config bench/web/memoryScene.vitest.config.ts
// KAVRI_PRODUCT_DIST names an interface already built (an unminified one keeps the functions' names). MEMORY_SCENE_SAMPLE=1
// samples the allocations made while the nine threads open; MEMORY_SCENE_REST_MS sets the rest before each figure.
import { execFileSync } from "node:child_process";
import { createWriteStream, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type CDPSession, type Page } from "playwright-core";
import type { PreviewServer } from "vite";
import { afterAll, expect, test } from "vitest";
import { installDesktopBridgeStandIn, previewProductBuild } from "../../apps/web/browser-tests/builtInterface.ts";
import { startServerOnSeededStore, type SeededStore } from "./seededServer.ts";
import { launchBenchChromium } from "./terminalStreamBrowser.ts";

const THREADS = 10;
const TURNS = 4;
const VIEWPORT = { width: 1400, height: 1000 };
const SNAPSHOTS = process.env["MEMORY_SCENE_SNAPSHOTS"] ?? "";
const SAMPLE = process.env["MEMORY_SCENE_SAMPLE"] === "1";
const REST_MS = Number(process.env["MEMORY_SCENE_REST_MS"] ?? 15_000);

interface SamplingNode {
  readonly callFrame: { readonly functionName: string; readonly url: string; readonly lineNumber: number };
  readonly selfSize: number;
  readonly children: readonly SamplingNode[];
}
interface SamplingProfile {
  readonly head: SamplingNode;
}

const frameOf = (node: SamplingNode) => `${node.callFrame.functionName || "(anonymous)"}@${node.callFrame.url.replace(/^.*\//, "")}:${node.callFrame.lineNumber + 1}`;
const lineOf = (bytes: number, label: string) => `    ${(bytes / 1048576).toFixed(2)} MB ${label}`;
const largest = (sizes: Map<string, number>) => [...sizes].sort((a, b) => b[1] - a[1]).slice(0, 40);

/**
 * The sampled allocations' total; the sites that allocated most (a function and its three callers, innermost last);
 * and the same bytes by the nearest caller in the interface's own code (not the engine, not a library's chunk).
 */
const allocationLines = (profile: SamplingProfile): string[] => {
  const bySite = new Map<string, number>();
  const byOwn = new Map<string, number>();
  let total = 0;
  const walk = (node: SamplingNode, chain: string[], nearestOwn: string) => {
    const frame = frameOf(node);
    const here = [...chain, frame];
    const url = node.callFrame.url;
    const own = url !== "" && !/first-libraries|first-packages/.test(url) ? frame : nearestOwn;
    total += node.selfSize;
    if (node.selfSize > 0) {
      const site = here.slice(-4).reverse().join(" ← ");
      bySite.set(site, (bySite.get(site) ?? 0) + node.selfSize);
      byOwn.set(own, (byOwn.get(own) ?? 0) + node.selfSize);
    }
    for (const child of node.children) walk(child, here, own);
  };
  walk(profile.head, [], "(the engine or a library, no caller of ours)");
  return [
    `${(total / 1048576).toFixed(1)} MB; by site:`,
    ...largest(bySite).map(([site, bytes]) => lineOf(bytes, site)),
    "    by the interface's nearest function:",
    ...largest(byOwn).map(([site, bytes]) => lineOf(bytes, site)),
  ];
};

let seeded: SeededStore | undefined;
let site: PreviewServer | undefined;
afterAll(async () => {
  await site?.close();
  await seeded?.cleanup();
});

const openThread = async (page: Page, key: string) => {
  const row = page.locator(`li[data-thread-key="${key}"] [data-slot="thread-row"]`);
  await row.click();
  await page
    .locator('[data-kept-timeline][data-shown="true"] [data-assistant-message]')
    .first()
    .waitFor({ state: "attached", timeout: 60_000 });
  await page.waitForTimeout(300);
};

const heap = async (cdp: CDPSession): Promise<{ used: number; total: number }> => {
  for (let i = 0; i < 3; i += 1) await cdp.send("HeapProfiler.collectGarbage");
  const usage = await cdp.send("Runtime.getHeapUsage");
  return { used: usage.usedSize, total: usage.totalSize };
};

const snapshot = async (cdp: CDPSession, path: string) => {
  const out = createWriteStream(path);
  const onChunk = (event: { chunk: string }) => out.write(event.chunk);
  cdp.on("HeapProfiler.addHeapSnapshotChunk", onChunk);
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false, captureNumericValue: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", onChunk);
  await new Promise((resolve) => out.end(resolve));
};

const pageFigures = (page: Page) =>
  page.evaluate(() => ({
    elements: document.getElementsByTagName("*").length,
    keptTimelines: document.querySelectorAll("[data-kept-timeline]").length,
  }));

test(`one project of ${THREADS} threads: the script heap with one thread open, then ten and a terminal`, async () => {
  const root = mkdtempSync(join(tmpdir(), "kavri-memory-scene-"));
  execFileSync("git", ["init", "-q", "-b", "main", root]);
  writeFileSync(join(root, "README.md"), "# Memory project\n");
  // a clean working tree, as in the desktop benchmark's (a change would start the diff panel's workers ahead)
  execFileSync("git", ["-C", root, "add", "."]);
  execFileSync("git", ["-C", root, "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "-qm", "start"]);
  seeded = await startServerOnSeededStore(["--project", `Memory project=${root}:${THREADS}:${TURNS}`]);
  const { server } = seeded;
  const threads = seeded.ids.projects[0]!.threads;
  const key = (thread: string) => `${server.environmentId}:${thread}`;
  const built = await previewProductBuild();
  site = built.site;

  const bench = await launchBenchChromium(VIEWPORT, ["--hide-scrollbars"]);
  try {
    const driver = await chromium.connectOverCDP(bench.endpoint);
    const page = driver.contexts()[0]!.pages()[0] ?? (await driver.contexts()[0]!.newPage());
    await page.setViewportSize(VIEWPORT);
    await installDesktopBridgeStandIn(page, server);
    await page.goto(built.appUrl, { waitUntil: "commit" });
    const cdp = await page.context().newCDPSession(page);
    const lines: string[] = [];
    const scene = async (name: string) => {
      await page.waitForTimeout(REST_MS);
      const figures = await heap(cdp);
      const shown = await pageFigures(page);
      const workers = page.workers().map((worker) => worker.url().replace(/^.*\//, ""));
      lines.push(`  ${name}: workers ${workers.join(", ") || "none"}`);
      lines.push(`  ${name}: script heap ${(figures.used / 1048576).toFixed(1)} MB used of ${(figures.total / 1048576).toFixed(1)} MB after a collection; ${shown.elements} elements, ${shown.keptTimelines} kept timelines`);
      if (SNAPSHOTS !== "") await snapshot(cdp, `${SNAPSHOTS}-${name}.heapsnapshot`);
    };
    await openThread(page, key(threads[0]!));
    await scene("one");
    if (SAMPLE)
      await cdp.send("HeapProfiler.startSampling", { samplingInterval: 4096, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
    for (const thread of threads.slice(1)) await openThread(page, key(thread));
    if (SAMPLE) {
      const { profile } = await cdp.send("HeapProfiler.stopSampling");
      lines.push(`  allocated while the nine others opened: ${allocationLines(profile as SamplingProfile).join("\n")}`);
    }
    await page.keyboard.press("Control+j");
    await expect
      .poll(() => page.locator("[data-terminal-owner='drawer'] [data-terminal-id='term-1']").getAttribute("data-terminal-status"), { timeout: 60_000 })
      .toBe("running");
    await scene("ten");
    const shot = fileURLToPath(new URL("../../build/screenshots/memory-scene/ten.png", import.meta.url));
    mkdirSync(dirname(shot), { recursive: true });
    writeFileSync(shot, await page.screenshot());
    await driver.close();
    console.log(`memory scenes in chromium; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}\n${lines.join("\n")}`);
  } finally {
    await bench.close().catch((error: unknown) => console.warn(`the benchmark's chromium did not close cleanly: ${String(error)}`));
  }
}, 1_800_000);
