// Editing a when clause as a tree: every operation answers a new tree and leaves its input as it was.
import type { KeybindingWhenNode } from "@kavri/contracts";
import { DEFAULT_WHEN_VARIABLE, whenAstToExpression } from "./KeybindingsSettings.logic.ts";

export type WhenOperator = "and" | "or";

export type ConditionParts =
  | { readonly kind: "condition"; readonly identifier: string; readonly negated: boolean }
  | { readonly kind: "group"; readonly node: KeybindingWhenNode };

export const flattenWhenChildren = (node: KeybindingWhenNode, operator: WhenOperator): ReadonlyArray<KeybindingWhenNode> =>
  node.type === operator ? [...flattenWhenChildren(node.left, operator), ...flattenWhenChildren(node.right, operator)] : [node];

export const buildWhenExpressionGroup = (operands: ReadonlyArray<KeybindingWhenNode>, operator: WhenOperator): KeybindingWhenNode | undefined => {
  if (operands.length === 0) return undefined;
  return operands.slice(1).reduce<KeybindingWhenNode>((left, right) => ({ type: operator, left, right }), operands[0]!);
};

export const conditionParts = (node: KeybindingWhenNode): ConditionParts => {
  if (node.type === "identifier") return { kind: "condition", identifier: node.name, negated: false };
  if (node.type === "not" && node.node.type === "identifier") return { kind: "condition", identifier: node.node.name, negated: true };
  return { kind: "group", node };
};

const identifier = (name: string): KeybindingWhenNode => ({ type: "identifier", name });
const negate = (node: KeybindingWhenNode): KeybindingWhenNode => ({ type: "not", node });

export const setConditionIdentifier = (node: KeybindingWhenNode, name: string): KeybindingWhenNode => {
  const parts = conditionParts(node);
  if (parts.kind === "group") return node;
  return parts.negated ? negate(identifier(name)) : identifier(name);
};

export const setConditionNegated = (node: KeybindingWhenNode, negated: boolean): KeybindingWhenNode => {
  const parts = conditionParts(node);
  if (parts.kind === "group") return negated ? negate(node) : node;
  return negated ? negate(identifier(parts.identifier)) : identifier(parts.identifier);
};

export const defaultWhenCondition = (): KeybindingWhenNode => identifier(DEFAULT_WHEN_VARIABLE);

export const defaultWhenGroup = (operator: WhenOperator): KeybindingWhenNode => ({
  type: operator,
  left: defaultWhenCondition(),
  right: negate(defaultWhenCondition()),
});

/** Children keyed by type and text, repeats numbered, so an unchanged child keeps its editor. */
export const keyedWhenChildren = (children: ReadonlyArray<KeybindingWhenNode>): ReadonlyArray<{ readonly key: string; readonly node: KeybindingWhenNode }> => {
  const seen = new Map<string, number>();
  return children.map((node) => {
    const base = `${node.type}-${whenAstToExpression(node)}`;
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    return { key: count === 0 ? base : `${base}-${count}`, node };
  });
};

export const replaceWhenChild = (
  group: KeybindingWhenNode,
  operator: WhenOperator,
  target: KeybindingWhenNode,
  replacement: KeybindingWhenNode,
): KeybindingWhenNode => {
  const children = [...flattenWhenChildren(group, operator)];
  const index = children.indexOf(target);
  if (index >= 0) children[index] = replacement;
  return buildWhenExpressionGroup(children, operator)!;
};

export const removeWhenChild = (group: KeybindingWhenNode, operator: WhenOperator, target: KeybindingWhenNode): KeybindingWhenNode => {
  const children = [...flattenWhenChildren(group, operator)];
  const index = children.indexOf(target);
  if (index >= 0) children.splice(index, 1);
  return buildWhenExpressionGroup(children, operator) ?? defaultWhenCondition();
};

export const addWhenCondition = (group: KeybindingWhenNode, operator: WhenOperator): KeybindingWhenNode =>
  buildWhenExpressionGroup([...flattenWhenChildren(group, operator), defaultWhenCondition()], operator)!;

export const addWhenGroup = (group: KeybindingWhenNode, operator: WhenOperator): KeybindingWhenNode =>
  buildWhenExpressionGroup([...flattenWhenChildren(group, operator), defaultWhenGroup(operator === "and" ? "or" : "and")], operator)!;

export const addRootWhenCondition = (root: KeybindingWhenNode | undefined): KeybindingWhenNode =>
  root ? { type: "and", left: root, right: defaultWhenCondition() } : defaultWhenCondition();

export const addRootWhenGroup = (root: KeybindingWhenNode | undefined): KeybindingWhenNode =>
  root ? { type: "and", left: root, right: defaultWhenGroup("or") } : defaultWhenGroup("or");
