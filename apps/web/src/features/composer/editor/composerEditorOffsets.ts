// Offset arithmetic between the prompt and the editor document. A collapsed offset counts each token node as
// one unit; an expanded offset counts its full text form. Functions starting with "$" run inside an editor
// read or update.
import {
  $createLineBreakNode,
  $createParagraphNode,
  $createRangeSelection,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isElementNode,
  $isLineBreakNode,
  $isRangeSelection,
  $isTextNode,
  $setSelection,
  type ElementNode,
  type LexicalNode,
} from "lexical";
import { clampCollapsedComposerCursor } from "./composerCursor.logic.ts";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import { splitPromptIntoComposerSegments } from "./composerPromptSegments.logic.ts";
import {
  $createComposerMentionNode,
  $createComposerSkillNode,
  $createComposerTerminalContextNode,
  $isComposerInlineTokenNode,
  $isComposerTerminalContextNode,
} from "./composerInlineTokenNodes.ts";
import { type ComposerSkillMetadata, resolveSkillMetadata } from "./composerSkills.ts";

export interface ComposerEditorSnapshot {
  readonly value: string;
  readonly cursor: number;
  readonly expandedCursor: number;
  readonly terminalContextIds: readonly string[];
}

type Measure = (node: LexicalNode) => number;

function collapsedLength(node: LexicalNode): number {
  if ($isComposerInlineTokenNode(node) || $isLineBreakNode(node)) return 1;
  if ($isTextNode(node)) return node.getTextContentSize();
  if ($isElementNode(node)) {
    let total = 0;
    for (const child of node.getChildren()) total += collapsedLength(child);
    return total;
  }
  return 0;
}

function expandedLength(node: LexicalNode): number {
  if ($isComposerInlineTokenNode(node)) return node.getTextContent().length;
  if ($isLineBreakNode(node)) return 1;
  if ($isTextNode(node)) return node.getTextContentSize();
  if ($isElementNode(node)) {
    let total = 0;
    for (const child of node.getChildren()) total += expandedLength(child);
    return total;
  }
  return 0;
}

function offsetForPoint(node: LexicalNode, pointOffset: number, measure: Measure): number {
  let total = 0;
  // Earlier siblings of the node and of each ancestor up to the root.
  for (let current: LexicalNode | null = node; current !== null && current.getParent() !== null; current = current.getParent()) {
    for (let sibling = current.getPreviousSibling(); sibling !== null; sibling = sibling.getPreviousSibling()) total += measure(sibling);
  }
  if ($isComposerInlineTokenNode(node)) return total + (pointOffset === 0 ? 0 : measure(node));
  if ($isTextNode(node)) return total + Math.min(pointOffset, node.getTextContentSize());
  if ($isLineBreakNode(node)) return total + Math.min(pointOffset, 1);
  if ($isElementNode(node)) {
    const children = node.getChildren();
    const count = Math.min(Math.max(pointOffset, 0), children.length);
    for (let index = 0; index < count; index += 1) total += measure(children[index]!);
  }
  return total;
}

/** Collapsed offset of a selection point. */
export function getAbsoluteOffsetForPoint(node: LexicalNode, pointOffset: number): number {
  return offsetForPoint(node, pointOffset, collapsedLength);
}

/** Expanded offset of a selection point. */
export function getExpandedAbsoluteOffsetForPoint(node: LexicalNode, pointOffset: number): number {
  return offsetForPoint(node, pointOffset, expandedLength);
}

export function $collapsedDocumentLength(): number {
  return collapsedLength($getRoot());
}

interface SelectionPoint {
  readonly key: string;
  readonly offset: number;
  readonly type: "text" | "element";
}

function findInElement(element: ElementNode, remaining: { r: number }): SelectionPoint | null {
  const children = element.getChildren();
  for (let index = 0; index < children.length; index += 1) {
    const child = children[index]!;
    if ($isTextNode(child)) {
      const length = child.getTextContentSize();
      if (length >= remaining.r) return { key: child.getKey(), offset: remaining.r, type: "text" };
      remaining.r -= length;
    } else if ($isComposerInlineTokenNode(child) || $isLineBreakNode(child)) {
      if (remaining.r === 0) return { key: element.getKey(), offset: index, type: "element" };
      if (remaining.r === 1) return { key: element.getKey(), offset: index + 1, type: "element" };
      remaining.r -= 1;
    } else if ($isElementNode(child)) {
      const found = findInElement(child, remaining);
      if (found) return found;
    }
  }
  if (remaining.r === 0) return { key: element.getKey(), offset: children.length, type: "element" };
  return null;
}

