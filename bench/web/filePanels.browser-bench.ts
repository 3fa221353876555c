// The files beside a thread, in the browser tests' chromium: a 50,000-line file opened in the file view (read-only
// and in the editor) timed until its first rows are painted and until the rows in view are highlighted, with the
// rows drawn counted (only those near the view are drawn), the longest task and a 50 ms timer's worst lateness
// while it opens (how long the page was held up), and the frame times of a wheel scroll through the whole file;
// and the workspace tree of a 20,000-file listing timed from its entries until its first rows are painted.
// Prints figures with the machine's load average; asserts only that each step happened.
//
// Run from the repository root:
//   npx vitest run --config bench/web/filePanels.vitest.config.ts
// (switches FILE_PANELS_CASES, FILE_PANELS_RUNS and FILE_PANELS_PROFILE: bench/web/README.md)
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { profileSpans } from "./cpuProfile.ts";
import { sampleLine } from "./stats.ts";

const FILE_LINES = 50_000;
const TREE_FILES = 20_000;
const DEEP_LINE = 30_000;
const FRAME_GOAL_MS = 16.7;
const RUNS = Number(process.env.FILE_PANELS_RUNS ?? 5);
// "editor" runs only the cold mount and the editor case (the figures of a change to how a long file opens)
const ONLY_EDITOR = process.env.FILE_PANELS_CASES === "editor";
// "cpu" samples the main thread through each editor open and prints the functions and files with the most self time
const PROFILE = process.env.FILE_PANELS_PROFILE === "cpu";

// an empty list (no run highlighted in time, or no frame recorded) prints as "-"
const stats = (values: number[]) => sampleLine(values);
const over = (frames: number[]) => frames.filter((ms) => ms > FRAME_GOAL_MS).length;

