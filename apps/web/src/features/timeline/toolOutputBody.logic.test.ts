import { describe, expect, it } from "vitest";
import type { WorkLogEntry } from "./activity/workLog.ts";
import { buildSections, gutterWidth, MAX_BODY_CHARS, parseNumberedOutput } from "./toolOutputBody.logic.ts";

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
    expect(sections).toEqual([{ kind: "code", code: "alpha\nbeta", language: null, lineStart: 120 }]);
    expect(parseNumberedOutput("120→a\nplain")).toBeNull();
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
