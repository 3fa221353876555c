import { render } from "solid-js/web";
import { FileCodeView } from "../../src/features/diff/FileCodeView.tsx";
import { FileBrowserPanel } from "../../src/features/files/FileBrowserPanel.tsx";
import type { FileTreeEntry } from "../../src/features/files/fileTree.logic.ts";

// The files beside a thread for bench/web/filePanels.browser-bench.ts: a 50,000-line file mounted into a panel-sized
// file view (read-only or in the editor), timed until its first rows are painted and until the rows in view are
// highlighted, with the rows drawn counted; and the workspace tree of a 20,000-file listing timed until its first
// rows are painted.
export interface FilesBenchMount {
  /** From the start until the first rows are painted. */
  readonly firstRows: number;
  /** From the start until the rows in view carry highlighted tokens (null: not within 10 s). */
  readonly highlighted: number | null;
  /** Rows drawn in the page (the view draws only those near what is shown). */
  readonly rows: number;
  /** The first line drawn once highlighted or given up on (1 when the file opened at its top). */
  readonly firstLine: number;
  /** In the editor: from the start until the editor takes keys (null: not within 30 s). */
  readonly editable: number | null;
  /** Frame lengths from the start until highlighted (in the editor: and taking keys), the first one holding the mount itself. */
  readonly frames: number[];
  /** The longest task the browser reported over the same time, in the editor until 2 s after it takes keys (0 when none passed 50 ms). */
  readonly longestTask: number;
  /** How late a 50 ms timer running over the same time fired at worst: how long the page was held up. */
  readonly timerLateness: number;
}

declare global {
  interface Window {
    filesBench?: {
      mountFile(lines: number, seed: number, editable: boolean, revealLine?: number): Promise<FilesBenchMount>;
      mountTree(files: number, seed: number): Promise<{ firstRows: number; rows: number }>;
      unmount(): void;
      /** Starts recording frame lengths, or stops and answers them. */
      recordFrames(start: boolean): number[];
    };
  }
}

const WORDS = ["value", "items", "result", "options", "handler", "buffer", "state", "index", "count", "entry", "path", "limit"];

/** A line of TypeScript, varied by its number and the seed so no two runs share highlight caches. */
const codeLine = (n: number, seed: number): string => {
  const a = WORDS[(n * 7 + seed) % WORDS.length]!;
  const b = WORDS[(n * 13 + seed * 3) % WORDS.length]!;
  switch (n % 6) {
    case 0:
      return `export function ${a}${n}_${seed}(${b}: number, label = "${a}-${n}"): string {`;
    case 1:
      return `  const ${a}${n} = ${b}.map((item) => item.${a} * ${n % 97} + ${seed}); // ${b} ${n}`;
    case 2:
      return `  if (${a}.length > ${n % 300} && ${b} !== null) return \`${a} \${${b}} of ${n}\`;`;
    case 3:
      return `  /** ${a} and ${b}: line ${n} of the generated module ${seed}. */`;
    case 4:
      return `  return { ${a}, ${b}: ${b} ?? ${n}, ok: true } as const;`;
    default:
      return `}`;
  }
};

/** Code rows drawn inside the view's shadow roots, and how many of them carry highlighted tokens. */
const rowsIn = (host: HTMLElement): { rows: number; highlighted: number; firstLine: number } => {
  let rows = 0;
  let highlighted = 0;
  let firstLine = Number.POSITIVE_INFINITY;
  for (const element of host.querySelectorAll("*")) {
    const root = element.shadowRoot;
    if (!root) continue;
    for (const row of root.querySelectorAll("[data-line]")) {
      firstLine = Math.min(firstLine, Number(row.getAttribute("data-line")));
      // a blank row or a lone brace may carry no token colour of its own
      if ((row.textContent ?? "").trim().length < 2) continue;
      rows += 1;
      if (row.querySelector("span[style]")) highlighted += 1;
    }
  }
  return { rows, highlighted, firstLine };
};

/** Whether the file view's rows take keys (the editor has attached). */
const editableIn = (host: HTMLElement): boolean =>
  Array.from(host.querySelectorAll("*")).some((element) => element.shadowRoot?.querySelector("[contenteditable='true']") != null);

/** How long the page is still watched for long tasks and a late timer once the editor takes keys. */
const SETTLE_MS = 2000;

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const afterPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

