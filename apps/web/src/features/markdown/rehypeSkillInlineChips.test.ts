import type { Element, Root } from "hast";
import { describe, expect, it } from "vitest";
import { rehypeSkillInlineChips, SKILL_CHIP_TAG_NAME } from "./chatMarkdown.logic.ts";

const text = (value: string) => ({ type: "text" as const, value });
const element = (tagName: string, children: Element["children"]): Element => ({ type: "element", tagName, properties: {}, children });

describe("rehypeSkillInlineChips", () => {
  it("chips known skills in paragraphs and list items, never inside code or links, and keeps labels as data", () => {
    const tree: Root = {
      type: "root",
      children: [
        element("p", [text("use $deploy now "), element("code", [text("$deploy")]), element("a", [text("$deploy")])]),
        element("ul", [element("li", [text("$lint-all")])]),
        element("div", [text("$deploy")]),
      ],
    };
    rehypeSkillInlineChips({ skills: [{ name: "deploy" }, { name: "lint-all", displayName: "<b>Lint</b>" }] })(tree);
    const paragraph = tree.children[0] as Element;
    expect(paragraph.children.slice(0, 3)).toEqual([
      text("use "),
      { type: "element", tagName: SKILL_CHIP_TAG_NAME, properties: { dataSkillLabel: "Deploy", dataRawText: "$deploy" }, children: [] },
      text(" now "),
    ]);
    expect((paragraph.children[3] as Element).children).toEqual([text("$deploy")]);
    expect((paragraph.children[4] as Element).children).toEqual([text("$deploy")]);
    const item = ((tree.children[1] as Element).children[0] as Element).children[0] as Element;
    expect(item.properties).toEqual({ dataSkillLabel: "<b>Lint</b>", dataRawText: "$lint-all" });
    expect((tree.children[2] as Element).children).toEqual([text("$deploy")]);
  });
});
