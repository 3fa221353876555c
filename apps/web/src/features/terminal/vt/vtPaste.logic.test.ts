import { describe, expect, it } from "vitest";
import { encodeVtPaste } from "./vtPaste.logic.ts";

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
