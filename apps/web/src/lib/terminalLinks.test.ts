import { describe, expect, it } from "vitest";
import {
  collectWrappedTerminalLinkLine,
  extractTerminalLinks,
  isTerminalLinkActivation,
  resolvePathLinkTarget,
  resolveWrappedTerminalLinkRange,
  splitPathAndPosition,
  terminalLinkAtColumn,
  terminalLinkAtPositionWithRange,
  wrappedTerminalLinkRangeIntersectsBufferLine,
  type TerminalLinkRow,
} from "./terminalLinks.ts";

/** Visible rows of `cols` cells from their texts; a row ending in "\" soft-wraps onto the next. */
const grid = (cols: number, ...lines: Array<string>): Array<TerminalLinkRow> =>
  lines.map((line, index) => {
    const wraps = line.endsWith("\\");
    const text = wraps ? line.slice(0, -1) : line;
    const cells = Array.from({ length: cols }, (_, i) => ({ text: text[i] === " " ? "" : (text[i] ?? "") }));
    return { cells, wrapsToNext: wraps, isWrapContinuation: index > 0 && lines[index - 1]!.endsWith("\\") };
  });

describe("extractTerminalLinks", () => {
  it.each([
    ["a URL ending in a balanced pair, a closing parenthesis and a period", "see (https://x.dev/a_(b)).", [{ kind: "url", text: "https://x.dev/a_(b)", start: 5, end: 24 }]],
    ["a compiler position", "error in src/main.md:12:5: bad", [{ kind: "path", text: "src/main.md:12:5", start: 9, end: 25 }]],
    ["a path inside a URL is no second link", "http://h/./a/b ./c/d", [
      { kind: "url", text: "http://h/./a/b", start: 0, end: 14 },
      { kind: "path", text: "./c/d", start: 15, end: 20 },
    ]],
    ["absolute, home and Windows paths, with trailing punctuation cut", "/etc/hosts, ~/x.md; C:\\w\\a.ts! \\\\srv\\s", [
      { kind: "path", text: "/etc/hosts", start: 0, end: 10 },
      { kind: "path", text: "~/x.md", start: 12, end: 18 },
      { kind: "path", text: "C:\\w\\a.ts", start: 20, end: 29 },
      { kind: "path", text: "\\\\srv\\s", start: 31, end: 38 },
    ]],
    ["quotes end a link; a lone word is none", `"https://a.b/c" word [src/x.ts]`, [
      { kind: "url", text: "https://a.b/c", start: 1, end: 14 },
      { kind: "path", text: "src/x.ts", start: 22, end: 30 },
    ]],
  ])("%s", (_name, text, links) => {
    expect(extractTerminalLinks(text)).toEqual(links);
  });

  it("finds the link of one row under a column", () => {
    expect(terminalLinkAtColumn("go https://a.b now", 3)?.text).toBe("https://a.b");
    expect(terminalLinkAtColumn("go https://a.b now", 14)).toBeNull();
  });
});

describe("wrapped lines", () => {
  const buffer = [
    { isWrapped: false, text: "$ open https://exa" },
    { isWrapped: true, text: "mple.com/x   " },
    { isWrapped: false, text: "ls   " },
    { isWrapped: true, text: "x " },
  ];
  const getLine = (n: number) => {
    const row = buffer[n - 1];
    return row && { isWrapped: row.isWrapped, translateToString: (trim?: boolean) => (trim ? row.text.trimEnd() : row.text) };
  };

  it("joins a soft-wrapped line from either row, keeping the blanks the wrap continues after", () => {
    const line = collectWrappedTerminalLinkLine(getLine, 2)!;
    expect(line).toEqual(collectWrappedTerminalLinkLine(getLine, 1));
    expect(line.text).toBe("$ open https://example.com/x");
    expect(line.segments.map((s) => [s.bufferLineNumber, s.startIndex, s.endIndex])).toEqual([[1, 0, 18], [2, 18, 28]]);
    const [link] = extractTerminalLinks(line.text);
    const range = resolveWrappedTerminalLinkRange(line, link!);
    expect(range).toEqual({ start: { x: 8, y: 1 }, end: { x: 10, y: 2 } });
    expect([1, 2, 3].map((n) => wrappedTerminalLinkRangeIntersectsBufferLine(range, n))).toEqual([true, true, false]);
    expect(collectWrappedTerminalLinkLine(getLine, 4)?.text).toBe("ls   x");
  });

  it("gives none for a missing row or one whose head is missing", () => {
    expect(collectWrappedTerminalLinkLine(getLine, 9)).toBeNull();
    expect(collectWrappedTerminalLinkLine((n) => (n === 2 ? getLine(2) : undefined), 2)).toBeNull();
  });
});

