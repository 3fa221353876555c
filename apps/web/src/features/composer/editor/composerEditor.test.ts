import type { ServerProviderSkill } from "@kavri/contracts";
import {
  $getRoot,
  $getSelection,
  $isLineBreakNode,
  $isRangeSelection,
  $isTextNode,
  createEditor,
  type ElementNode,
  KEY_BACKSPACE_COMMAND,
  KEY_ENTER_COMMAND,
  type LexicalEditor,
  PASTE_COMMAND,
} from "lexical";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import { registerComposerInlineTokenBackspace } from "./composerEditingBehaviours.ts";
import {
  $collapsedDocumentLength,
  $setComposerEditorPrompt,
  $setSelectionAtComposerOffset,
  $setSelectionRangeAtComposerOffsets,
  getAbsoluteOffsetForPoint,
  getExpandedAbsoluteOffsetForPoint,
} from "./composerEditorOffsets.ts";
import { $createComposerMentionNode, COMPOSER_EDITOR_NODES, ComposerSkillNode } from "./composerInlineTokenNodes.ts";
import { composerMentionFromTreePath, COMPOSER_MENTION_DRAG_TYPE, makeComposerMentionDragHandlers } from "./composerMentionDrag.ts";
import { skillMetadataByName, skillsSignature } from "./composerSkills.ts";
import { type ComposerControlledInput, composerInitialEditorState, createComposerEditorSync } from "./createComposerEditorSync.ts";
import { registerComposerCommandKeys } from "./registerComposerCommandKeys.ts";
import { registerComposerInlineTokenPaste } from "./registerComposerInlineTokenPaste.ts";
import { registerComposerSurroundSelection } from "./registerComposerSurroundSelection.ts";

const T = "\uFFFC";
const NO_SKILLS: ServerProviderSkill[] = [];
const terminal: TerminalContextDraft = {
  id: "ctx-1",
  threadId: "t1",
  createdAt: "2026-01-01T00:00:00.000Z",
  terminalId: "term",
  terminalLabel: "Terminal 1",
  lineStart: 3,
  lineEnd: 5,
  text: "npm test",
};

// jsdom has no layout: the editor scrolls the caret into view after a focused update.
Range.prototype.getBoundingClientRect ??= () => new DOMRect();
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const roots: HTMLElement[] = [];
afterEach(() => {
  for (const root of roots.splice(0)) root.remove();
});

function makeEditor(prompt = "", contexts: readonly TerminalContextDraft[] = [], attach = true): LexicalEditor {
  const editor = createEditor({ namespace: "test", nodes: COMPOSER_EDITOR_NODES, onError: (error) => { throw error; } });
  if (attach) {
    const root = document.createElement("div");
    root.contentEditable = "true";
    root.tabIndex = 0;
    document.body.append(root);
    roots.push(root);
    editor.setRootElement(root);
  }
  editor.update(() => $setComposerEditorPrompt(prompt, contexts, new Map()), { discrete: true });
  return editor;
}

const paragraphOf = (): ElementNode => $getRoot().getFirstChildOrThrow() as ElementNode;
const read = <T,>(editor: LexicalEditor, fn: () => T) => editor.getEditorState().read(fn);

