// The diff panel opened on a working tree of 5,000 changed lines in 50 files (each file of 300 lines, 50 of them
// replaced), in the product build against a real `kavri serve`, in the benchmark's own chromium driven over a bare
// DevTools connection: from the key that opens the panel (Ctrl+D) until its first rows are in the document and the
// frame after them has begun (goal 300 ms), and until the rows on screen carry their highlighting; first in a freshly
// loaded page that the pointer has crossed (the panel's code, its workers and grammars load with it), then closed and
// opened again. Then wheel scrolling through the stacked diff, a step a frame: the frame intervals (goal: p95
// 16.7 ms), beside the page's at rest. Prints figures against the goals; asserts only that each step happened.
//
// Run from the repository root (KAVRI_BIN as for the browser tests), on cores of its own:
//   taskset -c 0-3 npx vitest run --config bench/web/diffOpen.vitest.config.ts
// DIFF_OPEN_RUNS sets the opens of each kind (5). DIFF_OPEN_TRACE=1 (or a file to keep the trace in) traces the last
// fresh open from its reload: the warm-up's and the open's work on the page's main thread and on each worker thread,
// in time from the key, and the frames drawn until the rows on screen are highlighted.
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { expect, test } from "vitest";
import { useRealWorkspace } from "../../apps/web/browser-tests/realWorkspace.ts";
import { callInPage, FRAME_INTERVALS, runningCores, wheelWhileRecording } from "./barePageScripts.ts";
import { parseTrace } from "./chromeTrace.ts";
import { openTimeline } from "./diffOpenTrace.ts";
import { sampleFigures, sampleLine } from "./stats.ts";
import { type BarePage, launchBenchChromium, startTrace } from "./terminalStreamBrowser.ts";

const workspace = useRealWorkspace();
const FILES = 50;
const FILE_LINES = 300;
const CHANGED_PER_FILE = 50;
const RUNS = Number(process.env["DIFF_OPEN_RUNS"] ?? 5);
const ROWS_GOAL_MS = 300;
const FRAME_GOAL_MS = 16.7;
const VIEWPORT = { width: 1600, height: 900 };
const SCROLL_MS = 3_000;
const TRACE = process.env["DIFF_OPEN_TRACE"] ?? "";

const sourceLine = (file: number, line: number, changed: boolean) =>
  changed
    ? `  const value${line} = compute(${file}, ${line}).map((item) => item.key ?? "changed-${line}"); // updated\n`
    : `  export function helper${file}_${line}(input: number): number { return input * ${line} + ${file}; }\n`;
const fileText = (file: number, changed: boolean) => {
  let text = `// module ${file}\nimport { compute } from "./compute";\n\nexport namespace Module${file} {\n`;
  for (let line = 0; line < FILE_LINES; line += 1) text += sourceLine(file, line, changed && line % (FILE_LINES / CHANGED_PER_FILE) === 0);
  return `${text}}\n`;
};

/**
 * In the page: the panel's drawn lines and whether they carry tokens, from whichever renderer draws them: the panel's
 * own rows (a stacked or split diff with nothing to expand) or the code view's lines inside its shadow roots (a
 * working-tree or branch diff, whose hidden context expands from the files' contents).
 */
const DRAWN_LINES = `() => {
  const panel = document.querySelector('[data-testid="diff-panel"]');
  if (panel === null) return { renderer: '', rows: false, tokens: false };
  const body = panel.querySelector('.diff-rows-body');
  if (body !== null)
    return { renderer: 'rows', rows: body.querySelector('[data-line-type], [data-title]') !== null, tokens: body.querySelector('[class^="diff-token-"], [class*=" diff-token-"]') !== null };
  let rows = false;
  let tokens = false;
  for (const element of panel.querySelectorAll('[data-diff-code-view] *')) {
    const root = element.shadowRoot;
    if (root === null) continue;
    for (const line of root.querySelectorAll('[data-line]')) {
      rows = true;
      if (line.querySelector('span[style]') !== null) { tokens = true; break; }
    }
    if (tokens) break;
  }
  return { renderer: rows ? 'code view' : '', rows, tokens };
}`;

