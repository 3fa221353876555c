import { fileURLToPath } from "node:url";
// The model picker over 1,000 models (four instances of 250) in chromium against the kit playground: the time
// from the press on the trigger until the panel's first paint with its rows, and the time per keystroke of the
// search field from the key until the paint with the filtered rows. Each press is given at the start of a frame
// (see framePaint.ts), so a press whose work fits in one frame measures that work, and one that does not measures
// every frame until its rows are painted. Prints figures against the goal (within one frame, 16.7 ms, read at the 95th
// percentile); asserts only that each step happened.
//
// Run from the repository root:
//   npx vitest run --config bench/web/modelPicker.vitest.config.ts
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { profilePhase, profileSpans } from "./cpuProfile.ts";
import { installFramePaintProbe } from "./framePaint.ts";
import { type MarkedFigures, traceMarked } from "./markedTrace.ts";
import { sampleFigures } from "./stats.ts";

const FRAME_GOAL_MS = 16.7;
const RUNS = 30;
// MODEL_PICKER_BENCH_PROFILE: a comma-separated choice of "open", "trace" and "cpu" (see below).
const profiles = (process.env.MODEL_PICKER_BENCH_PROFILE ?? "").split(",");

const stats = (values: number[]) => {
  const { mean, p50, p95, max } = sampleFigures(values);
  return { mean, p50, p95, max };
};

