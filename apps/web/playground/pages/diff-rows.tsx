import { createSignal } from "solid-js";
import { getRenderablePatch } from "../../src/lib/diffRendering.ts";
import { DiffRowsView } from "../../src/features/diff/DiffRowsView.tsx";

// The diff rows wrapping a table of lines that are hard to wrap (tabs, wide East Asian characters, emoji, combining
// marks, a very long line, runs of spaces and punctuation) in a view whose width the check changes.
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
    diffRowsPage?: { setWidth(px: number): void };
  }
}

export default function DiffRowsPage() {
  const [width, setWidth] = createSignal(420);
  window.diffRowsPage = { setWidth };
  const patch = ["diff --git a/wrap.txt b/wrap.txt", "new file mode 100644", "--- /dev/null", "+++ b/wrap.txt", `@@ -0,0 +1,${WRAP_LINES.length} @@`, ...WRAP_LINES.map((line) => `+${line}`)].join("\n");
  const parsed = getRenderablePatch(patch, "diff-rows-page");
  if (parsed?.kind !== "files") throw new Error("the patch did not parse");
  return (
    <div id="diff-rows" style={{ width: `${width()}px`, height: "6000px" }}>
      <DiffRowsView class="h-full overflow-auto" files={parsed.files} collapsedKeys={new Set()} theme="ravuvi-light" reveal={null} wrap />
    </div>
  );
}