test("50,000-line file and 20,000-file tree: first paint and scrolling", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const lines = [`file view and tree in a 540 × 860 panel; ${RUNS} runs per case; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}`];
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(`${inject("playgroundUrl")}?page=bench-files`, { timeout: 120_000 });
    await page.waitForSelector("#files-bench", { timeout: 120_000 });
    const profile = PROFILE ? profileSpans(await page.context().newCDPSession(page)) : null;
    // the first mount loads the worker pool and its grammars; it is reported apart
    const cold = await page.evaluate((n) => window.filesBench!.mountFile(n, 0, false), FILE_LINES);
    lines.push(`  cold (workers and grammars loading): first rows ${cold.firstRows.toFixed(1)} ms, highlighted ${cold.highlighted === null ? "not within 10 s" : `${cold.highlighted.toFixed(1)} ms`}, first drawn line ${cold.firstLine}`);

    let seed = 1;
    for (const editable of ONLY_EDITOR ? [true] : [false, true]) {
      const firstRows: number[] = [];
      const highlighted: number[] = [];
      const editableAt: number[] = [];
      let notEditable = 0;
      const frames: number[] = [];
      const longestTask: number[] = [];
      const timerLateness: number[] = [];
      const drawn: number[] = [];
      const openedAt = new Set<number>();
      let unhighlighted = 0;
      for (let run = 0; run < RUNS; run += 1) {
        if (editable) await profile?.start();
        const result = await page.evaluate(([n, s, e]) => window.filesBench!.mountFile(n, s, e), [FILE_LINES, seed++, editable] as const);
        if (editable) await profile?.stop();
        expect(result.rows).toBeGreaterThan(10);
        firstRows.push(result.firstRows);
        drawn.push(result.rows);
        openedAt.add(result.firstLine);
        if (result.highlighted === null) unhighlighted += 1;
        else highlighted.push(result.highlighted);
        if (editable && result.editable === null) notEditable += 1;
        else if (result.editable !== null) editableAt.push(result.editable);
        frames.push(...result.frames);
        longestTask.push(result.longestTask);
        timerLateness.push(result.timerLateness);
      }
      lines.push(
        `  ${FILE_LINES.toLocaleString("en-US")}-line file, ${editable ? "in the editor" : "read-only"}: first rows painted ${stats(firstRows)} ms; rows drawn ${Math.min(...drawn)}-${Math.max(...drawn)}, first drawn line ${[...openedAt].join(", ")}`,
        `    rows in view highlighted: ${stats(highlighted)} ms${unhighlighted ? `; ${unhighlighted} runs not within 10 s` : ""}`,
        ...(editable ? [`    taking keys: ${stats(editableAt)} ms${notEditable ? `; ${notEditable} runs not within 30 s` : ""}`] : []),
        `    frames until highlighted${editable ? " and taking keys" : ""} (the first holds the mount): ${frames.length}, ${stats(frames)} ms; over ${FRAME_GOAL_MS} ms: ${over(frames)}, over 50 ms: ${frames.filter((ms) => ms > 50).length}`,
        `    longest task per run${editable ? " (until 2 s after taking keys)" : ""}: ${stats(longestTask)} ms; a 50 ms timer's worst lateness per run: ${stats(timerLateness)} ms`,
      );
    }
    profile?.print(`${RUNS} opens of the ${FILE_LINES.toLocaleString("en-US")}-line file in the editor`);
    if (ONLY_EDITOR) return;

    // read-only, opened deep inside the file: its rows there are coloured from their own window, not after the lines
    // above them
    const deepHighlighted: number[] = [];
    let deepUnhighlighted = 0;
    const deepAt = new Set<number>();
    for (let run = 0; run < RUNS; run += 1) {
      const result = await page.evaluate(([n, s, line]) => window.filesBench!.mountFile(n, s, false, line), [FILE_LINES, seed++, DEEP_LINE] as const);
      expect(result.firstLine).toBeGreaterThan(DEEP_LINE / 2);
      deepAt.add(result.firstLine);
      if (result.highlighted === null) deepUnhighlighted += 1;
      else deepHighlighted.push(result.highlighted);
    }
    lines.push(
      `  read-only, opened at line ${DEEP_LINE.toLocaleString("en-US")} (first drawn line ${[...deepAt].join(", ")}): rows in view highlighted ${stats(deepHighlighted)} ms${deepUnhighlighted ? `; ${deepUnhighlighted} runs not within 10 s` : ""}`,
    );

    // wheel down through the read-only file once it is highlighted
    await page.evaluate((n) => window.filesBench!.mountFile(n, 1000, false), FILE_LINES);
    const scroller = page.locator("#files-bench [data-file-scroll]");
    const box = (await scroller.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.evaluate(() => window.filesBench!.recordFrames(true));
    const before = await scroller.evaluate((element) => element.scrollTop);
    for (let step = 0; step < 300; step += 1) {
      await page.mouse.wheel(0, 2400);
      await page.waitForTimeout(8);
    }
    const scrollFrames = await page.evaluate(() => window.filesBench!.recordFrames(false));
    const scrolled = (await scroller.evaluate((element) => element.scrollTop)) - before;
    expect(scrolled).toBeGreaterThan(100_000);
    lines.push(
      `  wheel scroll over ${Math.round(scrolled)} px, ${scrollFrames.length} frames: ${stats(scrollFrames)} ms (goal: every frame <= ${FRAME_GOAL_MS} ms); over ${FRAME_GOAL_MS} ms: ${over(scrollFrames)}, over 25 ms: ${scrollFrames.filter((ms) => ms > 25).length}`,
    );

    const treeFirst: number[] = [];
    let treeRows = 0;
    for (let run = 0; run < RUNS; run += 1) {
      const result = await page.evaluate(([n, s]) => window.filesBench!.mountTree(n, s), [TREE_FILES, seed++] as const);
      expect(result.rows).toBeGreaterThan(10);
      treeFirst.push(result.firstRows);
      treeRows = result.rows;
    }
    lines.push(`  tree of ${TREE_FILES.toLocaleString("en-US")} files: entries to first rows painted ${stats(treeFirst)} ms; rows drawn ${treeRows}`);
  } finally {
    console.log(lines.join("\n"));
    await browser.close();
  }
});
