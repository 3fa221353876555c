// Behaviours that make token chips act as single characters: arrows step over a chip, Backspace removes a whole
// chip, a caret never rests inside one, Home/End follow the visual line on Apple platforms, and chips inside a
// selection are painted as selected. Each register function installs one behaviour and returns its removal.
import {
  $createRangeSelectionFromDom,
  $getNearestNodeFromDOMNode,
  $getNodeByKey,
  $getRoot,
  $getSelection,
  $isDecoratorNode,
  $isElementNode,
  $isRangeSelection,
  $isTextNode,
  $setSelection,
  BLUR_COMMAND,
  CLICK_COMMAND,
  COMMAND_PRIORITY_HIGH,
  COMMAND_PRIORITY_LOW,
  FOCUS_COMMAND,
  KEY_ARROW_LEFT_COMMAND,
  KEY_ARROW_RIGHT_COMMAND,
  KEY_BACKSPACE_COMMAND,
  KEY_DOWN_COMMAND,
  type LexicalEditor,
  type LexicalNode,
  mergeRegister,
  type NodeKey,
} from "lexical";
import { isMacPlatform } from "../../../lib/platform.ts";
import { isCollapsedCursorAdjacentToInlineToken } from "./composerCursor.logic.ts";
import { $collapsedDocumentLength, $setSelectionAtComposerOffset, getAbsoluteOffsetForPoint } from "./composerEditorOffsets.ts";
import { $isComposerInlineTokenNode, $isComposerTerminalContextNode, type ComposerInlineTokenNode } from "./composerInlineTokenNodes.ts";

function $collapsedCaret(): number | null {
  const selection = $getSelection();
  if (!$isRangeSelection(selection) || !selection.isCollapsed()) return null;
  return getAbsoluteOffsetForPoint(selection.anchor.getNode(), selection.anchor.offset);
}

export function registerComposerInlineTokenArrows(editor: LexicalEditor): () => void {
  const step = (direction: "left" | "right") => (event: KeyboardEvent) => {
    // Shift extends the selection: the editor's own handling does that.
    if (event.shiftKey) return false;
    const caret = $collapsedCaret();
    if (caret === null) return false;
    const value = $getRoot().getTextContent();
    if (direction === "left" ? caret <= 0 : caret >= $collapsedDocumentLength()) return false;
    if (!isCollapsedCursorAdjacentToInlineToken(value, caret, direction)) return false;
    event.preventDefault();
    event.stopPropagation();
    $setSelectionAtComposerOffset(direction === "left" ? caret - 1 : caret + 1);
    return true;
  };
  return mergeRegister(
    editor.registerCommand(KEY_ARROW_LEFT_COMMAND, step("left"), COMMAND_PRIORITY_HIGH),
    editor.registerCommand(KEY_ARROW_RIGHT_COMMAND, step("right"), COMMAND_PRIORITY_HIGH),
  );
}

export function registerComposerHomeEndKeys(editor: LexicalEditor, platform: () => string = () => navigator.platform): () => void {
  return editor.registerCommand(
    KEY_DOWN_COMMAND,
    (event) => {
      if (!isMacPlatform(platform())) return false;
      if (event.key !== "Home" && event.key !== "End") return false;
      if (event.altKey || event.metaKey || event.ctrlKey || editor.isComposing()) return false;
      const root = editor.getRootElement();
      const domSelection = root?.ownerDocument.getSelection();
      if (!root || !domSelection || domSelection.rangeCount === 0 || typeof domSelection.modify !== "function") return false;
      if (!domSelection.anchorNode || !root.contains(domSelection.anchorNode)) return false;
      event.preventDefault();
      event.stopPropagation();
      domSelection.modify(event.shiftKey ? "extend" : "move", event.key === "Home" ? "backward" : "forward", "lineboundary");
      $setSelection($createRangeSelectionFromDom(domSelection, editor));
      return true;
    },
    COMMAND_PRIORITY_HIGH,
  );
}

