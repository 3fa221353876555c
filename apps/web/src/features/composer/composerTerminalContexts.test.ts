import { describe, expect, it } from "vitest";
import { insertInlineTerminalContextPlaceholder, removeInlineTerminalContextPlaceholder } from "./composerTerminalContexts.ts";

const P = "\uFFFC";

describe("terminal context placeholders", () => {
  it.each([
    { name: "empty prompt", prompt: "", cursor: 0, next: `${P} `, at: 2, index: 0 },
    { name: "after a word", prompt: "see", cursor: 3, next: `see ${P} `, at: 6, index: 0 },
    { name: "after a space, before a space that is reused", prompt: "a  b", cursor: 2, next: `a ${P} b`, at: 4, index: 0 },
    { name: "after a line break", prompt: "x\n", cursor: 2, next: `x\n${P} `, at: 4, index: 0 },
    { name: "after two placeholders", prompt: `${P} ${P} end`, cursor: 7, next: `${P} ${P} end ${P} `, at: 10, index: 2 },
  ])("insert: $name", ({ prompt, cursor, next, at, index }) => {
    expect(insertInlineTerminalContextPlaceholder(prompt, cursor)).toEqual({ prompt: next, cursor: at, contextIndex: index });
  });

  it("remove cuts out the chosen placeholder and keeps the others in order", () => {
    expect(removeInlineTerminalContextPlaceholder(`a${P}b${P}c${P}d`, 1)).toEqual({ prompt: `a${P}bc${P}d`, cursor: 3 });
    expect(removeInlineTerminalContextPlaceholder(`a${P}b`, 1)).toBeNull();
  });
});