describe("document and offsets", () => {
  it("measures a mention as one collapsed unit and its link text expanded", () => {
    const editor = makeEditor("[app.ts](src/app.ts) ");
    read(editor, () => {
      const paragraph = paragraphOf();
      expect($collapsedDocumentLength()).toBe(2);
      expect(getExpandedAbsoluteOffsetForPoint(paragraph, 2)).toBe(21);
      expect(getAbsoluteOffsetForPoint(paragraph, 1)).toBe(1);
      expect(getExpandedAbsoluteOffsetForPoint(paragraph, 1)).toBe(20);
      expect($getRoot().getTextContent()).toBe("[app.ts](src/app.ts) ");
    });
  });

  it("gives an empty prompt one empty paragraph", () => {
    const editor = makeEditor("");
    read(editor, () => {
      expect($getRoot().getChildrenSize()).toBe(1);
      expect(paragraphOf().getChildrenSize()).toBe(0);
      expect($collapsedDocumentLength()).toBe(0);
    });
  });

  it("writes empty lines as line breaks alone", () => {
    const editor = makeEditor("a\n\nb");
    read(editor, () => {
      const children = paragraphOf().getChildren();
      expect(children.map((node) => ($isTextNode(node) ? node.getTextContent() : $isLineBreakNode(node) ? "BR" : "?"))).toEqual(["a", "BR", "BR", "b"]);
      expect($collapsedDocumentLength()).toBe(4);
      expect(getExpandedAbsoluteOffsetForPoint($getRoot(), 1)).toBe(4);
    });
  });

  it("places a caret at the end of a text that precedes a chip inside that text", () => {
    const editor = makeEditor("ab [x.ts](x.ts) c");
    editor.update(() => $setSelectionAtComposerOffset(3), { discrete: true });
    read(editor, () => {
      const selection = $getSelection();
      expect($isRangeSelection(selection) && selection.anchor.type).toBe("text");
      expect($isRangeSelection(selection) && selection.anchor.offset).toBe(3);
    });
  });

  it("leaves out a placeholder without a context, and names skills from metadata or the bare name", () => {
    const skills = [{ name: "deploy", path: "/s", enabled: true, displayName: "Ship it", shortDescription: "  " , description: " Deploys " }] as ServerProviderSkill[];
    const editor = createEditor({ namespace: "test", nodes: COMPOSER_EDITOR_NODES, onError: (error) => { throw error; } });
    editor.update(() => $setComposerEditorPrompt(`${T} $deploy $lint-all x`, [], skillMetadataByName(skills)), { discrete: true });
    read(editor, () => {
      expect($getRoot().getTextContent()).toBe(" $deploy $lint-all x");
      const nodes = $getRoot().getAllTextNodes();
      expect(nodes.length).toBeGreaterThan(0);
      const skillsFound = paragraphOf().getChildren().filter((node): node is ComposerSkillNode => node instanceof ComposerSkillNode);
      expect(skillsFound.map((node) => [node.__skillLabel, node.__skillDescription])).toEqual([["Ship it", "Deploys"], ["Lint All", null]]);
      expect(skillsFound[0]!.exportJSON()).toMatchObject({ type: "composer-skill", version: 1, skillName: "deploy", skillDescription: "Deploys" });
    });
    expect(skillMetadataByName(skills)).toBe(skillMetadataByName(skills));
    expect(skillsSignature(skills)).toBe(skillsSignature(skills));
  });
});

describe("controlled synchronisation", () => {
  function setup(initial: ComposerControlledInput) {
    const editor = makeEditor(initial.value, initial.terminalContexts);
    const onChange = vi.fn();
    const sync = createComposerEditorSync(editor, initial, () => onChange);
    const remove = editor.registerUpdateListener(({ editorState, prevEditorState, tags }) => {
      if (!prevEditorState.isEmpty() && !tags.has("history-merge")) sync.handleEditorChange(editorState);
    });
    roots.at(-1)!.addEventListener("remove", remove);
    return { editor, sync, onChange, root: roots.at(-1)! };
  }

  it("never reports a controlled write, and reports the user's next edit with the chip adjacency", async () => {
    const { editor, sync, onChange } = setup({ value: "hi", cursor: 2, terminalContexts: [], skills: NO_SKILLS });
    sync.applyControlled({ value: "see [a.ts](src/a.ts) ", cursor: 6, terminalContexts: [], skills: NO_SKILLS });
    await settle();
    expect(read(editor, () => $getRoot().getTextContent())).toBe("see [a.ts](src/a.ts) ");
    expect(onChange).not.toHaveBeenCalled();
    editor.update(() => {
      $setSelectionAtComposerOffset(6);
      $getSelection()!.insertText("x");
    });
    await settle();
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenCalledWith("see [a.ts](src/a.ts) x", 7, 22, false, []);
    editor.update(() => $setSelectionAtComposerOffset(5));
    await settle();
    expect(onChange).toHaveBeenLastCalledWith("see [a.ts](src/a.ts) x", 5, 20, true, []);
  });

  it("does not move the caret of an unfocused editor; focus() then places it", async () => {
    const { editor, sync, onChange, root } = setup({ value: "hello world", cursor: 0, terminalContexts: [], skills: NO_SKILLS });
    const caret = () => read(editor, () => { const selection = $getSelection(); return $isRangeSelection(selection) ? getAbsoluteOffsetForPoint(selection.anchor.getNode(), selection.anchor.offset) : null; });
    const before = caret();
    sync.applyControlled({ value: "hello world", cursor: 5, terminalContexts: [], skills: NO_SKILLS });
    await settle();
    expect(caret()).toBe(before);
    sync.focus();
    await settle();
    expect(document.activeElement).toBe(root);
    expect(caret()).toBe(5);
    expect(onChange).toHaveBeenLastCalledWith("hello world", 5, 5, false, []);
  });

  it("focusing the focused editor with its caret in place writes nothing; a caret the user moved is put back", async () => {
    const { editor, sync, root } = setup({ value: "hello world", cursor: 11, terminalContexts: [], skills: NO_SKILLS });
    const caret = () => read(editor, () => { const selection = $getSelection(); return $isRangeSelection(selection) ? getAbsoluteOffsetForPoint(selection.anchor.getNode(), selection.anchor.offset) : null; });
    sync.focusAtEnd();
    await settle();
    expect(document.activeElement).toBe(root);
    expect(caret()).toBe(11);
    const updates = vi.fn();
    const stop = editor.registerUpdateListener(updates);
    sync.focusAtEnd();
    await settle();
    expect(updates).not.toHaveBeenCalled();
    editor.update(() => $setSelectionAtComposerOffset(3));
    await settle();
    updates.mockClear();
    sync.focusAtEnd();
    await settle();
    expect(caret()).toBe(11);
    expect(updates).toHaveBeenCalled();
    stop();
  });

  it("a deferred placing at the end leaves text the user selected meanwhile, and otherwise puts the caret at the end", async () => {
    const { editor, sync } = setup({ value: "hello world", cursor: 11, terminalContexts: [], skills: NO_SKILLS });
    const selection = () =>
      read(editor, () => {
        const current = $getSelection();
        return $isRangeSelection(current)
          ? [getAbsoluteOffsetForPoint(current.anchor.getNode(), current.anchor.offset), getAbsoluteOffsetForPoint(current.focus.getNode(), current.focus.offset)]
          : null;
      });
    sync.focusAtEnd();
    await settle();
    editor.update(() => $getRoot().select(0, $getRoot().getChildrenSize()));
    await settle();
    const selectedAll = selection();
    expect(selectedAll![0]).not.toBe(selectedAll![1]);
    sync.focusAtEndUnlessSelected();
    await settle();
    expect(selection()).toEqual(selectedAll);
    editor.update(() => $setSelectionAtComposerOffset(3));
    await settle();
    sync.focusAtEndUnlessSelected();
    await settle();
    expect(selection()).toEqual([11, 11]);
  });

  it("reports the terminal-context ids in document order and fills the initial state", () => {
    const initial = { value: `a ${T} b`, cursor: 99, terminalContexts: [terminal], skills: NO_SKILLS };
    const editor = createEditor({ namespace: "test", nodes: COMPOSER_EDITOR_NODES, onError: (error) => { throw error; } });
    editor.update(composerInitialEditorState(initial), { discrete: true });
    const sync = createComposerEditorSync(editor, initial, () => undefined);
    expect(sync.readSnapshot()).toEqual({ value: `a ${T} b`, cursor: 5, expandedCursor: 5, terminalContextIds: ["ctx-1"] });
  });
});