test("model picker over 1,000 models", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.addInitScript(installFramePaintProbe);
  await page.goto(`${inject("playgroundUrl")}?page=bench-model-picker`);
  await page.getByTestId("bench-model-picker-trigger").waitFor();

  const opens: number[] = [];
  const shownOpens: number[] = [];
  // MODEL_PICKER_BENCH_PROFILE=open prints where the opens spend their time.
  const openProfile = profiles.includes("open") ? profileSpans(await page.context().newCDPSession(page), { inclusive: true }) : null;
  // MODEL_PICKER_BENCH_PROFILE=trace prints each open's style and layout passes and their processor time.
  const traceSession = profiles.includes("trace") ? await page.context().newCDPSession(page) : null;
  const stopTrace = traceSession ? await traceMarked(traceSession, process.env.MODEL_PICKER_BENCH_TRACE_FILE, process.env.MODEL_PICKER_BENCH_TRACE_CATEGORIES?.split(",").filter(Boolean)) : null;
  for (let run = 0; run < RUNS; run += 1) {
    await openProfile?.start();
    // From the press, given at the start of a frame, until the paint of the first frame that holds the rows.
    const [ms, shownMs] = await page.evaluate(async (mark) => {
      const trigger = document.querySelector<HTMLElement>('[data-testid="bench-model-picker-trigger"]')!;
      await window.kavriFrameStart();
      const start = performance.now();
      performance.mark(mark);
      trigger.click();
      const took = await window.kavriUntilPainted(start, () => document.querySelector("[data-model-picker-row]") !== null);
      performance.mark(`${mark}:end`);
      // The first frame draws the panel at its fade's starting style; its fade starts once it is placed next to the
      // trigger and its list shows the rows: the frame after, whose work this times as well.
      const shown = await window.kavriUntilPainted(start, () => {
        const row = document.querySelector("[data-model-picker-row]");
        const popup = row?.closest<HTMLElement>('[data-slot="popover-popup"]');
        const positioner = popup?.parentElement;
        const rows = row?.closest<HTMLElement>("[data-index]")?.parentElement;
        return !!popup && !popup.hasAttribute("data-starting-style") && positioner?.style.opacity !== "0" && rows?.style.opacity !== "0";
      });
      return [took, shown];
    }, `open-${run}`);
    await openProfile?.stop();
    opens.push(ms);
    shownOpens.push(shownMs);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("[data-model-picker-content]").count()).toBe(0);
  }
  openProfile?.print("the opens (each from the press until its paint)");

  // The DOM work of one more open, counted in calls (what the machine's load does not move): every call the opening's
  // task makes to build the panel, and the panel it leaves.
  const domWork = await page.evaluate(() => {
    const counts: Record<string, number> = {};
    const count = <P extends object>(proto: P, name: keyof P & string) => {
      const original = proto[name] as (...args: unknown[]) => unknown;
      (proto as Record<string, unknown>)[name] = function (this: unknown, ...args: unknown[]) {
        counts[name] = (counts[name] ?? 0) + 1;
        return original.apply(this, args);
      };
      return () => ((proto as Record<string, unknown>)[name] = original);
    };
    const restore = [
      count(Element.prototype, "setAttribute"),
      count(Document.prototype, "createTextNode"),
      count(Document.prototype, "createElementNS"),
      count(Node.prototype, "cloneNode"),
      count(Node.prototype, "insertBefore"),
      count(Node.prototype, "appendChild"),
    ];
    document.querySelector<HTMLElement>('[data-testid="bench-model-picker-trigger"]')!.click();
    restore.forEach((undo) => undo());
    const panel = document.querySelector("[data-model-picker-content]");
    return { counts, elements: panel?.querySelectorAll("*").length ?? 0, rows: document.querySelectorAll("[data-model-picker-row]").length };
  });
  // the panel as it opens and once scrolled into the middle: its scroll fades, to be looked at
  const panel = page.locator("[data-model-picker-content]");
  await panel.screenshot({ path: fileURLToPath(new URL("../../build/screenshots/model-picker/bench-opened.png", import.meta.url)) });
  await page.locator('[role="listbox"] > div').evaluate((list) => list.scrollBy(0, 2000));
  await expect.poll(() => page.locator(".model-picker-fade-top").count()).toBe(1);
  await panel.screenshot({ path: fileURLToPath(new URL("../../build/screenshots/model-picker/bench-scrolled.png", import.meta.url)) });
  await page.keyboard.press("Escape");
  await expect.poll(() => page.locator("[data-model-picker-content]").count()).toBe(0);

  await page.getByTestId("bench-model-picker-trigger").click();
  const search = page.getByTestId("model-picker-search");
  await search.waitFor();
  // A person's first key comes well after the panel is painted: the page has had an idle moment by then.
  await page.evaluate(() => new Promise<void>((resolve) => requestIdleCallback(() => resolve())));
  const keystrokes: number[] = [];
  // each key as typed, its query so far: the trace's slowest keys are printed by name
  const typed: string[] = [];
  // MODEL_PICKER_BENCH_PROFILE=cpu prints where the keystrokes spend their time.
  const session = profiles.includes("cpu") ? await page.context().newCDPSession(page) : null;
  const stopProfile = await profilePhase(session, "the keystrokes");
  for (const query of ["model 2", "mistral chat", "qwen 1.1", "work"]) {
    await search.fill("");
    for (const [at, char] of [...query].entries()) {
      const ms = await page.evaluate(
        async ([typed, mark]) => {
          const input = document.querySelector<HTMLInputElement>('[data-testid="model-picker-search"]')!;
          await window.kavriFrameStart();
          const start = performance.now();
          performance.mark(mark);
          input.value += typed;
          input.dispatchEvent(new InputEvent("input", { bubbles: true, data: typed }));
          const took = await window.kavriUntilPainted(start, () => true);
          performance.mark(`${mark}:end`);
          return took;
        },
        [char, `key-${keystrokes.length}`] as const,
      );
      keystrokes.push(ms);
      typed.push(query.slice(0, at + 1));
    }
  }
  await stopProfile();
  const traced: MarkedFigures[] = stopTrace ? await stopTrace() : [];
  expect(await page.locator("[data-model-picker-row]").count()).toBeGreaterThan(0);
  await browser.close();

  const open = stats(opens);
  const key = stats(keystrokes);
  console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
  console.log(`open to first paint (ms): ${JSON.stringify(open)}; goal ${FRAME_GOAL_MS} ms: ${Number(open.p95) <= FRAME_GOAL_MS ? "met" : "not met"} (p95)`);
  // the first opening runs code and styles nothing has run yet: it is apart from the tail of the others
  console.log(`the first open ${opens[0]!.toFixed(1)} ms; the slowest of the others ${Math.max(...opens.slice(1)).toFixed(1)} ms`);
  console.log(`DOM calls of one open: ${JSON.stringify(domWork.counts)}; the panel holds ${domWork.elements} elements, ${domWork.rows} rows`);
  console.log(`open until placed with its rows shown, the fade's first frame (ms): ${JSON.stringify(stats(shownOpens))}; two frames are ${(2 * FRAME_GOAL_MS).toFixed(1)} ms`);
  const tracedOpens = traced.filter((figures) => figures.name.startsWith("open-"));
  const tracedKeys = traced.filter((figures) => figures.name.startsWith("key-"));
  for (const [what, list] of [["open", tracedOpens], ["keystroke", tracedKeys]] as const) {
    if (list.length === 0) continue;
    const at = (pick: (figures: MarkedFigures) => number, quantile: "p50" | "p95") => sampleFigures(list.map(pick), 2)[quantile];
    const both = (pick: (figures: MarkedFigures) => number) => `${at(pick, "p50")}/${at(pick, "p95")}`;
    const total = (figures: MarkedFigures) => figures.script + figures.style + figures.layout + figures.paint + figures.gc;
    console.log(
      `per ${what} (p50/p95 of ${list.length}, processor ms): total ${both(total)}: script ${both((f) => f.script)}, style ${both((f) => f.style)}, layout ${both((f) => f.layout)}, paint ${both((f) => f.paint)}, garbage collection ${both((f) => f.gc)}; ` +
        `frames ${both((f) => f.frames)}; style passes ${at((f) => f.stylePasses, "p50")} (forced by script ${at((f) => f.forcedStyle, "p50")}), layout passes ${at((f) => f.layoutPasses, "p50")} (forced ${at((f) => f.forcedLayout, "p50")})`,
    );
    if (what === "keystroke") {
      const slowest = list.map((figures) => ({ figures, query: typed[Number(figures.name.slice("key-".length))] ?? figures.name })).sort((a, b) => total(b.figures) - total(a.figures));
      const line = ({ figures, query }: (typeof slowest)[number]) =>
        `"${query}" ${total(figures).toFixed(2)} (script ${figures.script.toFixed(2)}, style ${figures.style.toFixed(2)}, layout ${figures.layout.toFixed(2)}, paint ${figures.paint.toFixed(2)})`;
      console.log(`the slowest keystrokes (processor ms, the query as typed so far):\n${slowest.slice(0, 5).map((entry) => `    ${line(entry)}`).join("\n")}`);
    }
    console.log(`forced passes of the last ${what}, in order:\n${list.at(-1)!.forcedBy.map((where) => `    ${where}`).join("\n")}`);
  }
  console.log(`filter per keystroke to paint (ms, ${keystrokes.length} keys): ${JSON.stringify(key)}; goal ${FRAME_GOAL_MS} ms: ${Number(key.p95) <= FRAME_GOAL_MS ? "met" : "not met"} (p95)`);
});
