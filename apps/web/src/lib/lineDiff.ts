// The small line differ of the transcript's tool panes: context, removed and added lines of two short texts. Past
// 600 lines on either side it does not compare (the table would be too large): all old lines removed, all new added.

export type DiffLine = { readonly kind: "context" | "removed" | "added"; readonly text: string };

export const LINE_DIFF_MAX_LINES = 600;

const linesOf = (text: string): string[] => {
  if (text === "") return [];
  const lines = text.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
};

export const diffLines = (oldText: string, newText: string): DiffLine[] => {
  const before = linesOf(oldText);
  const after = linesOf(newText);
  if (before.length > LINE_DIFF_MAX_LINES || after.length > LINE_DIFF_MAX_LINES) {
    return [...before.map((text) => ({ kind: "removed" as const, text })), ...after.map((text) => ({ kind: "added" as const, text }))];
  }
  // common[i][j]: the longest common subsequence of before[i..] and after[j..]
  const width = after.length + 1;
  const common = new Uint16Array((before.length + 1) * width);
  for (let i = before.length - 1; i >= 0; i--) {
    for (let j = after.length - 1; j >= 0; j--) {
      common[i * width + j] = before[i] === after[j] ? common[(i + 1) * width + j + 1]! + 1 : Math.max(common[(i + 1) * width + j]!, common[i * width + j + 1]!);
    }
  }
  const result: DiffLine[] = [];
  let i = 0;
  let j = 0;
  while (i < before.length && j < after.length) {
    if (before[i] === after[j]) {
      result.push({ kind: "context", text: before[i]! });
      i++;
      j++;
    } else if (common[(i + 1) * width + j]! >= common[i * width + j + 1]!) {
      result.push({ kind: "removed", text: before[i++]! });
    } else {
      result.push({ kind: "added", text: after[j++]! });
    }
  }
  while (i < before.length) result.push({ kind: "removed", text: before[i++]! });
  while (j < after.length) result.push({ kind: "added", text: after[j++]! });
  return result;
};
