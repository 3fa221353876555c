import { describe, expect, it } from "vitest";
import {
  clampCollapsedComposerCursor,
  collapseExpandedComposerCursor,
  detectComposerTrigger,
  expandCollapsedComposerCursor,
  isCollapsedCursorAdjacentToInlineToken,
  replaceTextRange,
  shouldSubmitComposerOnEnter,
} from "./composerCursor.logic.ts";
import { splitPromptIntoComposerSegments } from "./composerPromptSegments.logic.ts";

const T = "\uFFFC";

describe("prompt segments", () => {
  it("finds mentions, skills and placeholders, and drops a token with nothing after it", () => {
    expect(splitPromptIntoComposerSegments(`@a.ts x $run-it ${T}$y @"b c" @tail`)).toEqual([
      { type: "mention", path: "a.ts", source: "@a.ts" },
      { type: "text", text: " x " },
      { type: "skill", name: "run-it" },
      { type: "text", text: " " },
      { type: "terminal-context", context: null },
      { type: "skill", name: "y" },
      { type: "text", text: " " },
      { type: "mention", path: "b c", source: '@"b c"' },
      { type: "text", text: " @tail" },
    ]);
    expect(splitPromptIntoComposerSegments("")).toEqual([]);
  });
});

describe("cursor conversion", () => {
  const prompt = "@README.md hello";

  it.each([
    [0, 0],
    [1, 10],
    [2, 11],
    [7, 16],
    [99, 16],
    [Infinity, 16],
    [-3, 0],
  ])("collapsed %s expands to %s", (collapsed, expanded) => {
    expect(expandCollapsedComposerCursor(prompt, collapsed)).toBe(expanded);
  });

  it.each([
    [0, 0],
    [4, 1],
    [10, 1],
    [11, 2],
    [Infinity, 7],
  ])("expanded %s collapses to %s", (expanded, collapsed) => {
    expect(collapseExpandedComposerCursor(prompt, expanded)).toBe(collapsed);
  });

  it("counts a skill as its name plus the dollar sign and a placeholder as one", () => {
    const text = `$fix ${T}ab`;
    expect(expandCollapsedComposerCursor(text, 1)).toBe(4);
    expect(expandCollapsedComposerCursor(text, 3)).toBe(6);
    expect(collapseExpandedComposerCursor(text, 6)).toBe(3);
    expect(clampCollapsedComposerCursor(text, 100)).toBe(5);
    expect(clampCollapsedComposerCursor(text, NaN)).toBe(5);
    expect(clampCollapsedComposerCursor(text, 2.7)).toBe(2);
  });

  it("knows when the cursor touches a chip", () => {
    expect(isCollapsedCursorAdjacentToInlineToken("plain text", 1, "left")).toBe(false);
    expect(isCollapsedCursorAdjacentToInlineToken(prompt, 1, "left")).toBe(true);
    expect(isCollapsedCursorAdjacentToInlineToken(prompt, 0, "right")).toBe(true);
    expect(isCollapsedCursorAdjacentToInlineToken(prompt, 2, "left")).toBe(false);
    expect(isCollapsedCursorAdjacentToInlineToken(`ab${T}`, 3, "left")).toBe(true);
  });
});

describe("detectComposerTrigger", () => {
  it.each([
    ["see @src", 8, { kind: "path", query: "src", rangeStart: 4, rangeEnd: 8 }],
    ["/mod", 4, { kind: "slash-command", query: "mod", rangeStart: 0, rangeEnd: 4 }],
    ["first\n/", 7, { kind: "slash-command", query: "", rangeStart: 6, rangeEnd: 7 }],
    [`${T}$sk`, 4, { kind: "skill", query: "sk", rangeStart: 1, rangeEnd: 4 }],
    ["/mod x", 6, null],
    ["plain", 5, null],
    ["", 0, null],
  ] as const)("%j at %s", (text, cursor, expected) => {
    expect(detectComposerTrigger(text, cursor)).toEqual(expected);
  });
});

describe("replaceTextRange and Enter", () => {
  it("clamps the range", () => {
    expect(replaceTextRange("abc", 10, 12, "XY")).toEqual({ text: "abcXY", cursor: 5 });
    expect(replaceTextRange("abcdef", 2, 1, "Z")).toEqual({ text: "abZcdef", cursor: 3 });
    expect(replaceTextRange("abcdef", 1, 4, "")).toEqual({ text: "aef", cursor: 1 });
  });

  it.each([
    [false, false, true],
    [false, true, false],
    [true, false, false],
    [true, true, false],
  ])("mobile %s shift %s submits %s", (isMobileViewport, shiftKey, submits) => {
    expect(shouldSubmitComposerOnEnter({ isMobileViewport, shiftKey })).toBe(submits);
  });
});
