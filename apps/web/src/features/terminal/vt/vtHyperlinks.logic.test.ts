import { describe, expect, it } from "vitest";
import { findOsc8Marks, VtHyperlinkSpans } from "./vtHyperlinks.logic.ts";

describe("explicit hyperlinks", () => {
  it("finds opening and closing sequences with either terminator, parameters ignored", () => {
    const text = "a\x1b]8;id=1;https://x.test/\x07b\x1b]8;;\x1b\\c";
    expect(findOsc8Marks(text)).toEqual([
      { end: text.indexOf("b"), uri: "https://x.test/" },
      { end: text.indexOf("c"), uri: null },
    ]);
    expect(findOsc8Marks("\x1b]0;title\x07 \x1b]8;;unterminated")).toEqual([]);
  });

  it("keeps spans in screen cells, newest first, and drops one that covered nothing", () => {
    const spans = new VtHyperlinkSpans();
    spans.open("first", { x: 2, y: 0 });
    spans.close({ x: 0, y: 1 }, 10);
    spans.open("empty", { x: 4, y: 1 });
    spans.close({ x: 4, y: 1 }, 10);
    spans.open("open", { x: 5, y: 1 });
    const cursor = { x: 8, y: 1 };
    expect(spans.uriAt({ x: 9, y: 0 }, cursor)).toBe("first");
    expect(spans.uriAt({ x: 1, y: 0 }, cursor)).toBeNull();
    expect(spans.uriAt({ x: 4, y: 1 }, cursor)).toBeNull();
    expect(spans.uriAt({ x: 8, y: 1 }, cursor)).toBe("open");
    spans.clear();
    expect(spans.uriAt({ x: 9, y: 0 }, cursor)).toBeNull();
  });
});
