// The thread inbox over 2,000 threads in 50 projects, in chromium: the first render, title-search keystrokes (each
// narrowing the results, then clearing them) and a pointer drag of a pin, with the frame times seen during each
// against the 16 ms frame goal. Prints figures; asserts only that the list rendered and the drag reordered.
//
// Run from the repository root:  npx vitest run --config bench/web/sidebar.vitest.config.ts
import { loadavg } from "node:os";
import { chromium, type Page } from "playwright-core";
import { expect, inject, test } from "vitest";

const RUNS = 5;
const FRAME_GOAL_MS = 16.7;
// A frame interval this long means at least one display refresh was missed.
const DROPPED_MS = 1.5 * FRAME_GOAL_MS;
const QUERY = "ledger";

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return { n: values.length, mean: mean.toFixed(1), p50: at(0.5).toFixed(1), p95: at(0.95).toFixed(1), max: sorted.at(-1)!.toFixed(1) };
};
const frameLine = (label: string, frames: number[]) =>
  `${label}: frame intervals (ms) ${JSON.stringify(stats(frames))}; over ${FRAME_GOAL_MS} ms: ${frames.filter((f) => f > FRAME_GOAL_MS).length}, ` +
  `over ${DROPPED_MS.toFixed(0)} ms (a refresh missed): ${frames.filter((f) => f > DROPPED_MS).length} of ${frames.length}`;

/** Records requestAnimationFrame intervals until `stopFrames`. */
const startFrames = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { recording: boolean; frames: number[] };
    w.recording = true;
    w.frames = [];
    let last = 0;
    const loop = (now: number) => {
      if (last > 0) w.frames.push(now - last);
      last = now;
      if (w.recording) requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
  });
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

  // First render: mount to the frame after it, with the frames around it.
  const mounts: number[] = [];
  const mountFrames: number[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    await startFrames(page);
    mounts.push(await page.evaluate(() => window.sidebarBench.mount()));
    await page.waitForTimeout(300);
    mountFrames.push(...(await stopFrames(page)));
    expect(await page.locator('[data-slot="thread-row"]').count()).toBeGreaterThan(5);
    await page.evaluate(() => window.sidebarBench.unmount());
  }
  await page.evaluate(() => window.sidebarBench.mount());
  await page.waitForTimeout(300);
  // The same page left alone: what the loaded machine does to frames without any work of ours.
  await startFrames(page);
  await page.waitForTimeout(2_000);
  const idleFrames = await stopFrames(page);
  const mountedRows = await page.locator('[data-slot="thread-row"]').count();

  // Search keystrokes: from the input event to the frame after it.
  const field = page.getByRole("combobox", { name: "Search threads" });
  await field.click();
  await page.evaluate(() => {
    const w = window as unknown as { keystrokes: number[] };
    w.keystrokes = [];
    document.querySelector('[aria-label="Search threads"]')!.addEventListener("input", (event) => {
      const started = event.timeStamp;
      requestAnimationFrame(() => setTimeout(() => w.keystrokes.push(performance.now() - started), 0));
    });
  });
  await startFrames(page);
  let results = 0;
  for (let run = 0; run < RUNS; run += 1) {
    for (const character of QUERY) await page.keyboard.type(character, { delay: 0 }).then(() => page.waitForTimeout(80));
    results = await page.locator('[data-slot="thread-search-result"]').count();
    for (let index = 0; index < QUERY.length; index += 1) await page.keyboard.press("Backspace").then(() => page.waitForTimeout(80));
  }
  const typingFrames = await stopFrames(page);
  const keystrokes = await page.evaluate(() => (window as unknown as { keystrokes: number[] }).keystrokes);

  // Pin drag: press on the last of the pins, move up over the first in small steps, release.
  const pins = page.locator('[data-section="pinned"] [data-slot="thread-row"]');
  const pinCount = await pins.count();
  const dragFrames: number[] = [];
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
  const reorders = await page.evaluate(() => window.sidebarBench.reorders());

  console.log(`rows in the document with 2,000 threads listed: ${mountedRows}; search results rendered for "${QUERY}": ${results}`);
  console.log(frameLine("idle (baseline)", idleFrames));
  console.log(`first render (ms, to the frame after the mount): ${JSON.stringify(stats(mounts))}`);
  console.log(frameLine("first render", mountFrames));
  console.log(`search keystroke (ms, input event to the frame after it): ${JSON.stringify(stats(keystrokes))}`);
  console.log(frameLine("typing", typingFrames));
  console.log(frameLine(`pin drag over ${pinCount} pins`, dragFrames));
  console.log(`pin key writes sent: ${reorders}; load average at end: ${loadavg().map((value) => value.toFixed(1)).join(" ")}`);
  expect(reorders).toBeGreaterThan(0);
  await browser.close();
});
