// The timeline column under a thread of 10,000 messages and 1,000 tool calls, in the browser tests' chromium: time
// from mounting it until its first rows are painted at the live edge, frame times while flinging through it by
// wheel, and what streaming one token into the live reply costs (rows whose contents changed, time to paint).
// Prints figures against the goals; asserts only that each step happened.
//
// Run from the repository root:
//   npx vitest run --config bench/web/timeline.vitest.config.ts
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";

const OPEN_GOAL_MS = 200;
const FRAME_GOAL_MS = 16.7;
const RUNS = 5;
const TOKENS = 60;

const stats = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return { mean: mean.toFixed(1), p50: at(0.5).toFixed(1), p95: at(0.95).toFixed(1), max: sorted.at(-1)!.toFixed(1) };
};

test("timeline column over a long thread", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${inject("playgroundUrl")}?page=bench-timeline`, { timeout: 120_000 });
  await page.waitForSelector("body[data-ready]", { timeout: 120_000 });

  const opens: number[] = [];
  const renders: number[] = [];
  for (let run = 0; run < RUNS; run += 1) {
    const result = await page.evaluate((thread) => window.timelineBench.mount(thread), run);
    expect(result.rows).toBeGreaterThan(0);
    opens.push(result.firstRows);
    renders.push(result.render);
    await page.evaluate(() => window.timelineBench.unmount());
  }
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
  for (let step = 0; step < 240; step += 1) {
    await page.mouse.wheel(0, -240);
    await page.waitForTimeout(8);
  }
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

  // back at the live edge, stream tokens into a reply
  await page.evaluate(() => window.timelineBench.unmount());
  await page.evaluate(() => window.timelineBench.mount(200));
  await page.evaluate(() => window.timelineBench.startReply());
  // the rows' idle-time work (hover controls, the draw distance) finishes first, so a token's figures are its own
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const wait = () => requestIdleCallback((deadline) => (deadline.timeRemaining() >= 30 ? resolve() : wait()));
        wait();
      }),
  );
  const touched: number[] = [];
  const tokenTimes: number[] = [];
  for (let token = 0; token < TOKENS; token += 1) {
    const result = await page.evaluate((n) => window.timelineBench.streamToken(` word${n}`), token);
    touched.push(result.rowsTouched);
    tokenTimes.push(result.ms);
  }
  expect(Math.max(...touched)).toBeGreaterThan(0);

  const open = stats(opens);
  const render = stats(renders);
  const frame = stats(frames);
  const token = stats(tokenTimes);
  const dropped = frames.filter((ms) => ms > 25).length;
  const rowsPerToken = [...new Set(touched)].sort((a, b) => a - b).join(", ");
  console.log(
    [
      `machine load (1/5/15 min): ${loadavg().map((n) => n.toFixed(1)).join(" ")}`,
      `timeline column, 10,000 messages and 1,000 tool calls (5,000 turns), opened at the live edge; ${RUNS} runs`,
      `  first rows painted: mean ${open.mean} ms, p50 ${open.p50}, max ${open.max} (goal <= ${OPEN_GOAL_MS} ms); of which the first render (rows derived, visible rows built): p50 ${render.p50} ms`,
      `  wheel fling over ${Math.round(scrolled)} px, ${frames.length} frames: mean ${frame.mean} ms, p50 ${frame.p50}, p95 ${frame.p95}, max ${frame.max} (goal p95 <= ${FRAME_GOAL_MS} ms, 60 fps); ${dropped} frames over 25 ms; every row in view showed its Markdown ${markdownSettled.toFixed(0)} ms after the last wheel step`,
      `  streaming one token (${TOKENS} tokens): rows whose contents changed per token: ${rowsPerToken} (goal 1); time to paint mean ${token.mean} ms, p50 ${token.p50}, max ${token.max}`,
    ].join("\n"),
  );
  await browser.close();
});
