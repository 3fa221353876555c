import { describe, expect, it } from "vitest";
import { VT_FULL_RESET, VtFullResetGuard } from "./vtFullReset.logic.ts";

const EMPTY = VT_FULL_RESET.slice(0, VT_FULL_RESET.indexOf("\x1bc"));
const bytes = (text: string) => new TextEncoder().encode(text);
const text = (data: string | Uint8Array) => (typeof data === "string" ? data : new TextDecoder().decode(data));

describe("VtFullResetGuard", () => {
  it.each<[string, readonly string[], readonly string[]]>([
    ["passes output without a reset as it is", ["ab\r\n", "\x1b[31mc"], ["ab\r\n", "\x1b[31mc"]],
    ["empties the screens before each reset", ["a\x1bcb\x1bc"], [`a${EMPTY}\x1bcb${EMPTY}\x1bc`]],
    ["holds an ESC ending a chunk for the next, which makes it a reset", ["ab\x1b", "cd"], ["ab", `${EMPTY}\x1bcd`]],
    ["holds an ESC that begins another sequence too", ["ab\x1b", "[1m"], ["ab", "\x1b[1m"]],
    ["holds a lone ESC, and an empty chunk keeps it held", ["\x1b", "", "c"], ["", "", `${EMPTY}\x1bc`]],
    ["holds only the last of two ESCs", ["\x1b\x1b", "c"], ["\x1b", `${EMPTY}\x1bc`]],
    ["a held reset and more in the next chunk, which ends in a held ESC again", ["x\x1b", "cy\x1bcz\x1b", "c"], ["x", `${EMPTY}\x1bcy${EMPTY}\x1bcz`, `${EMPTY}\x1bc`]],
    ["leaves other sequences ending in c alone", ["\x1b[c\x1b(c"], ["\x1b[c\x1b(c"]],
  ])("%s", (_, chunks, expected) => {
    for (const kind of ["text", "bytes"] as const) {
      const guard = new VtFullResetGuard();
      const out = chunks.map((chunk) => guard.next(kind === "text" ? chunk : bytes(chunk)));
      expect(out.map((data) => typeof data), kind).toEqual(chunks.map(() => (kind === "text" ? "string" : "object")));
      expect(out.map(text), kind).toEqual(expected);
    }
  });

  it("drops a held ESC once cleared: the output it began is gone", () => {
    const guard = new VtFullResetGuard();
    expect(guard.next("a\x1b")).toBe("a");
    guard.clear();
    expect(guard.next("c")).toBe("c");
  });

  it("hands bytes without a reset back as they are", () => {
    const chunk = bytes("plain output\r\n");
    expect(new VtFullResetGuard().next(chunk)).toBe(chunk);
  });
});
