import { describe, expect, test } from "vitest";
import { writeSearchLine } from "./HighlightedSearchLine.tsx";

// Each piece as [tag, text, inline style], in order.
const pieces = (element: HTMLElement) =>
  [...element.children].map((child) => [child.tagName.toLowerCase(), child.textContent, (child as HTMLElement).style.cssText]);

describe("writeSearchLine", () => {
  test.each([
    {
      name: "a plain line: the match marked between uncoloured pieces",
      ranges: [{ start: 4, end: 9 }],
      tokens: [{ content: "let total = 1;" }],
      expected: [
        ["span", "let ", ""],
        ["mark", "total", ""],
        ["span", " = 1;", ""],
      ],
    },
    {
      name: "a match across two coloured tokens: one mark per token, each in its token's colour",
      ranges: [{ start: 2, end: 7 }],
      tokens: [
        { content: "let", color: "#ff0000" },
        { content: " tot", color: "#00ff00" },
      ],
      expected: [
        ["span", "le", "color: rgb(255, 0, 0);"],
        ["mark", "t", "color: rgb(255, 0, 0);"],
        ["mark", " tot", "color: rgb(0, 255, 0);"],
      ],
    },
    {
      name: "font bits: italic, bold and underlined",
      ranges: [],
      tokens: [{ content: "// note", color: "#000000", fontStyle: 7 }],
      expected: [["span", "// note", "color: rgb(0, 0, 0); font-style: italic; font-weight: 700; text-decoration: underline;"]],
    },
  ])("$name", ({ ranges, tokens, expected }) => {
    const element = document.createElement("span");
    writeSearchLine(element, ranges, tokens);
    expect(pieces(element)).toEqual(expected);
    expect(element.textContent).toBe(tokens.map((token) => token.content).join(""));
  });

  test("the coloured tokens replace the plain pieces, keeping the matches marked", () => {
    const element = document.createElement("span");
    const ranges = [{ start: 0, end: 5 }];
    writeSearchLine(element, ranges, [{ content: "price * 2" }]);
    writeSearchLine(element, ranges, [
      { content: "price", color: "#111111" },
      { content: " * 2", color: "#222222" },
    ]);
    expect(pieces(element)).toEqual([
      ["mark", "price", "color: rgb(17, 17, 17);"],
      ["span", " * 2", "color: rgb(34, 34, 34);"],
    ]);
    expect(element.querySelectorAll("[data-slot=search-line-match]")).toHaveLength(1);
  });
});