/** In the page: presses nothing; waits from \`since\` (the key's event time) for the panel's lines, then their tokens. */
const OPENED = `(since) => new Promise((resolve, reject) => {
  const drawn = ${DRAWN_LINES};
  const result = { renderer: '', rows: 0, painted: 0, highlighted: 0 };
  const deadline = performance.now() + 60000;
  const note = () => {
    const now = performance.now();
    const state = drawn();
    if (result.rows === 0 && state.rows) {
      performance.mark('diff-rows');
      result.rows = now - since;
      result.renderer = state.renderer;
      requestAnimationFrame((frame) => { result.painted = frame - since; });
    }
    if (result.rows > 0 && result.highlighted === 0 && state.tokens) {
      performance.mark('diff-highlighted');
      result.highlighted = now - since;
    }
  };
  // Changes inside the code view's shadow roots reach no document observer, but it fills a root in the task that
  // adds its host; each frame looks again for what the observer cannot see (tokens landing in a drawn line).
  const observer = new MutationObserver(note);
  observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
  const look = () => {
    note();
    if (result.painted > 0 && result.highlighted > 0) { observer.disconnect(); return resolve(result); }
    if (performance.now() > deadline) { observer.disconnect(); return reject(new Error('the diff did not show: ' + JSON.stringify(result))); }
    requestAnimationFrame(look);
  };
  look();
})`;

interface Opened {
  readonly renderer: string;
  readonly rows: number;
  readonly painted: number;
  readonly highlighted: number;
}

/**
 * In the page: Ctrl+D dispatched at the focused element, as the panel's shortcut reads it; answers the time it was
 * dispatched. A key sent through DevTools' input domain to the bench's bare page did not reach the page's listeners.
 */
const PRESS_CTRL_D = `() => {
  performance.mark('diff-key');
  const at = performance.now();
  (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: 'd', code: 'KeyD', keyCode: 68, ctrlKey: true, bubbles: true, cancelable: true, composed: true }));
  return at;
}`;

const pressCtrlD = (page: BarePage) => callInPage<number>(page, PRESS_CTRL_D);

const open = async (page: BarePage) => {
  // the key and the wait in one script, so no round trip to the bench lies between them
  return callInPage<Opened>(page, `() => { const since = (${PRESS_CTRL_D})(); return (${OPENED})(since); }`);
};

