import { createSignal, Show } from "solid-js";
import { getRenderablePatch } from "../../src/lib/diffRendering.ts";
import { DiffRowsView } from "../../src/features/diff/DiffRowsView.tsx";

// The diff rows wrapping a table of lines that are hard to wrap (tabs, wide East Asian characters, emoji, combining
// marks, a very long line, runs of spaces and punctuation) in a view whose width the check changes; stacked as a new
// file, or split with every line removed and added again in reverse order, so each side's lines differ.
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
    diffRowsPage?: { setWidth(px: number): void; setSplit(split: boolean, wrap?: boolean): void };
  }
}

export default function DiffRowsPage() {
  const [width, setWidth] = createSignal(420);
  const [split, setSplitView] = createSignal<false | "wrapped" | "unwrapped">(false);
  window.diffRowsPage = { setWidth, setSplit: (on, wrap = true) => setSplitView(on && (wrap ? "wrapped" : "unwrapped")) };
  const count = WRAP_LINES.length;
  const added = ["diff --git a/wrap.txt b/wrap.txt", "new file mode 100644", "--- /dev/null", "+++ b/wrap.txt", `@@ -0,0 +1,${count} @@`, ...WRAP_LINES.map((line) => `+${line}`)];
  const rewritten = ["diff --git a/wrap.txt b/wrap.txt", "--- a/wrap.txt", "+++ b/wrap.txt", `@@ -1,${count} +1,${count} @@`, ...WRAP_LINES.map((line) => `-${line}`), ...[...WRAP_LINES].reverse().map((line) => `+${line}`)];
  const files = (lines: ReadonlyArray<string>) => {
    const parsed = getRenderablePatch(lines.join("\n"), "diff-rows-page");
    if (parsed?.kind !== "files") throw new Error("the patch did not parse");
    return parsed.files;
  };
  return (
    <div id="diff-rows" style={{ width: `${width()}px`, height: "6000px" }}>
      <Show when={split()} keyed fallback={<DiffRowsView class="h-full overflow-auto" files={files(added)} collapsedKeys={new Set()} theme="ravuvi-light" reveal={null} wrap />}>
        {(shown) => <DiffRowsView class="h-full overflow-auto" files={files(rewritten)} collapsedKeys={new Set()} theme="ravuvi-light" reveal={null} wrap={shown === "wrapped"} split />}
      </Show>
    </div>
  );
}
