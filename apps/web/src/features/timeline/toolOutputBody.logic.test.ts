import { describe, expect, it, test } from "vitest";
import type { AnsiSpan } from "../../lib/ansi.ts";
import type { WorkLogEntry } from "./activity/workLog.ts";
import { ansiClassName, ansiStyle, buildSections, gutterWidth, MAX_BODY_CHARS, parseNumberedOutput } from "./toolOutputBody.logic.ts";

const entry = (fields: Partial<WorkLogEntry>): WorkLogEntry => ({ id: "w", createdAt: "", label: "Tool", tone: "tool", ...fields });

describe("tool output sections", () => {
  it("shows an edit as its line difference titled by its relative path, without the receipt", () => {
    const sections = buildSections(
      entry({
        requestKind: "file-change",
        toolInput: { file_path: "/w/src/a.ts", old_string: "one\ntwo\nfour", new_string: "one\nthree\nfour" },
        detail: "The file /w/src/a.ts has been updated.",
      }),
      "/w",
    );
    expect(sections).toEqual([
      {
        kind: "diff",
        title: "w/src/a.ts",
        lines: [
          { kind: "context", text: "one" },
          { kind: "removed", text: "two" },
          { kind: "added", text: "three" },
          { kind: "context", text: "four" },
        ],
      },
    ]);
  });

  it("numbers a Read result from its first line number", () => {
    const sections = buildSections(entry({ requestKind: "file-read", detail: "   120→alpha\n   121→beta" }));
    expect(sections).toEqual([{ kind: "code", code: "alpha\nbeta", language: "text", lineStart: 120 }]);
    expect(parseNumberedOutput("120→a\nplain")).toBeNull();
  });

  it("highlights a read in its file's language, numbered or not, and a written file's content", () => {
    const input = { file_path: "/repo/src/app.ts" };
    expect(buildSections(entry({ requestKind: "file-read", detail: "  7→const a = 1;", toolInput: input }))).toEqual([
      { kind: "code", code: "const a = 1;", language: "typescript", lineStart: 7 },
    ]);
    expect(buildSections(entry({ requestKind: "file-read", detail: "const a = 1;", toolInput: input }))).toEqual([
      { kind: "code", code: "const a = 1;", language: "typescript" },
    ]);
    expect(buildSections(entry({ requestKind: "file-change", toolInput: { ...input, content: "x" } }), "/repo")).toEqual([
      { kind: "code", code: "x", language: "typescript", lineStart: 1, title: "repo/src/app.ts" },
    ]);
  });

  it("shows output that is a unified diff as a line difference", () => {
    const detail = "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new\n same";
    expect(buildSections(entry({ command: "git diff", detail }))[1]).toEqual({
      kind: "diff",
      lines: [
        { kind: "context", text: "--- a/x" },
        { kind: "context", text: "+++ b/x" },
        { kind: "context", text: "@@ -1 +1 @@" },
        { kind: "removed", text: "old" },
        { kind: "added", text: "new" },
        { kind: "context", text: "same" },
      ],
    });
  });

  it("puts the command first and the output after it, as coloured spans when it carries colour codes", () => {
    const sections = buildSections(entry({ command: "ls", detail: "\u001b[31mred\u001b[0m text\u001b[2K" }));
    expect(sections).toEqual([
      { kind: "code", code: "ls", language: "bash" },
      { kind: "ansi", spans: [{ text: "red", fg: "red" }, { text: " text" }] },
    ]);
  });

  it("cuts coloured output by its visible characters, never inside a sequence", () => {
    const red = `\u001b[31m${"r".repeat(MAX_BODY_CHARS - 2)}`;
    const sections = buildSections(entry({ detail: `${red}\u001b[0mabcd\u001b[32mgreen` }));
    expect(sections).toEqual([
      { kind: "ansi", spans: [{ text: "r".repeat(MAX_BODY_CHARS - 2), fg: "red" }, { text: "ab" }, { text: "\n..." }] },
    ]);
  });

  it("cuts long output and lists changed files of other tools muted", () => {
    const sections = buildSections(entry({ detail: "x".repeat(MAX_BODY_CHARS + 5), changedFiles: ["/w/a"] }), "/w");
    expect(sections[0]).toMatchObject({ kind: "plain" });
    expect((sections[0] as { text: string }).text.endsWith("\n...")).toBe(true);
    expect(sections[1]).toEqual({ kind: "plain", text: "w/a", muted: true });
  });

  it("sizes the gutter for the last number", () => expect(gutterWidth(95, 10)).toBe(3));
});

describe("coloured output", () => {
  test.each([
    ["palette colours become classes", { text: "x", fg: "red", bg: "bright-blue" }, "ansi-fg-red ansi-bg-bright-blue", null],
    ["text styles", { text: "x", bold: true, dim: true, italic: true, underline: true }, "font-semibold opacity-70 italic underline", null],
    ["256 and true colours stay inline", { text: "x", fg: "rgb(1 2 3)", bg: "rgb(4 5 6)" }, "", { color: "rgb(1 2 3)", "background-color": "rgb(4 5 6)" }],
    ["a plain span", { text: "x" }, "", null],
  ] as const)("%s", (_name, span, classes, style) => {
    expect(ansiClassName(span as AnsiSpan)).toBe(classes);
    expect(ansiStyle(span as AnsiSpan)).toEqual(style);
  });
});

