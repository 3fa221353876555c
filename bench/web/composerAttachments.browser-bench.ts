// Paste to thumbnail in the thread composer, in Debian's chromium: a 12 MiB PNG (re-encoded to fit the 10 MiB
// wire limit), eight of them at once, and 8 screenshots at once (within the limit, attached as they are), with the
// latency of keystrokes typed while the images are processed, and without images for comparison. Prints figures; asserts only that
// every paste produced its thumbnails. "Thumbnail" is the first thumbnail of each image: the busy preview of one still
// compressing counts; the time until every image is attached (compressed for sending) is printed beside it.
//
// Run from the repository root:  npx vitest run --config bench/web/composerAttachments.vitest.config.ts
import os from "node:os";
import { chromium, type Page } from "playwright-core";
import { expect, inject, test } from "vitest";
import { profilePhase, profileSpans } from "./cpuProfile.ts";
import { type MarkedFigures, traceMarked } from "./markedTrace.ts";
import { sampleFigures } from "./stats.ts";

// COMPOSER_ATTACHMENTS_BENCH_RUNS sets the number of runs (5), e.g. 1 with a profile.
const RUNS = Number(process.env.COMPOSER_ATTACHMENTS_BENCH_RUNS ?? 5);

const stats = (values: number[]) => {
  if (values.length === 0) return "-";
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / Math.max(1, values.length);
  return `mean ${mean.toFixed(1)} ms, p50 ${at(0.5).toFixed(1)}, p95 ${at(0.95).toFixed(1)}, max ${(sorted.at(-1) ?? 0).toFixed(1)} (n=${values.length})`;
};

/**
 * Pastes the prepared files while typing a key every 25 ms; returns paste-to-thumbnail, paste-to-attached and the
 * keystroke latencies. The keystrokes' user-timing stretches are named `${phase}-${n}`.
 */
const pasteWhileTyping = async (page: Page, files: string, phase: string) => {
  await page.evaluate((prefix) => (window.attachBench.takeKeyLatencies(prefix), window.attachBench.takeKeyWork()), phase);
  const pasted = page.evaluate((key) => window.attachBench.pasteAndWait((window as unknown as Record<string, File[]>)[key]!), files);
  let done = false;
  void pasted.then(() => (done = true));
  while (!done) await page.keyboard.type("a", { delay: 25 });
  const { thumbnail, attached } = await pasted;
  await page.waitForTimeout(100);
  const keys = await page.evaluate(() => window.attachBench.takeKeyLatencies());
  const work = await page.evaluate(() => window.attachBench.takeKeyWork());
  await page.evaluate(() => window.attachBench.clear());
  return { ms: thumbnail, attached, keys, work };
};

/** Per phase, the keystrokes' processor time on the main thread by kind of work, and the three slowest. */
const printKeyTraces = (traced: readonly MarkedFigures[]) => {
  const total = (figures: MarkedFigures) => figures.script + figures.style + figures.layout + figures.paint + figures.gc;
  for (const [phase, label] of [
    ["idle", "keystrokes without images"],
    ["big0", "keystrokes while one 12 MiB PNG compresses"],
    ["bigs0", "keystrokes while eight 12 MiB PNGs compress"],
    ["shots0", "keystrokes while eight screenshots attach"],
  ] as const) {
    const list = traced.filter((figures) => figures.name.startsWith(`${phase}-`));
    if (list.length === 0) continue;
    const both = (pick: (figures: MarkedFigures) => number) => {
      const { p50, p95 } = sampleFigures(list.map(pick), 2);
      return `${p50}/${p95}`;
    };
    console.log(
      `${label}, keydown to its frame (p50/p95 of ${list.length}, processor ms): total ${both(total)}: script ${both((f) => f.script)}, style ${both((f) => f.style)}, ` +
        `layout ${both((f) => f.layout)}, paint ${both((f) => f.paint)}, garbage collection ${both((f) => f.gc)}; frames ${both((f) => f.frames)}; ` +
        `style passes ${both((f) => f.stylePasses)} (forced ${both((f) => f.forcedStyle)}), layout passes ${both((f) => f.layoutPasses)} (forced ${both((f) => f.forcedLayout)})`,
    );
    const slowest = [...list].sort((a, b) => total(b) - total(a)).slice(0, 3);
    for (const figures of slowest) {
      console.log(
        `    ${figures.name}: ${total(figures).toFixed(2)} (script ${figures.script.toFixed(2)}, style ${figures.style.toFixed(2)}, layout ${figures.layout.toFixed(2)}, ` +
          `paint ${figures.paint.toFixed(2)}, gc ${figures.gc.toFixed(2)}; ${figures.frames} frames)${figures.forcedBy.length > 0 ? ` forced: ${figures.forcedBy.join("; ")}` : ""}`,
      );
    }
  }
};