export function registerComposerInlineTokenSelectionNormalize(editor: LexicalEditor): () => void {
  // A click on a chip lands the caret wherever the browser resolves the non-editable element: put it after the chip.
  const onClick = editor.registerCommand(
    CLICK_COMMAND,
    (event) => {
      const target = event.target instanceof Node ? event.target : null;
      const chip = target instanceof Element ? target.closest(".composer-inline-chip") : target?.parentElement?.closest(".composer-inline-chip");
      if (!chip || !editor.getRootElement()?.contains(chip)) return false;
      const node = $getNearestNodeFromDOMNode(chip);
      if (!$isComposerInlineTokenNode(node)) return false;
      $setSelectionAtComposerOffset(getAbsoluteOffsetForPoint(node, 0) + 1);
      return true;
    },
    COMMAND_PRIORITY_HIGH,
  );
  const onUpdate = editor.registerUpdateListener(({ editorState }) => {
    const key = editorState.read(() => {
      const selection = $getSelection();
      if (!$isRangeSelection(selection) || !selection.isCollapsed()) return null;
      const node = selection.anchor.getNode();
      return $isComposerInlineTokenNode(node) && selection.anchor.offset !== 0 ? node.getKey() : null;
    });
    if (key === null) return;
    // Not inside the listener: a new update must not start while this one is being delivered.
    queueMicrotask(() => {
      editor.update(() => {
        const node = $getNodeByKey(key);
        if (!node || !node.isAttached()) return;
        $setSelectionAtComposerOffset(getAbsoluteOffsetForPoint(node, 0) + 1);
      });
    });
  });
  return mergeRegister(onClick, onUpdate);
}

function $tokenBeforeCaret(): ComposerInlineTokenNode | null {
  const selection = $getSelection();
  if (!$isRangeSelection(selection) || !selection.isCollapsed()) return null;
  const anchor = selection.anchor;
  const node = anchor.getNode();
  if ($isComposerInlineTokenNode(node)) return node;
  let before: LexicalNode | null = null;
  if ($isTextNode(node)) before = anchor.offset === 0 ? node.getPreviousSibling() : null;
  else if ($isElementNode(node)) before = anchor.offset > 0 ? node.getChildAtIndex(anchor.offset - 1) : null;
  return $isComposerInlineTokenNode(before) ? before : null;
}

export function registerComposerInlineTokenBackspace(editor: LexicalEditor, onRemoveTerminalContext: (contextId: string) => void): () => void {
  return editor.registerCommand(
    KEY_BACKSPACE_COMMAND,
    (event) => {
      const token = $tokenBeforeCaret();
      if (!token) return false;
      const start = getAbsoluteOffsetForPoint(token, 0);
      const contextId = $isComposerTerminalContextNode(token) ? token.getContext().id : null;
      token.remove();
      event?.preventDefault();
      $setSelectionAtComposerOffset(start);
      // The composer drops the context and its placeholder and writes the prompt back with its own caret.
      if (contextId !== null) onRemoveTerminalContext(contextId);
      return true;
    },
    COMMAND_PRIORITY_HIGH,
  );
}

export const CHIP_SELECTED_ATTRIBUTE = "data-composer-chip-selected";

export function registerComposerChipSelection(editor: LexicalEditor): () => void {
  let painted = new Set<NodeKey>();
  let focused = (() => {
    const root = editor.getRootElement();
    return root !== null && root.ownerDocument.activeElement === root;
  })();

  const paint = (next: Set<NodeKey>) => {
    for (const key of painted) if (!next.has(key)) editor.getElementByKey(key)?.removeAttribute(CHIP_SELECTED_ATTRIBUTE);
    for (const key of next) editor.getElementByKey(key)?.setAttribute(CHIP_SELECTED_ATTRIBUTE, "true");
    painted = next;
  };

  const selectedChips = () =>
    editor.getEditorState().read(() => {
      const keys = new Set<NodeKey>();
      const selection = $getSelection();
      if (!$isRangeSelection(selection) || selection.isCollapsed()) return keys;
      for (const node of selection.getNodes()) if ($isDecoratorNode(node)) keys.add(node.getKey());
      return keys;
    });

  const refresh = () => paint(focused ? selectedChips() : new Set());

  return mergeRegister(
    editor.registerCommand(
      FOCUS_COMMAND,
      () => {
        focused = true;
        refresh();
        return false;
      },
      COMMAND_PRIORITY_LOW,
    ),
    editor.registerCommand(
      BLUR_COMMAND,
      () => {
        focused = false;
        refresh();
        return false;
      },
      COMMAND_PRIORITY_LOW,
    ),
    editor.registerUpdateListener(() => refresh()),
    () => paint(new Set()),
  );
}