function keyEvent(init: KeyboardEventInit & { keyCode?: number }) {
  const event = new KeyboardEvent("keydown", init);
  if (init.keyCode !== undefined) Object.defineProperty(event, "keyCode", { value: init.keyCode });
  return event;
}

describe("keys", () => {
  it("swallows Enter while an input method composes and otherwise asks the composer", () => {
    const editor = makeEditor("x");
    const handler = vi.fn(() => true);
    registerComposerCommandKeys(editor, () => handler);
    expect(editor.dispatchCommand(KEY_ENTER_COMMAND, keyEvent({ key: "Enter", isComposing: true }))).toBe(true);
    expect(editor.dispatchCommand(KEY_ENTER_COMMAND, keyEvent({ key: "Enter", keyCode: 229 }))).toBe(true);
    expect(handler).not.toHaveBeenCalled();
    const enter = keyEvent({ key: "Enter", cancelable: true });
    expect(editor.dispatchCommand(KEY_ENTER_COMMAND, enter)).toBe(true);
    expect(handler).toHaveBeenCalledWith("Enter", enter);
    expect(enter.defaultPrevented).toBe(true);
  });

  it("Backspace after a chip removes it whole; after a terminal context it tells the composer", async () => {
    const editor = makeEditor(`go [a.ts](a.ts) ${T}`, [terminal]);
    const removed = vi.fn();
    registerComposerInlineTokenBackspace(editor, removed);
    editor.update(() => $setSelectionAtComposerOffset(6), { discrete: true });
    editor.dispatchCommand(KEY_BACKSPACE_COMMAND, keyEvent({ key: "Backspace" }));
    await settle();
    expect(removed).toHaveBeenCalledWith("ctx-1");
    editor.update(() => $setSelectionAtComposerOffset(4), { discrete: true });
    editor.dispatchCommand(KEY_BACKSPACE_COMMAND, keyEvent({ key: "Backspace" }));
    await settle();
    read(editor, () => {
      expect($getRoot().getTextContent()).toBe("go  ");
      const selection = $getSelection();
      expect($isRangeSelection(selection) && getAbsoluteOffsetForPoint(selection.anchor.getNode(), selection.anchor.offset)).toBe(3);
    });
  });
});

