// Whether a text (a command's output, a tool's result) is a unified diff, and its lines as meta, added, removed or
// context, for panes that colour a diff without the full renderer.

export type UnifiedDiffLineKind = "meta" | "added" | "removed" | "context";

export interface UnifiedDiffLine {
  readonly kind: UnifiedDiffLineKind;
  readonly text: string;
}

const META_PREFIXES = ["diff ", "index ", "--- ", "+++ ", "@@ ", "new file mode", "deleted file mode", "similarity index", "rename "];
const isHeader = (line: string) => line.startsWith("diff --git ") || line.startsWith("--- ") || line.startsWith("+++ ");
const isAdded = (line: string) => line.startsWith("+") && !line.startsWith("+++ ");
const isRemoved = (line: string) => line.startsWith("-") && !line.startsWith("--- ");

/** The lines of a diff, or null when the text has no hunk or header line, or no added or removed line. */
export const parseUnifiedDiff = (text: string): ReadonlyArray<UnifiedDiffLine> | null => {
  const lines = text.split("\n");
  const hasMarker = lines.some((line) => line.startsWith("@@ ") || isHeader(line));
  const hasChange = lines.some((line) => isAdded(line) || isRemoved(line));
  if (!hasMarker || !hasChange) return null;
  return lines.map((line): UnifiedDiffLine => {
    if (META_PREFIXES.some((prefix) => line.startsWith(prefix))) return { kind: "meta", text: line };
    if (line.startsWith("+")) return { kind: "added", text: line };
    if (line.startsWith("-")) return { kind: "removed", text: line };
    return { kind: "context", text: line };
  });
};
