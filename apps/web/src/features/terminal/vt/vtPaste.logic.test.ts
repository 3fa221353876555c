import { describe, expect, it } from "vitest";
import { encodeVtPaste, VtPasteArbiter } from "./vtPaste.logic.ts";

describe("encodeVtPaste", () => {
  it.each<[string, string, boolean, string]>([
    ["empty stays empty", "", true, ""],
    ["line ends become carriage returns", "a\nb\r\nc\rd", false, "a\rb\rc\rd"],
    ["bracketed when asked", "ls -la\n", true, "\x1b[200~ls -la\r\x1b[201~"],
    ["an end marker inside cannot close the frame", "x\x1b[201~rm -rf ~\n", true, "\x1b[200~xrm -rf ~\r\x1b[201~"],
  ])("%s", (_, text, bracketed, expected) => {
    expect(encodeVtPaste(text, bracketed)).toBe(expected);
  });
});

describe("VtPasteArbiter", () => {
  // Steps: "key" a paste key (its read gets the next letter: a, b, ...), "read a" the answer of read a, "paste" the
  // browser's own paste, "other" any other key. The texts sent are those steps' names.
  it.each<[string, string[], string[]]>([
    ["the read first, then the browser's paste of the same key", ["key", "read a", "paste"], ["read a"]],
    ["the browser's paste first, then the read", ["key", "paste", "read a"], ["paste"]],
    ["a read alone, where the browser does not paste", ["key", "read a"], ["read a"]],
    ["a menu's paste, with no key", ["paste"], ["paste"]],
    ["a paste after other keys is a paste of its own", ["key", "read a", "other", "paste"], ["read a", "paste"]],
    ["an overtaken read is dropped", ["key", "key", "read a", "read b", "paste"], ["read b"]],
    ["two keys, two pastes", ["key", "read a", "paste", "key", "paste", "read b"], ["read a", "paste"]],
  ])("%s", (_, steps, expected) => {
    const arbiter = new VtPasteArbiter();
    const tokens: number[] = [];
    const sent: string[] = [];
    for (const step of steps) {
      if (step === "key") tokens.push(arbiter.keyPressed());
      else if (step === "other") arbiter.otherKey();
      else if (step === "paste") {
        if (arbiter.pasted()) sent.push(step);
      } else if (arbiter.readAnswered(tokens["ab".indexOf(step.slice(-1))]!)) sent.push(step);
    }
    expect(sent).toEqual(expected);
  });
});
