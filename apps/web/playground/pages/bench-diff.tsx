import { render } from "solid-js/web";
import { getRenderablePatch } from "../../src/lib/diffRendering.ts";
import { diffCodeViewOptions } from "../../src/features/diff/diffCodeOptions.ts";
import { DiffCodeView } from "../../src/features/diff/DiffCodeView.tsx";
import { DiffRowsView } from "../../src/features/diff/DiffRowsView.tsx";

// The diff panel's renderer for bench/web/diffPanel.browser-bench.ts: a 5,000-line patch (many files, or one new
// file) parsed and mounted into a panel-sized code view, timed until its first rows are painted and until the rows
// in view are highlighted, with every frame's length recorded meanwhile.
export type DiffBenchShape = "files" | "single";

export interface DiffBenchMount {
  /** Parsing the patch text into file diffs. */
  readonly parse: number;
  /** From the start until the first rows are painted. */
  readonly firstRows: number;
  /** From the start until the rows in view carry highlighted tokens (null: not within 5 s). */
  readonly highlighted: number | null;
  readonly rows: number;
  /** Frame lengths from the start until highlighted. */
  readonly frames: number[];
}

declare global {
  interface Window {
    diffBench?: {
      /** Mounts the diff stacked or split, its long lines wrapped or scrolled sideways. */
      mount(shape: DiffBenchShape, seed: number, split: boolean, wrap?: boolean): Promise<DiffBenchMount>;
      unmount(): void;
      rowsInView(): { rows: number; highlighted: number };
      /** Starts recording frame lengths, or stops and answers them. */
      recordFrames(start: boolean): number[];
    };
  }
}

const DIFF_LINES = 5000;
const FILES = 20;
const HUNK_LINES = 50;

const WORDS = ["value", "items", "result", "options", "handler", "buffer", "state", "index", "count", "entry", "path", "limit"];

/** A line of TypeScript, varied by its number and the seed so no two runs share parse or highlight caches. */
const codeLine = (n: number, seed: number): string => {
  const a = WORDS[(n * 7 + seed) % WORDS.length]!;
  const b = WORDS[(n * 13 + seed * 3) % WORDS.length]!;
  switch (n % 8) {
    case 0:
      return `export function ${a}${n}_${seed}(${b}: number, label = "${a}-${n}"): string {`;
    case 1:
      return `  const ${a}${n} = ${b}.map((item) => item.${a} * ${n % 97} + ${seed}); // ${b} ${n}`;
    case 2:
      return `  if (${a}.length > ${n % 300} && ${b} !== null) return \`${a} \${${b}} of ${n}\`;`;
    case 3:
      return `  for (let i = 0; i < ${a}.length; i += 1) ${b}[i] = await load(${a}[i], { retry: ${n % 5} });`;
    case 4:
      return `  /** ${a} and ${b}: line ${n} of the generated module ${seed}. */`;
    case 5:
      return `  return { ${a}, ${b}: ${b} ?? ${n}, ok: true, tag: "${a}${seed}" } as const;`;
    case 6:
      return `}`;
    default:
      return `interface ${a[0]!.toUpperCase()}${a.slice(1)}${n} { readonly ${b}: ReadonlyArray<string>; next?: ${a[0]!.toUpperCase()}${a.slice(1)}${n} }`;
  }
};

/** Twenty files of five hunks, each hunk 30 context, 10 removed and 10 added lines: 5,000 diff lines in all. */
const manyFilesPatch = (seed: number): string => {
  const out: string[] = [];
  const hunksPerFile = DIFF_LINES / FILES / HUNK_LINES;
  let n = 0;
  for (let file = 0; file < FILES; file += 1) {
    const path = `src/module${file}/generated${seed}_${file}.ts`;
    out.push(`diff --git a/${path} b/${path}`, `index ${(seed * 31 + file).toString(16).padStart(7, "0")}..${(seed * 37 + file).toString(16).padStart(7, "0")} 100644`, `--- a/${path}`, `+++ b/${path}`);
    for (let hunk = 0; hunk < hunksPerFile; hunk += 1) {
      const start = 1 + hunk * 200;
      out.push(`@@ -${start},40 +${start},40 @@ export function section${hunk}() {`);
      for (let line = 0; line < HUNK_LINES; line += 1, n += 1) {
        const kind = line < 15 || line >= 35 ? " " : line < 25 ? "-" : "+";
        out.push(`${kind}${codeLine(n, seed)}`);
      }
    }
  }
  return out.join("\n");
};

