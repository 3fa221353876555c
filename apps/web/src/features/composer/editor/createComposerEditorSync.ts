// The prompt editor as a controlled input: the composer owns the prompt and the cursor; every edit and caret
// move is reported once, and a value the composer writes is never reported back.
import type { ServerProviderSkill } from "@kavri/contracts";
import { $getSelection, $isRangeSelection, $setSelection, type EditorState, type LexicalEditor } from "lexical";
import {
  clampCollapsedComposerCursor,
  collapseExpandedComposerCursor,
  expandCollapsedComposerCursor,
  isCollapsedCursorAdjacentToInlineToken,
} from "./composerCursor.logic.ts";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import {
  $readComposerSnapshot,
  $setComposerEditorPrompt,
  $setSelectionAtComposerOffset,
  type ComposerEditorSnapshot,
} from "./composerEditorOffsets.ts";
import { skillMetadataByName, skillsSignature, terminalContextsSignature } from "./composerSkills.ts";

export interface ComposerControlledInput {
  readonly value: string;
  readonly cursor: number;
  readonly terminalContexts: readonly TerminalContextDraft[];
  readonly skills: readonly ServerProviderSkill[];
}

export type ComposerEditorChange = (
  nextValue: string,
  nextCursor: number,
  expandedCursor: number,
  cursorAdjacentToMention: boolean,
  terminalContextIds: readonly string[],
) => void;

export interface ComposerEditorSync {
  readonly applyControlled: (input: ComposerControlledInput) => void;
  readonly focusAt: (cursor: number) => void;
  readonly focus: () => void;
  readonly focusAtEnd: () => void;
  /** As `focusAtEnd`, for a placing deferred past a write: text the user selected meanwhile stays selected. */
  readonly focusAtEndUnlessSelected: () => void;
  readonly readSnapshot: () => ComposerEditorSnapshot;
  readonly handleEditorChange: (editorState: EditorState) => void;
}

/** Fills the empty document from the first input; used as the editor's initial state. */
export function composerInitialEditorState(initial: ComposerControlledInput): () => void {
  return () => $setComposerEditorPrompt(initial.value, initial.terminalContexts, skillMetadataByName(initial.skills));
}

const sameIds = (left: readonly string[], right: readonly string[]) => left.length === right.length && left.every((id, index) => id === right[index]);

export function createComposerEditorSync(
  editor: LexicalEditor,
  initial: ComposerControlledInput,
  onChange: () => ComposerEditorChange | undefined,
): ComposerEditorSync {
  const initialCursor = clampCollapsedComposerCursor(initial.value, initial.cursor);
  let snapshot: ComposerEditorSnapshot = {
    value: initial.value,
    cursor: initialCursor,
    expandedCursor: expandCollapsedComposerCursor(initial.value, initialCursor),
    terminalContextIds: initial.terminalContexts.map((context) => context.id),
  };
  let contextsSignature = terminalContextsSignature(initial.terminalContexts);
  let skillSignature = skillsSignature(initial.skills);
  let applying = false;

  const surfaceFocused = () => {
    const root = editor.getRootElement();
    return root !== null && root.ownerDocument.activeElement === root;
  };

  const applyControlled = (input: ComposerControlledInput) => {
    const cursor = clampCollapsedComposerCursor(input.value, input.cursor);
    const nextContexts = terminalContextsSignature(input.terminalContexts);
    const nextSkills = skillsSignature(input.skills);
    const valueChanged = input.value !== snapshot.value;
    const shapeChanged = valueChanged || nextContexts !== contextsSignature || nextSkills !== skillSignature;
    if (!shapeChanged && cursor === snapshot.cursor) return;
    snapshot = {
      value: input.value,
      cursor,
      expandedCursor: expandCollapsedComposerCursor(input.value, cursor),
      terminalContextIds: input.terminalContexts.map((context) => context.id),
    };
    contextsSignature = nextContexts;
    skillSignature = nextSkills;
    const focused = surfaceFocused();
    // A caret moved from outside is not applied to an unfocused editor; the next focus() places it.
    if (!shapeChanged && !focused) return;
    applying = true;
    editor.update(() => {
      if (shapeChanged) $setComposerEditorPrompt(input.value, input.terminalContexts, skillMetadataByName(input.skills));
      // A selection the framework writes to the page takes the focus with it, from wherever the user is.
      if (focused) $setSelectionAtComposerOffset(cursor);
      else $setSelection(null);
    });
    // The framework commits, and notifies, in a microtask queued while the update ran: ours runs after it.
    queueMicrotask(() => {
      applying = false;
    });
  };

  const report = () => {
    const adjacent =
      isCollapsedCursorAdjacentToInlineToken(snapshot.value, snapshot.cursor, "left") || isCollapsedCursorAdjacentToInlineToken(snapshot.value, snapshot.cursor, "right");
    onChange()?.(snapshot.value, snapshot.cursor, snapshot.expandedCursor, adjacent, snapshot.terminalContextIds);
  };

  const handleEditorChange = (editorState: EditorState) => {
    const previous = snapshot;
    const next = editorState.read(() => $readComposerSnapshot(previous));
    if (
      next.value === previous.value &&
      next.cursor === previous.cursor &&
      next.expandedCursor === previous.expandedCursor &&
      sameIds(next.terminalContextIds, previous.terminalContextIds)
    ) {
      return;
    }
    // The echo of a controlled write: the stored snapshot stays the composer's input.
    if (applying) return;
    snapshot = next;
    report();
  };

  const focusAt = (target: number) => {
    const root = editor.getRootElement();
    if (root === null) return;
    const cursor = clampCollapsedComposerCursor(snapshot.value, target);
    // Focused with the caret already there (a thread switch focuses the prompt the user left focused): writing the
    // same selection again would only measure the caret, forcing a layout of the view being switched.
    const placed =
      surfaceFocused() &&
      cursor === snapshot.cursor &&
      editor.getEditorState().read(() => {
        const selection = $getSelection();
        return $isRangeSelection(selection) && selection.isCollapsed();
      });
    if (!placed) {
      root.focus({ preventScroll: true });
      editor.update(() => $setSelectionAtComposerOffset(cursor));
    }
    snapshot = { ...snapshot, cursor, expandedCursor: expandCollapsedComposerCursor(snapshot.value, cursor) };
    onChange()?.(snapshot.value, snapshot.cursor, snapshot.expandedCursor, false, snapshot.terminalContextIds);
  };

  const focusAtEnd = () => focusAt(collapseExpandedComposerCursor(snapshot.value, snapshot.value.length));

  return {
    applyControlled,
    focusAt,
    focus: () => focusAt(snapshot.cursor),
    focusAtEnd,
    focusAtEndUnlessSelected: () => {
      const selecting =
        surfaceFocused() &&
        editor.getEditorState().read(() => {
          const selection = $getSelection();
          return $isRangeSelection(selection) && !selection.isCollapsed();
        });
      if (!selecting) focusAtEnd();
    },
    readSnapshot: () => {
      const previous = snapshot;
      snapshot = editor.getEditorState().read(() => $readComposerSnapshot(previous));
      return snapshot;
    },
    handleEditorChange,
  };
}