test("paste to thumbnail, with keystroke latency alongside", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${inject("playgroundUrl")}?page=bench-composer-attachments`);
  await page.waitForSelector("body[data-ready]");
  await page.getByTestId("composer-editor").click();
  const sizes = await page.evaluate(async () => {
    const store = window as unknown as Record<string, File[]>;
    store["big"] = [await window.attachBench.png("big.png", 1920, 1920, "noise")];
    store["bigs"] = await Promise.all(Array.from({ length: 8 }, (_, index) => window.attachBench.png(`big-${index}.png`, 1920, 1920, "noise")));
    store["shots"] = await Promise.all(Array.from({ length: 8 }, (_, index) => window.attachBench.png(`screen-${index}.png`, 2560, 1440, "screen")));
    return { big: store["big"][0]!.size, bigs: store["bigs"].map((file) => file.size), shots: store["shots"].map((file) => file.size) };
  });

  // COMPOSER_ATTACHMENTS_BENCH_PROFILE=trace records a chromium trace of the idle typing and of the first run, and
  // prints each keystroke's main-thread processor time by kind of work, from its keydown until its frame (what else
  // ran on the page meanwhile included). COMPOSER_ATTACHMENTS_BENCH_TRACE_FILE keeps the raw trace.
  const profile = process.env.COMPOSER_ATTACHMENTS_BENCH_PROFILE;
  const stopTrace = profile === "trace" ? await traceMarked(await page.context().newCDPSession(page), process.env.COMPOSER_ATTACHMENTS_BENCH_TRACE_FILE) : null;

  // Idle typing first, as the baseline (profiled with COMPOSER_ATTACHMENTS_BENCH_PROFILE=cpu, callees included).
  const idleProfile = profile === "cpu" ? profileSpans(await page.context().newCDPSession(page), { inclusive: true }) : null;
  await page.evaluate(() => (window.attachBench.takeKeyLatencies("idle"), window.attachBench.takeKeyWork()));
  await idleProfile?.start();
  for (let index = 0; index < 40; index++) await page.keyboard.type("a", { delay: 25 });
  await page.waitForTimeout(100);
  await idleProfile?.stop();
  idleProfile?.print("typing without images");
  const idle = await page.evaluate(() => window.attachBench.takeKeyLatencies());
  const idleWork = await page.evaluate(() => window.attachBench.takeKeyWork());
  await page.evaluate(() => window.attachBench.clear());

  const big = { ms: [] as number[], attached: [] as number[], keys: [] as number[], work: [] as number[] };
  const bigs = { ms: [] as number[], attached: [] as number[], keys: [] as number[], work: [] as number[] };
  const shots = { ms: [] as number[], attached: [] as number[], keys: [] as number[], work: [] as number[] };
  // COMPOSER_ATTACHMENTS_BENCH_PROFILE=cpu prints where the page's main thread spends its time while eight big
  // images compress and while eight screenshots are attached (the first run only).
  const session = profile === "cpu" ? await page.context().newCDPSession(page) : null;
  for (let run = 0; run < RUNS; run++) {
    const a = await pasteWhileTyping(page, "big", `big${run}`);
    big.ms.push(a.ms);
    big.attached.push(a.attached);
    big.keys.push(...a.keys);
    big.work.push(...a.work);
    const stop = await profilePhase(run === 0 ? session : null, "eight 12 MiB PNGs pasted while typing");
    const c = await pasteWhileTyping(page, "bigs", `bigs${run}`);
    await stop();
    bigs.ms.push(c.ms);
    bigs.attached.push(c.attached);
    bigs.keys.push(...c.keys);
    bigs.work.push(...c.work);
    const stopShots = await profilePhase(run === 0 ? session : null, "eight screenshots pasted while typing");
    const b = await pasteWhileTyping(page, "shots", `shots${run}`);
    await stopShots();
    shots.ms.push(b.ms);
    shots.attached.push(b.attached);
    shots.keys.push(...b.keys);
    shots.work.push(...b.work);
    if (run === 0 && stopTrace) printKeyTraces(await stopTrace());
  }
  expect(big.ms).toHaveLength(RUNS);
  const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(2);
  console.log(`12 MiB PNG (${mib(sizes.big)} MiB, 1920x1920 noise) paste to thumbnail: ${stats(big.ms)} (goal 1,000 ms)`);
  console.log(`  paste until attached (compressed for sending, its own thumbnail loaded): ${stats(big.attached)}`);
  console.log(`  keystrokes meanwhile: ${stats(big.keys)}`);
  console.log(`    each one's own work (keydown until handled, no wait for the frame): ${stats(big.work)}`);
  console.log(`eight 12 MiB PNGs at once (${sizes.bigs.map(mib).join("/")} MiB) paste to thumbnails: ${stats(bigs.ms)}`);
  console.log(`  paste until all attached: ${stats(bigs.attached)}`);
  console.log(`  keystrokes meanwhile: ${stats(bigs.keys)} (goal p95 16.7 ms)`);
  console.log(`    each one's own work: ${stats(bigs.work)}`);
  console.log(`8 screenshots at once (2560x1440, ${sizes.shots.map(mib).join("/")} MiB) paste to thumbnails: ${stats(shots.ms)}`);
  console.log(`  paste until all attached: ${stats(shots.attached)}`);
  console.log(`  keystrokes meanwhile: ${stats(shots.keys)}`);
  console.log(`    each one's own work: ${stats(shots.work)}`);
  console.log(`keystrokes without images: ${stats(idle)}`);
  console.log(`    each one's own work: ${stats(idleWork)}`);
  console.log("  (a keystroke waits for the next frame: over a 16.7 ms refresh that alone is 0 to 16.7 ms, about 16 ms at p95)");
  console.log(`machine load: ${os.loadavg().map((value) => value.toFixed(1)).join(" ")} on ${os.cpus().length} cores (shared machine)`);
  await browser.close();
});