/** One new file of 5,000 lines. */
const singleFilePatch = (seed: number): string => {
  const path = `src/generated/big${seed}.ts`;
  const out = [`diff --git a/${path} b/${path}`, "new file mode 100644", "index 0000000..1234567", "--- /dev/null", `+++ b/${path}`, `@@ -0,0 +1,${DIFF_LINES} @@`];
  for (let n = 0; n < DIFF_LINES; n += 1) out.push(`+${codeLine(n, seed)}`);
  return out.join("\n");
};

const library = new URLSearchParams(location.search).get("renderer") === "library";

/** Rows with code drawn inside the view's shadow roots, and how many of them carry highlighted tokens. */
const rowsInView = (host: HTMLElement): { rows: number; highlighted: number } => {
  let rows = 0;
  let highlighted = 0;
  // our rows: each line's cell (a split row's two halves), of the rows shown; a cell is marked highlighted once its
  // file's tokens are drawn in it, whatever its text, so its text is not read (each read makes a string the page
  // collects while it highlights)
  if (!library) {
    for (const cell of host.querySelectorAll<HTMLElement>(".diff-row-cell")) {
      if (cell.closest<HTMLElement>(".diff-row")!.hidden) continue;
      rows += 1;
      if (cell.hasAttribute("data-highlighted")) highlighted += 1;
    }
    return { rows, highlighted };
  }
  for (const element of host.querySelectorAll("*")) {
    const root = element.shadowRoot;
    if (!root) continue;
    for (const row of root.querySelectorAll("[data-line]")) {
      // a blank row or a lone brace may carry no token colour of its own
      if ((row.textContent ?? "").trim().length < 2) continue;
      rows += 1;
      if (row.querySelector("span[style]")) highlighted += 1;
    }
  }
  return { rows, highlighted };
};

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const afterPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

export default function BenchDiffPage() {
  let slot!: HTMLDivElement;
  let dispose: (() => void) | null = null;
  let host: HTMLElement | null = null;
  let recorded: number[] = [];
  let stopRecording: (() => void) | null = null;
  window.diffBench = {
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
    rowsInView: () => (host ? rowsInView(host) : { rows: 0, highlighted: 0 }),
    unmount() {
      dispose?.();
      dispose = null;
      host = null;
    },
    async mount(shape, seed, split, wrap = false) {
      window.diffBench!.unmount();
      const patch = shape === "files" ? manyFilesPatch(seed) : singleFilePatch(seed);
      await afterPaint();
      const started = performance.now();
      const renderable = getRenderablePatch(patch, `bench:${seed}`);
      const parse = performance.now() - started;
      if (renderable?.kind !== "files") throw new Error(`the patch did not parse: ${renderable?.kind}`);
      const frames: number[] = [];
      let last = started;
      let recording = true;
      const record = (now: number) => {
        frames.push(now - last);
        last = now;
        if (recording) requestAnimationFrame(record);
      };
      requestAnimationFrame(record);
      dispose = render(
        () => !library ? (
          <DiffRowsView class="h-full overflow-auto" files={renderable.files} collapsedKeys={new Set()} theme="ravuvi-light" wrap={wrap} split={split} reveal={null} />
        ) : (
          <DiffCodeView
            class="h-full overflow-auto"
            files={renderable.files}
            collapsedKeys={new Set()}
            options={diffCodeViewOptions({ split, wrap, theme: "ravuvi-light" })}
            reveal={null}
          />
        ),
        slot,
      );
      host = slot.querySelector<HTMLElement>("[data-diff-code-view]");
      let inFrame = false;
      while (rowsInView(host!).rows === 0) {
        await nextFrame();
        inFrame = true;
        if (performance.now() - started > 5000) throw new Error("no rows within 5 s");
      }
      // rows found inside a frame's callbacks are painted at the end of that frame
      await (inFrame ? new Promise((resolve) => setTimeout(resolve, 0)) : afterPaint());
      const firstRows = performance.now() - started;
      // a trace of the mount reads the highlighting phase between these marks
      performance.mark("diff-bench-first-rows");
      let highlighted: number | null = null;
      for (;;) {
        const state = rowsInView(host!);
        if (state.rows > 0 && state.highlighted === state.rows) {
          highlighted = performance.now() - started;
          break;
        }
        if (performance.now() - started > 5000) break;
        await nextFrame();
      }
      recording = false;
      performance.mark("diff-bench-highlighted");
      return { parse, firstRows, highlighted, rows: rowsInView(host!).rows, frames: frames.slice(1) };
    },
  };
  return <div ref={slot} id="diff-bench" style={{ width: "540px", height: "860px", border: "1px solid var(--border)" }} />;
}