const minMedianMax = (values: readonly number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[0]!.toFixed(0)}/${sorted[Math.floor(sorted.length / 2)]!.toFixed(0)}/${sorted.at(-1)!.toFixed(0)} ms`;
};

const panelShown = (page: BarePage) => page.evaluate<boolean>("document.querySelector('[data-testid=\"diff-panel\"]') !== null");

test(`the diff panel on ${FILES * CHANGED_PER_FILE * 2} changed lines in ${FILES} files`, async () => {
  const w = workspace();
  const files: Record<string, string> = {};
  for (let file = 0; file < FILES; file += 1) files[`src/module_${file}.ts`] = fileText(file, false);
  const project = await w.gitProject("Diff project", files);
  for (let file = 0; file < FILES; file += 1) writeFileSync(join(project.root, `src/module_${file}.ts`), fileText(file, true));
  const threadId = await w.thread(project.projectId, "Diff thread");
  const bench = await launchBenchChromium(VIEWPORT, ["--hide-scrollbars"]);
  try {
    const driver = await chromium.connectOverCDP(bench.endpoint);
    const prepared = driver.contexts()[0]!.pages()[0] ?? (await driver.contexts()[0]!.newPage());
    await prepared.setViewportSize(VIEWPORT);
    await w.open(prepared, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
    await prepared.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
    // The panel shows the working tree from now on (kept per thread in the page's storage).
    await prepared.keyboard.press("Control+d");
    await prepared.getByTestId("diff-scope-trigger").click();
    await prepared.getByRole("menuitem", { name: "Working tree", exact: true }).click();
    await prepared
      .waitForFunction(`(${DRAWN_LINES})().rows`, undefined, { timeout: 60_000 })
      .catch(async (error: unknown) => {
        const shot = fileURLToPath(new URL("../../build/screenshots/diff-open/failed.png", import.meta.url));
        mkdirSync(dirname(shot), { recursive: true });
        await prepared.screenshot({ path: shot });
        throw error;
      });
    await prepared.keyboard.press("Control+d");
    await prepared.locator("[data-testid='diff-panel']").waitFor({ state: "detached", timeout: 10_000 });
    // Playwright stays connected, idle, for the reloads (it puts the bridge stand-in back on every load); the
    // measuring goes over a bare connection of its own.
    const page = await bench.page();

    const fresh: Opened[] = [];
    let traced: string[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      const tracing = TRACE !== "" && run === RUNS - 1 ? await bench.browser() : undefined;
      const stopTrace = tracing
        ? await startTrace(tracing, ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8.execute", "toplevel", "disabled-by-default-v8.cpu_profiler"])
        : undefined;
      await prepared.reload({ waitUntil: "commit" });
      await prepared.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
      // The pointer crosses the page, as a user's does before reaching for the panel: the highlighting's warm-up waits
      // for the page's first use (a page left to itself starts no workers).
      await page.evaluate("document.body.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 640, clientY: 400 }))");
      await page.evaluate("new Promise((resolve) => setTimeout(resolve, 1500))");
      if (await panelShown(page)) throw new Error("the panel stayed open across the reload");
      fresh.push(await open(page));
      if (stopTrace) {
        const buffer = await stopTrace();
        if (TRACE !== "1") writeFileSync(TRACE, buffer);
        traced = openTimeline(parseTrace(buffer));
        tracing!.close();
      }
      await pressCtrlD(page);
    }
    const again: Opened[] = [];
    await page.evaluate("new Promise((resolve) => setTimeout(resolve, 1000))");
    for (let run = 0; run < RUNS; run += 1) {
      again.push(await open(page));
      await page.evaluate("new Promise((resolve) => setTimeout(resolve, 1000))");
      await pressCtrlD(page);
      await page.evaluate("new Promise((resolve) => setTimeout(resolve, 500))");
    }
    await open(page);
    await page.evaluate("new Promise((resolve) => setTimeout(resolve, 2000))");
    const rest = await callInPage<number[]>(page, FRAME_INTERVALS, 2_000);
    const box = await page.evaluate<{ x: number; y: number }>(
      "(() => { const r = document.querySelector('[data-testid=\"diff-panel\"] [data-diff-code-view]').getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()",
    );
    const { frames: scrolled, steps } = await wheelWhileRecording(page, box, 120, SCROLL_MS);
    const screenshot = fileURLToPath(new URL("../../build/screenshots/diff-open/after-scrolling.png", import.meta.url));
    mkdirSync(dirname(screenshot), { recursive: true });
    writeFileSync(screenshot, await page.screenshot());
    page.connection.close();
    await driver.close();

    const verdict = (values: number[]) => (Number(sampleFigures(values).p50) <= ROWS_GOAL_MS ? "met at the median" : "not met");
    const renderers = [...new Set([...fresh, ...again].map((o) => o.renderer))].join(", ");
    console.log(`diff panel, ${FILES * CHANGED_PER_FILE * 2} changed lines in ${FILES} files, drawn by ${renderers}; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}, cores ${await runningCores()}`);
    for (const [label, opens] of [["in a freshly loaded page", fresh], ["opened again", again]] as const) {
      const painted = opens.map((o) => o.painted);
      console.log(
        `  ${label}: key to the first rows' frame ${sampleLine(painted)} (goal ${ROWS_GOAL_MS} ms: ${verdict(painted)}); rows in the document ${sampleLine(opens.map((o) => o.rows))}; ` +
          `rows on screen highlighted ${sampleLine(opens.map((o) => o.highlighted))} (min/median/max ${minMedianMax(opens.map((o) => o.highlighted))})`,
      );
    }
    for (const line of traced) console.log(line);
    const p95 = Number(sampleFigures(scrolled).p95);
    console.log(
      `  wheel scrolling (${steps} steps in ${SCROLL_MS} ms): frame intervals ${sampleLine(scrolled)}, p95 goal ${FRAME_GOAL_MS} ms: ${p95 <= FRAME_GOAL_MS ? "met" : "not met"}; ` +
        `over 25 ms: ${scrolled.filter((ms) => ms > 25).length} of ${scrolled.length}; at rest before: ${sampleLine(rest)}`,
    );
    expect(fresh.length).toBe(RUNS);
  } finally {
    await bench.close().catch((error: unknown) => console.warn(`the benchmark's chromium did not close cleanly: ${String(error)}`));
  }
}, 1_800_000);
