// Typing an opening bracket or quote over a plain-text selection wraps it instead of replacing it, and keeps the
// wrapped text selected. Layouts where the backtick is a dead key insert it through a composition; that case is
// repaired once the composition has put the lone backtick in place of the selection.
import {
  $getRoot,
  $getSelection,
  $isRangeSelection,
  $setCompositionKey,
  HISTORY_MERGE_TAG,
  type LexicalEditor,
} from "lexical";
import { collapseExpandedComposerCursor } from "./composerCursor.logic.ts";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import { selectionTouchesMentionBoundary } from "./composerPromptSegments.logic.ts";
import {
  $setComposerEditorPrompt,
  $setSelectionRangeAtComposerOffsets,
  getExpandedAbsoluteOffsetForPoint,
} from "./composerEditorOffsets.ts";
import { $isComposerInlineTokenNode } from "./composerInlineTokenNodes.ts";
import type { ComposerSkillMetadata } from "./composerSkills.ts";

export const SURROUND_SYMBOLS: ReadonlyArray<readonly [string, string]> = [
  ["(", ")"],
  ["[", "]"],
  ["{", "}"],
  ["'", "'"],
  ['"', '"'],
  ["\u201c", "\u201d"],
  ["`", "`"],
  ["<", ">"],
  ["\u00ab", "\u00bb"],
  ["*", "*"],
  ["_", "_"],
];

const CLOSER_BY_OPENER = new Map(SURROUND_SYMBOLS);
const BACKTICK = "`";
const COMPOSITION_ANCHOR = "\u200b";

interface PendingWrap {
  readonly value: string;
  readonly start: number;
  readonly end: number;
}

export interface ComposerSurroundSource {
  readonly terminalContexts: readonly TerminalContextDraft[];
  readonly skillMetadata: ReadonlyMap<string, ComposerSkillMetadata>;
}

/** The selection as a wrap candidate: a plain-text range that leaves the whitespace around mentions alone. */
function $qualifyingSelection(): PendingWrap | null {
  const selection = $getSelection();
  if (!$isRangeSelection(selection) || selection.isCollapsed()) return null;
  if (selection.getNodes().some((node) => $isComposerInlineTokenNode(node))) return null;
  const anchor = getExpandedAbsoluteOffsetForPoint(selection.anchor.getNode(), selection.anchor.offset);
  const focus = getExpandedAbsoluteOffsetForPoint(selection.focus.getNode(), selection.focus.offset);
  const start = Math.min(anchor, focus);
  const end = Math.max(anchor, focus);
  if (start >= end) return null;
  const value = $getRoot().getTextContent();
  if (selectionTouchesMentionBoundary(value, start, end)) return null;
  return { value, start, end };
}

