// One full theme apply in the browser tests' chromium, on the thread screen of the product build against a real
// `kavri serve`: a theme change as another window makes it (the storage event the theme store follows), timed in the
// page from the event until the style of the page is recalculated with the new palette (the store's own work:
// reading the stored choice, resolving it, writing the 57 variables, the dark class, the browser chrome colour and
// the desktop call), and until the frame it is made in has been painted (the swap is made at the start of a frame, see
// framePaint.ts). Goal: under one frame (16.7 ms). Then the style recalculation of the next frame, where the store turns
// transitions back on.
//
// Prints figures; asserts only that each swap happened. The machine is shared: the load average is printed.
//
// Run from the repository root (needs a built kavri, KAVRI_BIN or build/native/apps/kavri/kavri):
//   npx vitest run --config bench/web/themeApply.vitest.config.ts
// THEME_BENCH_PROFILE=cpu samples the page's main thread during the store's swaps and prints where the time goes;
// THEME_BENCH_PROFILE=trace records a chromium trace of them and prints, per swap, the main thread's processor time
// by kind of work and the number of elements styled. THEME_BENCH_SWAPS sets the number of swaps (60).
import { loadavg } from "node:os";
import { chromium, type Page } from "playwright-core";
import { expect, inject, test } from "vitest";
import { profilePhase } from "./cpuProfile.ts";
import { installFramePaintProbe } from "./framePaint.ts";
import { useRealWorkspace } from "../../apps/web/browser-tests/realWorkspace.ts";
import { parseTrace, rendererMainSlices, selfTimeByKind, type TraceEvent } from "./chromeTrace.ts";

const FRAME_MS = 1000 / 60;
const SWAPS = Number(process.env.THEME_BENCH_SWAPS ?? 60);
const PROFILE = process.env.THEME_BENCH_PROFILE ?? "";
const workspace = useRealWorkspace();

const stats = (values: ReadonlyArray<number>) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return `mean ${mean.toFixed(2)} ms, p50 ${at(0.5).toFixed(2)}, p95 ${at(0.95).toFixed(2)}, max ${sorted.at(-1)!.toFixed(2)}`;
};

// Kinds of work chromium's trace names; a kind nested in another is taken out of its parent's time.
const TRACED_WORK = new Set([
  "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "RunMicrotasks", "MinorGC", "MajorGC",
  "UpdateLayoutTree", "Layout", "PrePaint", "Paint", "Layerize", "Commit", "UpdateLayer",
]);

