// Page-side scripts the benchmarks driven over a bare DevTools connection share, as source text (such a connection
// passes no functions), and the call that runs one with its arguments.
import type { BarePage } from "./terminalStreamBrowser.ts";

/** Runs `source`, a function's text, in the page with `args` (as JSON); answers its (awaited) value. */
export const callInPage = <T>(page: BarePage, source: string, ...args: unknown[]): Promise<T> =>
  page.evaluate<T>(`(${source})(${args.map((arg) => JSON.stringify(arg)).join(", ")})`);

/** The page's frame intervals over `ms` milliseconds, each from one animation frame's timestamp to the next. */
export const FRAME_INTERVALS = `(ms) => new Promise((resolve) => {
  const frames = [];
  let last = 0;
  const started = performance.now();
  const frame = (now) => {
    if (last > 0) frames.push(now - last);
    last = now;
    if (performance.now() - started < ms) requestAnimationFrame(frame);
    else resolve(frames);
  };
  requestAnimationFrame(frame);
})`;

/** Wheel steps at `{ x, y }` every 16 ms for `ms`, while the page records its frame intervals; answers them and the steps. */
export async function wheelWhileRecording(page: BarePage, at: { readonly x: number; readonly y: number }, deltaY: number, ms: number): Promise<{ frames: number[]; steps: number }> {
  const recording = callInPage<number[]>(page, FRAME_INTERVALS, ms);
  const until = Date.now() + ms;
  let steps = 0;
  while (Date.now() < until) {
    await page.connection.send("Input.dispatchMouseEvent", { type: "mouseWheel", x: at.x, y: at.y, deltaX: 0, deltaY });
    steps += 1;
    await new Promise((resolve) => setTimeout(resolve, 16));
  }
  return { frames: await recording, steps };
}

/** The processor mask this process runs under, as the kernel lists it ("0-3"). */
export const runningCores = async (): Promise<string> => {
  const { readFileSync } = await import("node:fs");
  return /Cpus_allowed_list:\s*(\S+)/.exec(readFileSync("/proc/self/status", "utf8"))?.[1] ?? "?";
};