function pasteEvent(text: string, files: File[] = []) {
  const event = new Event("paste", { cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, "clipboardData", { value: { files, getData: (type: string) => (type === "text/plain" ? text : "") } });
  return event;
}

describe("paste", () => {
  const paste = async (prompt: string, caret: number, text: string) => {
    const editor = makeEditor(prompt);
    registerComposerInlineTokenPaste(editor, { createMentionNode: $createComposerMentionNode, getExpandedAbsoluteOffsetForPoint });
    editor.update(() => $setSelectionAtComposerOffset(caret), { discrete: true });
    const event = pasteEvent(text);
    const handled = editor.dispatchCommand(PASTE_COMMAND, event);
    await settle();
    return { handled, text: read(editor, () => $getRoot().getTextContent()), chips: read(editor, () => $collapsedDocumentLength()) };
  };

  it.each([
    ["a trailing mention gets a chip and one space", "", 0, "look at [a.ts](src/a.ts)", true, "look at [a.ts](src/a.ts) "],
    ["a leading mention after a letter gets a space before it", "ab", 2, '@"src/x.ts" then', true, "ab [x.ts](src/x.ts) then"],
    ["a scoped package stays plain text", "", 0, "@scope/pkg ", false, ""],
  ])("%s", async (_name, prompt, caret, text, handled, expected) => {
    const result = await paste(prompt, caret, text);
    expect(result.handled).toBe(handled);
    if (handled) expect(result.text).toBe(expected);
  });

  it("declines a paste that carries files", () => {
    const editor = makeEditor("");
    registerComposerInlineTokenPaste(editor, { createMentionNode: $createComposerMentionNode, getExpandedAbsoluteOffsetForPoint });
    editor.update(() => $setSelectionAtComposerOffset(0), { discrete: true });
    expect(editor.dispatchCommand(PASTE_COMMAND, pasteEvent("[a.ts](a.ts) ", [new File(["x"], "a.png")]))).toBe(false);
  });
});

describe("mention drag", () => {
  const dragEvent = (types: string[], data = "") => {
    const transfer = { types, getData: vi.fn(() => data), dropEffect: "none" };
    return { dataTransfer: transfer, nativeEvent: { stopPropagation: vi.fn() }, preventDefault: vi.fn(), stopPropagation: vi.fn() };
  };

  it("appends tree paths with a trailing space and leaves operating-system files alone", () => {
    expect(composerMentionFromTreePath("src/lib/")).toBe("[lib](src/lib)");
    expect(composerMentionFromTreePath("//")).toBeNull();
    const host = { insertMentionAtEnd: vi.fn(() => false), setDragActive: vi.fn(), onInsertRejected: vi.fn() };
    const handlers = makeComposerMentionDragHandlers(host);
    const files = dragEvent(["Files"]);
    handlers.onDragOver(files);
    expect(files.preventDefault).not.toHaveBeenCalled();
    const over = dragEvent([COMPOSER_MENTION_DRAG_TYPE]);
    handlers.onDragOver(over);
    expect(over.dataTransfer.dropEffect).toBe("move");
    expect(over.nativeEvent.stopPropagation).toHaveBeenCalled();
    handlers.onDrop(dragEvent([COMPOSER_MENTION_DRAG_TYPE], "[lib](src/lib)"));
    expect(host.insertMentionAtEnd).toHaveBeenCalledWith("[lib](src/lib) ");
    expect(host.onInsertRejected).toHaveBeenCalledTimes(1);
    expect(host.setDragActive.mock.calls).toEqual([[true], [false]]);
  });
});

describe("wrapping a selection", () => {
  it("repairs a dead-key backtick that replaced the selection into a backtick pair around it", async () => {
    const editor = makeEditor("run abc");
    registerComposerSurroundSelection(editor, () => ({ terminalContexts: [], skillMetadata: new Map() }));
    const root = editor.getRootElement()!;
    editor.update(() => $setSelectionRangeAtComposerOffsets(4, 7), { discrete: true });
    root.dispatchEvent(new KeyboardEvent("keydown", { key: "Dead", bubbles: true }));
    root.dispatchEvent(new InputEvent("beforeinput", { inputType: "insertCompositionText", data: "`", bubbles: true }));
    // What the composition does to the document: the backtick replaces the selection.
    editor.update(() => $getSelection()!.insertText("`"), { discrete: true });
    root.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true }));
    root.dispatchEvent(new InputEvent("input", { inputType: "insertCompositionText", data: "`", bubbles: true }));
    await settle();
    read(editor, () => {
      expect($getRoot().getTextContent()).toBe("run `abc`");
      const selection = $getSelection();
      expect($isRangeSelection(selection) && selection.getTextContent()).toBe("abc");
    });
  });
});
