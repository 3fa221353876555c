import { describe, expect, it } from "vitest";
import { firstScreenBlockCount, WHOLE_MESSAGE_BLOCKS, WHOLE_MESSAGE_CHARACTERS } from "./blockReveal.ts";

describe("the first frame of a settled message", () => {
  const repeat = (count: number, length: number) => Array.from({ length: count }, () => length);
  it.each([
    { case: "a short message draws whole", lengths: repeat(WHOLE_MESSAGE_BLOCKS, WHOLE_MESSAGE_CHARACTERS / WHOLE_MESSAGE_BLOCKS), first: WHOLE_MESSAGE_BLOCKS },
    { case: "one block more: the first lines only", lengths: repeat(WHOLE_MESSAGE_BLOCKS + 1, 10), first: 2 },
    { case: "a few blocks but many characters: the first lines only", lengths: [40, 120, 300, 400], first: 2 },
    { case: "one block longer than the first lines is shown alone", lengths: [700, 20], first: 1 },
  ])("$case", ({ lengths, first }) => {
    expect(firstScreenBlockCount(lengths)).toBe(first);
  });
});
