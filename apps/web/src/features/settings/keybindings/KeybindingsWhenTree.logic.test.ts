import { describe, expect, it } from "vitest";
import type { KeybindingWhenNode } from "@kavri/contracts";
import { parseKeybindingWhenExpression } from "@kavri/shared/keybindings";
import { whenAstToExpression } from "./KeybindingsSettings.logic.ts";
import {
  addRootWhenCondition,
  addRootWhenGroup,
  addWhenCondition,
  addWhenGroup,
  conditionParts,
  flattenWhenChildren,
  keyedWhenChildren,
  removeWhenChild,
  replaceWhenChild,
  setConditionIdentifier,
  setConditionNegated,
} from "./KeybindingsWhenTree.logic.ts";

const parse = (text: string): KeybindingWhenNode => parseKeybindingWhenExpression(text)!;
const text = (node: KeybindingWhenNode | undefined) => whenAstToExpression(node);

describe("when tree editing", () => {
  it("flattens a chain of one operator and keeps other groups whole", () => {
    expect(flattenWhenChildren(parse("a && (b || c) && !d"), "and").map(text)).toEqual(["a", "b || c", "!d"]);
  });

  it("replaces and removes the very node, leaving the input untouched", () => {
    const root = parse("a && b && a");
    const [, , lastA] = flattenWhenChildren(root, "and");
    expect(text(replaceWhenChild(root, "and", lastA!, parse("c")))).toBe("(a && b) && c");
    expect(text(removeWhenChild(root, "and", lastA!))).toBe("a && b");
    expect(text(root)).toBe("(a && b) && a");
  });

  it("turns an emptied group into the default condition", () => {
    const root = parse("x || y");
    const once = removeWhenChild(root, "or", flattenWhenChildren(root, "or")[0]!);
    expect(text(once)).toBe("y");
    expect(text(removeWhenChild(once, "or", once))).toBe("terminalFocus");
  });

  it("adds conditions and groups of the other operator", () => {
    expect(text(addWhenCondition(parse("a || b"), "or"))).toBe("(a || b) || terminalFocus");
    expect(text(addWhenGroup(parse("a || b"), "or"))).toBe("(a || b) || (terminalFocus && !terminalFocus)");
    expect(text(addRootWhenCondition(undefined))).toBe("terminalFocus");
    expect(text(addRootWhenCondition(parse("a || b")))).toBe("(a || b) && terminalFocus");
    expect(text(addRootWhenGroup(undefined))).toBe("terminalFocus || !terminalFocus");
    expect(text(addRootWhenGroup(parse("a")))).toBe("a && (terminalFocus || !terminalFocus)");
  });

  it.each([
    ["a", "b", true, "!b"],
    ["!a", "b", false, "b"],
    ["a || c", "b", true, "!(a || c)"],
  ])("condition %s → identifier %s, negated %s", (source, name, negated, expected) => {
    expect(text(setConditionNegated(setConditionIdentifier(parse(source), name), negated))).toBe(expected);
  });

  it("tells conditions from groups", () => {
    expect(conditionParts(parse("!a"))).toEqual({ kind: "condition", identifier: "a", negated: true });
    expect(conditionParts(parse("!(a && b)")).kind).toBe("group");
    expect(setConditionNegated(parse("a || b"), false)).toEqual(parse("a || b"));
  });

  it("keys children by type and text, numbering repeats", () => {
    expect(keyedWhenChildren(flattenWhenChildren(parse("a && a && !a && a"), "and")).map((child) => child.key)).toEqual([
      "identifier-a",
      "identifier-a-1",
      "not-!a",
      "identifier-a-2",
    ]);
  });
});