export function registerComposerSurroundSelection(editor: LexicalEditor, source: () => ComposerSurroundSource): () => void {
  let pending: PendingWrap | null = null;
  let pendingDeadKey: PendingWrap | null = null;
  let modifierHeld = false;

  const readQualifying = () => editor.getEditorState().read($qualifyingSelection);

  const onKeyDown = (event: KeyboardEvent) => {
    if (pendingDeadKey) {
      if (event.key === "Dead" || event.key === " " || event.code === "Space") return;
      pendingDeadKey = null;
    }
    modifierHeld = event.metaKey || event.ctrlKey;
    if (event.defaultPrevented || event.isComposing || modifierHeld) {
      pending = null;
      pendingDeadKey = null;
      return;
    }
    pending = readQualifying();
    pendingDeadKey = null;
  };

  const onBeforeInput = (event: InputEvent) => {
    if (event.inputType === "insertCompositionText") {
      if (event.data === BACKTICK && pending) {
        pendingDeadKey = pending;
        pending = null;
      }
      return;
    }
    if (pendingDeadKey) return;
    if (event.data === null || event.data === undefined) {
      pending = null;
      return;
    }
    if (event.inputType !== "insertText" || event.data.length !== 1) {
      pending = null;
      return;
    }
    const opener = event.data;
    const closer = CLOSER_BY_OPENER.get(opener);
    if (closer === undefined) {
      pending = null;
      return;
    }
    const taken = pending;
    pending = null;
    if (modifierHeld) return;
    let wrapped = null as readonly [number, number] | null;
    editor.update(
      () => {
        // Inside beforeinput the editor reads the page selection itself; the one kept at keydown can lag
        // behind a Shift+Arrow whose selectionchange has not been handled yet.
        const wrap = $qualifyingSelection() ?? taken;
        if (!wrap) return;
        const selected = wrap.value.slice(wrap.start, wrap.end);
        const next = wrap.value.slice(0, wrap.start) + opener + selected + closer + wrap.value.slice(wrap.end);
        const { terminalContexts, skillMetadata } = source();
        $setComposerEditorPrompt(next, terminalContexts, skillMetadata);
        const start = collapseExpandedComposerCursor(next, wrap.start);
        $setSelectionRangeAtComposerOffsets(start + 1, start + 1 + selected.length);
        wrapped = [start + 1, start + 1 + selected.length];
      },
      { discrete: true },
    );
    if (!wrapped) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    // The browser collapses the page selection once the cancelled input is done: select the wrapped text again.
    const [from, to] = wrapped;
    queueMicrotask(() => editor.update(() => $setSelectionRangeAtComposerOffsets(from, to), { tag: HISTORY_MERGE_TAG }));
  };

  const tryDeadKeyRepair = (final: boolean) => {
    const wrap = pendingDeadKey;
    if (!wrap) return;
    const expected = wrap.value.slice(0, wrap.start) + BACKTICK + wrap.value.slice(wrap.end);
    let repaired = false;
    editor.update(
      () => {
        // While composing, the editor keeps a zero-width anchor character in the text; it is not the user's.
        const text = $getRoot().getTextContent().replaceAll(COMPOSITION_ANCHOR, "");
        if (text !== expected) return;
        const selected = wrap.value.slice(wrap.start, wrap.end);
        const next = wrap.value.slice(0, wrap.start) + BACKTICK + selected + BACKTICK + wrap.value.slice(wrap.end);
        const { terminalContexts, skillMetadata } = source();
        // The composition's node is gone: the editor must not copy the composed text back over the repair.
        $setCompositionKey(null);
        $setComposerEditorPrompt(next, terminalContexts, skillMetadata);
        const start = collapseExpandedComposerCursor(next, wrap.start);
        $setSelectionRangeAtComposerOffsets(start + 1, start + 1 + selected.length);
        repaired = true;
      },
      { tag: HISTORY_MERGE_TAG },
    );
    if (repaired || final) {
      pending = null;
      pendingDeadKey = null;
    }
  };

  const onInput = (event: Event) => {
    const inputType = (event as InputEvent).inputType;
    if (inputType !== "insertText" && inputType !== "insertCompositionText") return;
    queueMicrotask(() => tryDeadKeyRepair(false));
  };
  const onCompositionEnd = () => tryDeadKeyRepair(true);

  // The editor may take the composition's text into its document after the input event: try again then.
  const removeUpdateListener = editor.registerUpdateListener(() => {
    if (pendingDeadKey) queueMicrotask(() => tryDeadKeyRepair(false));
  });

  let attached: HTMLElement | null = null;
  const detach = () => {
    if (!attached) return;
    attached.removeEventListener("keydown", onKeyDown);
    attached.removeEventListener("beforeinput", onBeforeInput, true);
    attached.removeEventListener("input", onInput);
    attached.removeEventListener("compositionend", onCompositionEnd);
    attached = null;
  };
  const removeRootListener = editor.registerRootListener((root) => {
    detach();
    if (!root) return;
    attached = root;
    root.addEventListener("keydown", onKeyDown);
    root.addEventListener("beforeinput", onBeforeInput, true);
    root.addEventListener("input", onInput);
    root.addEventListener("compositionend", onCompositionEnd);
  });
  return () => {
    removeUpdateListener();
    removeRootListener();
    detach();
  };
}