const SCRIPT = new Set(["FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "RunMicrotasks"]);

/**
 * Records a chromium trace while tracing is on; the returned stop prints, per swap, the renderer main thread's
 * processor time (not wall time: the cores are shared) by kind of work, and the elements its style passes visited.
 */
const traceSwaps = async (page: Page) => {
  if (PROFILE !== "trace") return async (_swaps: number): Promise<string | undefined> => undefined;
  const browser = page.context().browser()!;
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink"] });
  return async (swaps: number): Promise<string | undefined> => {
    const onMain = rendererMainSlices(parseTrace(await browser.stopTracing())).filter((event) => TRACED_WORK.has(event.name));
    const self = selfTimeByKind(onMain, TRACED_WORK, "tdur");
    const passes = onMain.filter((event) => event.name === "UpdateLayoutTree");
    const styled = passes.reduce((sum, event) => sum + (event.args?.elementCount ?? 0), 0);
    const script = onMain.filter((event) => SCRIPT.has(event.name));
    // A style pass inside script was forced by a read of styles; a pass over more than 50 elements restyles the page.
    const forced = (event: TraceEvent) => script.some((open) => open.ts <= event.ts && event.ts + event.dur! <= open.ts + open.dur!);
    const large = passes.filter((event) => (event.args?.elementCount ?? 0) > 50);
    const sizes = [...new Set(large.map((event) => `${forced(event) ? "forced " : ""}${event.args?.elementCount}`))].slice(0, 6).join(", ");
    const kinds = [...self].sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${(ms / swaps).toFixed(2)}`).join(", ");
    return `  trace, per swap: main-thread processor time (ms) ${kinds}; elements styled ${(styled / swaps).toFixed(0)} in ${(passes.length / swaps).toFixed(1)} style passes, ${(large.length / swaps).toFixed(1)} of them over 50 elements (${sizes}; ${large.filter(forced).length} forced by script)`;
  };
};

test("one theme apply on the thread screen", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Theme bench", { "README.md": "# Theme bench\n" });
  const threadId = await w.thread(projectId, "Theme bench thread");
  for (let index = 0; index < 20; index += 1) await w.thread(projectId, `Sidebar thread ${index + 1}`);
  const browser = await chromium.connect(inject("browserEndpoint"));
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript(installFramePaintProbe);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByTestId("thread-composer").getByTestId("composer-editor").waitFor({ timeout: 120_000 });

  const themes = ["kavricode", "grove", "ocean", "ember", "iris"];
  const session = PROFILE === "cpu" ? await context.newCDPSession(page) : null;
  const stopProfile = await profilePhase(session, "the swaps");
  const stopTrace = await traceSwaps(page);
  const store = await page.evaluate(
    async ({ themes, swaps }) => {
      const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));
      const applied: number[] = [];
      const painted: number[] = [];
      const seen: string[] = [];
      // The first frame in which the store has turned transitions back on: its style recalculation, so no part of a
      // swap's cost moves into the next frame unseen.
      const after: number[] = [];
      let restored = 0;
      for (let index = 0; index < swaps; index += 1) {
        await frame();
        const theme = themes[index % themes.length]!;
        const mode = index % 2 === 0 ? "dark" : "light";
        localStorage.setItem("kavricode:theme", theme);
        localStorage.setItem("kavricode:theme-appearance-mode", mode);
        const start = performance.now();
        window.dispatchEvent(new StorageEvent("storage", { key: "kavricode:theme" }));
        // Reading a computed colour forces the style recalculation with the new variables.
        seen.push(`${document.documentElement.getAttribute("data-theme-id")}:${getComputedStyle(document.body).backgroundColor}`);
        applied.push(performance.now() - start);
        painted.push(await window.kavriUntilPainted(start, () => true));
        // Timed in the animation callbacks of the first frame without the class, right after the store's own.
        after.push(
          await new Promise<number>((done) => {
            let frames = 0;
            const check = () => {
              frames += 1;
              if (document.documentElement.classList.contains("no-transitions") && frames < 10) {
                requestAnimationFrame(check);
                return;
              }
              if (frames < 10) restored += 1;
              const begin = performance.now();
              getComputedStyle(document.body).backgroundColor;
              done(performance.now() - begin);
            };
            requestAnimationFrame(check);
          }),
        );
      }
      return { applied, painted, after, restored, seen };
    },
    { themes, swaps: SWAPS },
  );
  await stopProfile();
  const traced = await stopTrace(SWAPS);
  const samples = await page.evaluate(
    async ({ swaps }) => {
      const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));
      // For comparison, without the store, the mirror or anything that listens: the 57 variables written by hand (the
      // palette values the store just wrote, and grey), alone and with either class the store toggles, and the style
      // recalculated.
      const root = document.documentElement;
      const variables = [...root.style].filter((name) => name.startsWith("--app-theme-"));
      const values = [variables.map((name) => root.style.getPropertyValue(name)), variables.map(() => "#808080")];
      const withClass = async (classes: string[], then?: () => void, after?: () => void) => {
        const out: number[] = [];
        for (let index = 0; index < swaps; index += 1) {
          await frame();
          const start = performance.now();
          const set = values[index % 2]!;
          variables.forEach((name, at) => root.style.setProperty(name, set[at]!));
          for (const name of classes) root.classList.toggle(name);
          then?.();
          getComputedStyle(document.body).backgroundColor;
          out.push(performance.now() - start);
          after?.();
        }
        return out;
      };
      // What one swap sets easing on the thread screen: the colour transitions a swap makes when nothing stops them,
      // grouped by element (its tag, slot or test id, and its transition classes) and property.
      const describe = (element: Element) => {
        const slot = element.getAttribute("data-slot") ?? element.getAttribute("data-testid");
        const classes = [...element.classList].filter((name) => /transition|duration|ease/.test(name));
        return `${element.tagName.toLowerCase()}${slot ? `[${slot}]` : ""}${classes.length > 0 ? ` .${classes.join(".")}` : ""}`;
      };
      const groups = new Map<string, number>();
      const made: number[] = [];
      const easing: number[] = [];
      for (let index = 0; index < 10; index += 1) {
        await frame();
        const set = values[index % 2]!;
        variables.forEach((name, at) => root.style.setProperty(name, set[at]!));
        root.classList.toggle("dark");
        const transitions = document.getAnimations().filter((animation): animation is CSSTransition => animation instanceof CSSTransition);
        made.push(transitions.length);
        easing.push(new Set(transitions.map((transition) => (transition.effect as KeyframeEffect).target)).size);
        for (const transition of transitions) {
          const key = `${describe((transition.effect as KeyframeEffect).target!)}: ${transition.transitionProperty}`;
          groups.set(key, (groups.get(key) ?? 0) + 1);
        }
        for (const transition of transitions) transition.finish();
      }
      const transitions = {
        made: made.reduce((sum, count) => sum + count, 0) / made.length,
        elements: easing.reduce((sum, count) => sum + count, 0) / easing.length,
        groups: [...groups].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([key, count]) => [key, count / made.length] as const),
      };
      const handWritten = await withClass([]);
      const dark = await withClass(["dark"]);
      const noTransitions = await withClass(["no-transitions"]);
      // Two ways of keeping colours from easing across a swap, each with the dark class: the transitions made and
      // finished at once (the store's way), or a class whose rule turns every element's transitions off, taken off
      // again once the swap is styled (timed apart: that is the next frame's work).
      const darkFinished = await withClass(["dark"], () => {
        for (const animation of document.getAnimations()) if (animation instanceof CSSTransition) animation.finish();
      });
      const rule = document.createElement("style");
      rule.textContent = ".bench-no-transitions, .bench-no-transitions *, .bench-no-transitions *::before, .bench-no-transitions *::after { transition: none !important; }";
      document.head.append(rule);
      const takenOff: number[] = [];
      const darkWholePage = await withClass(["dark", "bench-no-transitions"], undefined, () => {
        const begin = performance.now();
        root.classList.remove("bench-no-transitions");
        getComputedStyle(document.body).backgroundColor;
        takenOff.push(performance.now() - begin);
      });
      rule.remove();
      return { transitions, darkFinished, darkWholePage, takenOff, handWritten, dark, noTransitions, variables: variables.length, elements: document.querySelectorAll("*").length };
    },
    { swaps: SWAPS },
  );
  expect(new Set(store.seen).size).toBe(10);
  const load = loadavg().map((value) => value.toFixed(2)).join(" ");
  console.log(`theme apply (${SWAPS} swaps over 5 themes x 2 appearances; load average ${load}; goal ${FRAME_MS.toFixed(1)} ms):`);
  console.log(`  event -> style recalculated: ${stats(store.applied)}`);
  console.log(`  event -> its frame painted:  ${stats(store.painted)}`);
  console.log(`  the frame after, transitions back on (${store.restored}/${SWAPS} by then), style recalculated: ${stats(store.after)}`);
  if (traced) console.log(traced);
  console.log(`  colour transitions one swap makes if nothing stops them: ${samples.transitions.made.toFixed(0)} on ${samples.transitions.elements.toFixed(0)} elements; by element and property:`);
  for (const [key, count] of samples.transitions.groups) console.log(`    ${count.toFixed(1).padStart(5)}  ${key}`);
  console.log(`  for comparison (${samples.elements} elements), by hand, style recalculated after:`);
  console.log(`    the ${samples.variables} variables written:                ${stats(samples.handWritten)}`);
  console.log(`    the variables and the dark class:           ${stats(samples.dark)}`);
  console.log(`    the variables and the no-transitions class: ${stats(samples.noTransitions)}`);
  console.log(`    the variables, dark, transitions finished:   ${stats(samples.darkFinished)}`);
  console.log(`    the variables, dark, whole-page class:       ${stats(samples.darkWholePage)}`);
  console.log(`      and that class taken off after:           ${stats(samples.takenOff)}`);
  await browser.close();
});