export default function BenchFilesPage() {
  let slot!: HTMLDivElement;
  let dispose: (() => void) | null = null;
  let recorded: number[] = [];
  let stopRecording: (() => void) | null = null;
  const paintedAfter = async (started: number, found: () => boolean) => {
    let inFrame = false;
    while (!found()) {
      await nextFrame();
      inFrame = true;
      if (performance.now() - started > 10_000) throw new Error("nothing painted within 10 s");
    }
    // rows found inside a frame's callbacks are painted at the end of that frame
    await (inFrame ? new Promise((resolve) => setTimeout(resolve, 0)) : afterPaint());
    return performance.now() - started;
  };
  window.filesBench = {
    recordFrames(start) {
      if (!start) {
        stopRecording?.();
        stopRecording = null;
        return recorded.slice(1);
      }
      recorded = [];
      let last = performance.now();
      let frame = 0;
      const record = (now: number) => {
        recorded.push(now - last);
        last = now;
        frame = requestAnimationFrame(record);
      };
      frame = requestAnimationFrame(record);
      stopRecording = () => cancelAnimationFrame(frame);
      return [];
    },
    unmount() {
      dispose?.();
      dispose = null;
      slot.replaceChildren();
    },
    async mountFile(lines, seed, editable, revealLine) {
      window.filesBench!.unmount();
      const contents = Array.from({ length: lines }, (_, n) => codeLine(n, seed)).join("\n") + "\n";
      await afterPaint();
      const started = performance.now();
      const frames: number[] = [];
      let last = started;
      let recording = true;
      // read the clock in the callback: a frame's own timestamp may precede the start taken just before it
      const record = () => {
        const now = performance.now();
        frames.push(now - last);
        last = now;
        if (recording) requestAnimationFrame(record);
      };
      requestAnimationFrame(record);
      let longestTask = 0;
      const tasks = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
      });
      tasks.observe({ type: "longtask" });
      let timerLateness = 0;
      let tick = performance.now();
      const timer = window.setInterval(() => {
        const now = performance.now();
        timerLateness = Math.max(timerLateness, now - tick - 50);
        tick = now;
      }, 50);
      dispose = render(
        () => (
          <div data-file-scroll="" style={{ height: "100%", overflow: "auto" }}>
            <FileCodeView path={`src/generated/big${seed}.ts`} contents={contents} editable={editable} wrap={false} reveal={revealLine ? { line: revealLine, requestId: seed } : null} onChange={() => undefined} />
          </div>
        ),
        slot,
      );
      const firstRows = await paintedAfter(started, () => rowsIn(slot).rows > 0);
      let highlighted: number | null = null;
      for (;;) {
        const state = rowsIn(slot);
        if (state.rows > 0 && state.highlighted === state.rows) {
          highlighted = performance.now() - started;
          break;
        }
        if (performance.now() - started > 10_000) break;
        await nextFrame();
      }
      // a long file's editor may take the file only once its colours are all in
      let editableAt: number | null = null;
      while (editable) {
        if (editableIn(slot)) {
          editableAt = performance.now() - started;
          break;
        }
        if (performance.now() - started > 30_000) break;
        await nextFrame();
      }
      recording = false;
      // the rest of the file's colours still come in after the editor has taken it: the page is watched a while longer
      if (editable) await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
      window.clearInterval(timer);
      // long tasks are reported after they end; the last one is in by the next task
      await new Promise((resolve) => setTimeout(resolve, 0));
      for (const entry of tasks.takeRecords()) longestTask = Math.max(longestTask, entry.duration);
      tasks.disconnect();
      const drawn = rowsIn(slot);
      // the first frame is kept: it holds the mount's own work, all of it when the mount blocks the page
      return { firstRows, highlighted, editable: editableAt, rows: drawn.rows, firstLine: drawn.firstLine, frames, longestTask, timerLateness };
    },
    async mountTree(files, seed) {
      window.filesBench!.unmount();
      const entries: FileTreeEntry[] = [];
      // packages × folders × subfolders × ten files, with their directory entries
      const perPackage = 1000;
      for (let a = 0; a * perPackage < files; a++) {
        entries.push({ path: `pkg${a}_${seed}`, kind: "directory" });
        for (let b = 0; b < 10; b++) {
          entries.push({ path: `pkg${a}_${seed}/mod${b}`, kind: "directory" });
          for (let c = 0; c < 10; c++) {
            entries.push({ path: `pkg${a}_${seed}/mod${b}/part${c}`, kind: "directory" });
            for (let d = 0; d < 10; d++) entries.push({ path: `pkg${a}_${seed}/mod${b}/part${c}/file${d}.ts`, kind: "file" });
          }
        }
      }
      await afterPaint();
      const started = performance.now();
      dispose = render(
        () => (
          <div style={{ height: "100%", display: "flex", "flex-direction": "column" }}>
            <FileBrowserPanel
              stateKey={`bench:${seed}`}
              projectName="Bench"
              entries={entries}
              error={null}
              loading={false}
              onRefresh={() => undefined}
              selectedPath={null}
              selectedPathRevealId={0}
              onOpenFile={() => undefined}
            />
          </div>
        ),
        slot,
      );
      const firstRows = await paintedAfter(started, () => slot.querySelector("[role='treeitem']") !== null);
      return { firstRows, rows: slot.querySelectorAll("[role='treeitem']").length };
    },
  };
  return <div ref={slot} id="files-bench" style={{ width: "540px", height: "860px", border: "1px solid var(--border)" }} />;
}
