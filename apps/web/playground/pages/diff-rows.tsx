import { createSignal, Show } from "solid-js";
import { getRenderablePatch } from "../../src/lib/diffRendering.ts";
import { DiffRowsView } from "../../src/features/diff/DiffRowsView.tsx";

// The diff rows wrapping a table of lines that are hard to wrap (tabs, wide East Asian characters, emoji, combining
// marks, a very long line, runs of spaces and punctuation) in a view whose width the check changes; stacked as a new
// file, or split with every line removed and added again in reverse order, so each side's lines differ. Or a new file
// of 3,000 lines of TypeScript, highlighted a window of lines at a time, with a block comment across the boundary of
// its first two windows (lines 150 to 250) and a line far wider than the view (line 300), stacked or split.
const WRAP_LINES: ReadonlyArray<string> = [
  "",
  "const short = 1;",
  "x".repeat(3000),
  "\tindented\t\tby tabs\tand\tmore",
  "abc\t".repeat(60),
  "中文字符测试".repeat(30),
  "a中b文c".repeat(40),
  "😀 ok 🎉 ".repeat(30),
  "e\u0301a\u0308".repeat(120),
  `${" ".repeat(150)}x`,
  "foo(bar).baz[qux] = {a: 1, b: [2, 3]}; // -> ok? ".repeat(12),
  "한국어 텍스트와 ＦＵＬＬ ｗｉｄｔｈ ".repeat(20),
];

declare global {
  interface Window {
    diffRowsPage?: { setWidth(px: number): void; setSplit(split: boolean, wrap?: boolean): void; showLong(dark?: boolean, split?: boolean): void };
  }
}

export default function DiffRowsPage() {
  const [width, setWidth] = createSignal(420);
  const [split, setSplitView] = createSignal<false | "wrapped" | "unwrapped">(false);
  const [long, setLong] = createSignal<false | "light" | "dark">(false);
  const [longSplit, setLongSplit] = createSignal(false);
  window.diffRowsPage = {
    setWidth,
    setSplit: (on, wrap = true) => setSplitView(on && (wrap ? "wrapped" : "unwrapped")),
    // dark: the page's dark appearance and the dark code theme
    showLong: (dark = false, split = false) => {
      document.documentElement.classList.toggle("dark", dark);
      setLongSplit(split);
      setLong(dark ? "dark" : "light");
    },
  };
  const count = WRAP_LINES.length;
  const added = ["diff --git a/wrap.txt b/wrap.txt", "new file mode 100644", "--- /dev/null", "+++ b/wrap.txt", `@@ -0,0 +1,${count} @@`, ...WRAP_LINES.map((line) => `+${line}`)];
  const rewritten = ["diff --git a/wrap.txt b/wrap.txt", "--- a/wrap.txt", "+++ b/wrap.txt", `@@ -1,${count} +1,${count} @@`, ...WRAP_LINES.map((line) => `-${line}`), ...[...WRAP_LINES].reverse().map((line) => `+${line}`)];
  const files = (lines: ReadonlyArray<string>) => {
    const parsed = getRenderablePatch(lines.join("\n"), "diff-rows-page");
    if (parsed?.kind !== "files") throw new Error("the patch did not parse");
    return parsed.files;
  };
  const wideLine = `export const wide = [${Array.from({ length: 60 }, (_, index) => `"item${index}"`).join(", ")}];`;
  const longLine = (line: number) => (line === 150 ? "/* a comment opened here runs on" : line > 150 && line < 250 ? ` * past the window's start, line ${line}` : line === 250 ? " */" : line === 300 ? wideLine : `export const value${line} = compute(${line}, "text ${line}");`);
  const longFile = ["diff --git a/long.ts b/long.ts", "new file mode 100644", "--- /dev/null", "+++ b/long.ts", "@@ -0,0 +1,3000 @@", ...Array.from({ length: 3000 }, (_, index) => `+${longLine(index + 1)}`)];
  return (
    <Show when={!long()} fallback={<Show when={long()} keyed>{(appearance) => <div id="diff-rows" style={{ width: "700px", height: "400px" }}><DiffRowsView class="h-full overflow-auto" files={files(longFile)} collapsedKeys={new Set()} theme={appearance === "dark" ? "ravuvi-dark" : "ravuvi-light"} reveal={null} split={longSplit()} /></div>}</Show>}>
    <div id="diff-rows" style={{ width: `${width()}px`, height: "6000px" }}>
      <Show when={split()} keyed fallback={<DiffRowsView class="h-full overflow-auto" files={files(added)} collapsedKeys={new Set()} theme="ravuvi-light" reveal={null} wrap />}>
        {(shown) => <DiffRowsView class="h-full overflow-auto" files={files(rewritten)} collapsedKeys={new Set()} theme="ravuvi-light" reveal={null} wrap={shown === "wrapped"} split />}
      </Show>
    </div>
    </Show>
  );
}
