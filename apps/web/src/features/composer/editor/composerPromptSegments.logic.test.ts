import { describe, expect, it } from "vitest";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import { selectionTouchesMentionBoundary, splitPromptIntoComposerSegments } from "./composerPromptSegments.logic.ts";

const T = "\uFFFC";
const context = (id: string): TerminalContextDraft => ({
  id,
  threadId: "t1",
  createdAt: "2026-01-01T00:00:00.000Z",
  terminalId: "term",
  terminalLabel: "Terminal 1",
  lineStart: 1,
  lineEnd: 2,
  text: "ls",
});

describe("splitPromptIntoComposerSegments", () => {
  it("splits file links, keeps a link with nothing after it as text, and pairs placeholders with contexts", () => {
    expect(splitPromptIntoComposerSegments("see [a.ts](src/a.ts) now")).toEqual([
      { type: "text", text: "see " },
      { type: "mention", path: "src/a.ts", source: "[a.ts](src/a.ts)" },
      { type: "text", text: " now" },
    ]);
    expect(splitPromptIntoComposerSegments("see [a.ts](src/a.ts)")).toEqual([{ type: "text", text: "see [a.ts](src/a.ts)" }]);
    const first = context("c1");
    expect(splitPromptIntoComposerSegments(`${T} and ${T}`, [first])).toEqual([
      { type: "terminal-context", context: first },
      { type: "text", text: " and " },
      { type: "terminal-context", context: null },
    ]);
  });

  it("keeps scoped packages and mislabelled links as text, and a token right before a placeholder is no token", () => {
    expect(splitPromptIntoComposerSegments("use @scope/pkg now")).toEqual([{ type: "text", text: "use @scope/pkg now" }]);
    expect(splitPromptIntoComposerSegments('use @"scope/pkg" now')[1]).toEqual({ type: "mention", path: "scope/pkg", source: '@"scope/pkg"' });
    expect(splitPromptIntoComposerSegments("[b.ts](src/a.ts) x")).toEqual([{ type: "text", text: "[b.ts](src/a.ts) x" }]);
    expect(splitPromptIntoComposerSegments(`$run${T}`)).toEqual([{ type: "text", text: "$run" }, { type: "terminal-context", context: null }]);
  });
});

describe("selectionTouchesMentionBoundary", () => {
  const prompt = "fix [a.ts](src/a.ts) please";
  it.each([
    ["the space before a mention", 3, 4, true],
    ["the space after a mention", 20, 21, true],
    ["a word elsewhere", 21, 27, false],
    ["an empty range", 3, 3, false],
  ])("%s", (_name, start, end, expected) => {
    expect(selectionTouchesMentionBoundary(prompt, start, end)).toBe(expected);
  });
});