describe("terminalLinkAtPositionWithRange", () => {
  it("links a wrapped URL from either row with a range over both", () => {
    const rows = grid(10, "> https://\\", "a.b/c d", "");
    const expected = { kind: "url", text: "https://a.b/c", range: { start: { x: 2, y: 0 }, end: { x: 4, y: 1 } } };
    expect(terminalLinkAtPositionWithRange(rows, 3, 0)).toEqual(expected);
    expect(terminalLinkAtPositionWithRange(rows, 1, 1)).toEqual(expected);
    expect(terminalLinkAtPositionWithRange(rows, 6, 1)).toBeNull();
  });

  it("gives none when the line goes on below or above the viewport", () => {
    expect(terminalLinkAtPositionWithRange(grid(10, "> https://\\"), 3, 0)).toBeNull();
    expect(terminalLinkAtPositionWithRange(grid(10, "x\\", "/a/b").slice(1).map((r) => ({ ...r, isWrapContinuation: true })), 1, 0)).toBeNull();
  });

  it("counts an empty cell of a wide character as one column", () => {
    const rows: Array<TerminalLinkRow> = [
      { cells: [{ text: "界" }, { text: "" }, ...[..." ./a/b"].map((c) => ({ text: c === " " ? "" : c }))], wrapsToNext: false, isWrapContinuation: false },
    ];
    expect(terminalLinkAtPositionWithRange(rows, 4, 0)).toEqual({ kind: "path", text: "./a/b", range: { start: { x: 3, y: 0 }, end: { x: 7, y: 0 } } });
  });
});

describe("path targets", () => {
  it.each([
    ["file.md:7", { path: "file.md", line: "7" }],
    ["a/b.ts:12:5", { path: "a/b.ts", line: "12", column: "5" }],
    ["a/b.ts", { path: "a/b.ts" }],
    ["x:1:2:3", { path: "x:1", line: "2", column: "3" }],
  ])("splits %s", (value, parts) => {
    expect(splitPathAndPosition(value)).toEqual(parts);
  });

  it.each([
    ["src/main.md:12:5", "/home/user/proj", "/home/user/proj/src/main.md:12:5"],
    ["~/notes.md", "C:\\Users\\user\\proj", "C:\\Users\\user\\notes.md"],
    ["..\\lib\\x.md", "C:\\work", "C:\\work\\..\\lib\\x.md"],
    ["~/a.md:3", "/Users/kim/p", "/Users/kim/a.md:3"],
    ["~/a.md", "/srv/p", "~/a.md"],
    ["/etc/hosts", "/home/u", "/etc/hosts"],
    ["./a/b", "/home/u/", "/home/u/./a/b"],
    ["lib/x.ts", "C:\\work\\", "C:\\work\\lib\\x.ts"],
  ])("resolves %s against %s", (path, cwd, target) => {
    expect(resolvePathLinkTarget(path, cwd)).toBe(target);
  });

  it("opens with Ctrl on Linux and Windows and Meta on macOS, never without a platform", () => {
    const cases = [
      ["Linux x86_64", { ctrlKey: true, metaKey: false }, true],
      ["Linux x86_64", { ctrlKey: true, metaKey: true }, false],
      ["Win32", { ctrlKey: false, metaKey: true }, false],
      ["MacIntel", { ctrlKey: false, metaKey: true }, true],
      ["MacIntel", { ctrlKey: true, metaKey: false }, false],
      ["", { ctrlKey: true, metaKey: false }, false],
    ] as const;
    for (const [platform, event, opens] of cases) expect(isTerminalLinkActivation(event, platform)).toBe(opens);
  });
});