export function $findSelectionPointAtOffset(offset: number): SelectionPoint {
  const root = $getRoot();
  const total = collapsedLength(root);
  const clamped = Number.isFinite(offset) ? Math.min(Math.max(Math.floor(offset), 0), total) : total;
  return findInElement(root, { r: clamped }) ?? { key: root.getKey(), offset: root.getChildrenSize(), type: "element" };
}

export function $setSelectionRangeAtComposerOffsets(start: number, end: number): void {
  const anchor = $findSelectionPointAtOffset(start);
  const focus = start === end ? anchor : $findSelectionPointAtOffset(end);
  const selection = $createRangeSelection();
  selection.anchor.set(anchor.key, anchor.offset, anchor.type);
  selection.focus.set(focus.key, focus.offset, focus.type);
  $setSelection(selection);
}

export function $setSelectionAtComposerOffset(offset: number): void {
  $setSelectionRangeAtComposerOffsets(offset, offset);
}

function appendText(paragraph: ElementNode, text: string): void {
  const lines = text.split("\n");
  lines.forEach((line, index) => {
    if (index > 0) paragraph.append($createLineBreakNode());
    if (line.length > 0) paragraph.append($createTextNode(line));
  });
}

/** Rewrites the document from a prompt: one paragraph of text, line breaks and token nodes. */
export function $setComposerEditorPrompt(
  prompt: string,
  terminalContexts: readonly TerminalContextDraft[],
  skills: ReadonlyMap<string, ComposerSkillMetadata>,
): void {
  const root = $getRoot();
  root.clear();
  const paragraph = $createParagraphNode();
  root.append(paragraph);
  for (const segment of splitPromptIntoComposerSegments(prompt, terminalContexts)) {
    switch (segment.type) {
      case "mention":
        paragraph.append($createComposerMentionNode(segment.path));
        break;
      case "skill": {
        const metadata = resolveSkillMetadata(skills, segment.name);
        paragraph.append($createComposerSkillNode(segment.name, metadata.label, metadata.description));
        break;
      }
      case "terminal-context":
        // A placeholder without a context to pair with is left out; the next reported value drops it.
        if (segment.context) paragraph.append($createComposerTerminalContextNode(segment.context));
        break;
      case "text":
        appendText(paragraph, segment.text);
        break;
    }
  }
}

export function clampExpandedCursor(value: string, cursor: number): number {
  if (!Number.isFinite(cursor)) return value.length;
  return Math.min(Math.max(Math.floor(cursor), 0), value.length);
}

function $terminalContextIds(): string[] {
  const ids: string[] = [];
  const visit = (node: LexicalNode) => {
    if ($isComposerTerminalContextNode(node)) ids.push(node.getContext().id);
    else if ($isElementNode(node)) for (const child of node.getChildren()) visit(child);
  };
  visit($getRoot());
  return ids;
}

export function $readComposerSnapshot(previous: ComposerEditorSnapshot): ComposerEditorSnapshot {
  const root = $getRoot();
  const value = root.getTextContent();
  const selection = $getSelection();
  let cursor: number;
  let expandedCursor: number;
  if ($isRangeSelection(selection) && selection.isCollapsed()) {
    const anchor = selection.anchor.getNode();
    const total = collapsedLength(root);
    cursor = Math.min(Math.max(getAbsoluteOffsetForPoint(anchor, selection.anchor.offset), 0), total);
    expandedCursor = Math.min(Math.max(getExpandedAbsoluteOffsetForPoint(anchor, selection.anchor.offset), 0), value.length);
  } else {
    cursor = clampCollapsedComposerCursor(value, previous.cursor);
    expandedCursor = previous.expandedCursor;
  }
  return {
    value,
    cursor: clampCollapsedComposerCursor(value, cursor),
    expandedCursor: clampExpandedCursor(value, expandedCursor),
    terminalContextIds: $terminalContextIds(),
  };
}
