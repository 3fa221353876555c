import { describe, expect, it } from "vitest";
import {
  INLINE_TERMINAL_CONTEXT_PLACEHOLDER as P,
  appendTerminalContextsToPrompt,
  buildTerminalContextPreviewTitle,
  extractTrailingTerminalContexts,
  formatInlineTerminalContextLabel,
  formatInlineTerminalContextLabelOfHeader,
  formatTerminalContextLabel,
  planTerminalContextMessageBody,
} from "./terminalContext.ts";

const terminal1 = { terminalId: "term-1", terminalLabel: "Terminal 1", lineStart: 3, lineEnd: 4, text: "\r\nnpm test\r\n2 passed\r\n\n" };
const block1 = "<terminal_context>\n- Terminal 1 lines 3-4:\n  3 | npm test\n  4 | 2 passed\n</terminal_context>";

describe("terminal contexts on send", () => {
  it.each([
    { name: "a prompt with a placeholder", prompt: `see ${P} please`, contexts: [terminal1], sent: `see @terminal-1:3-4 please\n\n${block1}` },
    { name: "a prompt of only a placeholder", prompt: `${P} `, contexts: [terminal1], sent: block1 },
    {
      name: "two words and one line of Terminal 2",
      prompt: `fix this ${P}`,
      contexts: [{ terminalId: "term-2", terminalLabel: "Terminal 2", lineStart: 7, lineEnd: 7, text: "boom" }],
      sent: "fix this @terminal-2:7\n\n<terminal_context>\n- Terminal 2 line 7:\n  7 | boom\n</terminal_context>",
    },
    {
      name: "a context of only line feeds (label kept, no block)",
      prompt: `look ${P}`,
      contexts: [{ terminalId: "term-1", terminalLabel: "Terminal 1", lineStart: 2, lineEnd: 2, text: "\n\n" }],
      sent: "look @terminal-1:2",
    },
    { name: "a placeholder without a context", prompt: `a ${P} b`, contexts: [], sent: "a  b" },
  ])("sends $name", ({ prompt, contexts, sent }) => {
    expect(appendTerminalContextsToPrompt(prompt, contexts)).toBe(sent);
  });

  it("numbers a context of lines 0-0 from 1 and separates several contexts by a blank line", () => {
    const zero = { terminalId: "term-3", terminalLabel: " Build  Log ", lineStart: 0, lineEnd: 0, text: "x" };
    expect(formatTerminalContextLabel(zero)).toBe("Build  Log line 1");
    expect(formatInlineTerminalContextLabel(zero)).toBe("@build-log:1");
    expect(appendTerminalContextsToPrompt("", [terminal1, zero])).toBe(
      "<terminal_context>\n- Terminal 1 lines 3-4:\n  3 | npm test\n  4 | 2 passed\n\n- Build  Log line 1:\n  1 | x\n</terminal_context>",
    );
  });
});

describe("terminal contexts read back", () => {
  it("cuts a trailing block into entries and keeps the text before it", () => {
    const sent = appendTerminalContextsToPrompt(`see ${P} please`, [terminal1]);
    expect(extractTrailingTerminalContexts(sent)).toEqual({
      promptText: "see @terminal-1:3-4 please",
      contexts: [{ header: "Terminal 1 lines 3-4", body: "3 | npm test\n4 | 2 passed" }],
    });
  });

  it("shows a message whose block is not trailing unchanged", () => {
    const text = `hello\n\n${block1}\nmore text`;
    expect(extractTrailingTerminalContexts(text)).toEqual({ promptText: text, contexts: [] });
  });

  it.each([
    { header: "Terminal 1 lines 3-4", label: "@terminal-1:3-4" },
    { header: "Dev Server LINE 9", label: "@dev-server:9" },
    { header: "lines 2-3", label: "@terminal:2-3" },
    { header: "Odd Header", label: "@odd-header" },
  ])("labels the header $header as $label", ({ header, label }) => {
    expect(formatInlineTerminalContextLabelOfHeader(header)).toBe(label);
  });

  it("lays out chips in place of their labels, or in front when the labels are missing", () => {
    const entry = { header: "Terminal 1 lines 3-4", body: "npm test" };
    expect(planTerminalContextMessageBody("see @terminal-1:3-4 please", [entry])).toEqual([
      { kind: "text", text: "see " },
      { kind: "chip", context: entry },
      { kind: "text", text: " please" },
    ]);
    expect(planTerminalContextMessageBody("no labels here", [entry])).toEqual([
      { kind: "chip", context: entry },
      { kind: "text", text: " " },
      { kind: "text", text: "no labels here" },
    ]);
    expect(planTerminalContextMessageBody("", [entry])).toEqual([{ kind: "chip", context: entry }]);
    expect(planTerminalContextMessageBody("", [])).toBeNull();
  });
});

describe("the preview title of draft contexts", () => {
  const context = (terminalLabel: string, lineStart: number, lineEnd: number, text: string) => ({ terminalLabel, lineStart, lineEnd, text });
  it.each([
    ["each label over its first lines, a blank line apart", [context("Terminal 1", 3, 4, "a\nb"), context("Terminal 2", 1, 1, "\r\nx\r\n")], "Terminal 1 lines 3-4\na\nb\n\nTerminal 2 line 1\nx"],
    ["three lines, then a line of dots", [context("Terminal 1", 1, 5, "1\n2\n3\n4\n5")], "Terminal 1 lines 1-5\n1\n2\n3\n..."],
    ["a long preview cut to 177 characters and dots", [context("Terminal 1", 2, 2, "y".repeat(200))], `Terminal 1 line 2\n${"y".repeat(177)}...`],
    ["contexts without text left out", [context("Terminal 1", 1, 1, "\n\n"), context("Terminal 1", 2, 2, "kept")], "Terminal 1 line 2\nkept"],
    ["none when nothing is left", [context("Terminal 1", 1, 1, "")], null],
  ] as const)("%s", (_, contexts, expected) => {
    expect(buildTerminalContextPreviewTitle(contexts)).toBe(expected);
  });
});
