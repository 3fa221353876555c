import { afterEach, describe, expect, test, vi } from "vitest";
import type { DiffCommentAnnotationEntry } from "./annotatableCodeView.logic.ts";
import { renderCommentAnnotation, type CommentAnnotationHandlers } from "./LocalCommentAnnotation.ts";

const draft: DiffCommentAnnotationEntry = { id: "d", kind: "draft", range: { start: 3, side: "additions", end: 4 }, rangeLabel: "+3 to +4", text: "" };
const saved: DiffCommentAnnotationEntry = { id: "s", kind: "comment", range: { start: 2, side: "deletions", end: 2 }, rangeLabel: "-2", text: "keep this" };

const mount = (entries: DiffCommentAnnotationEntry[], kept = "") => {
  const handlers = { draftText: () => kept, onDraftInput: vi.fn(), onSubmit: vi.fn(), onCancel: vi.fn(), onDelete: vi.fn() } satisfies CommentAnnotationHandlers;
  const root = renderCommentAnnotation(entries, handlers);
  document.body.append(root);
  const area = root.querySelector("textarea");
  const button = (name: string) => Array.from(root.querySelectorAll("button")).find((candidate) => candidate.textContent === name)!;
  const type = (text: string) => {
    area!.value = text;
    area!.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const key = (init: KeyboardEventInit) => area!.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  return { root, area, handlers, button, type, key };
};

afterEach(() => document.body.replaceChildren());

describe("comment draft", () => {
  test("names its text area by the lines and keeps Comment off while the text is blank", () => {
    const { area, button, type } = mount([draft]);
    expect(area!.placeholder).toBe("Add a comment…");
    expect(area!.getAttribute("aria-label")).toBe("Comment on lines +3 to +4");
    expect(button("Comment").disabled).toBe(true);
    type("   ");
    expect(button("Comment").disabled).toBe(true);
    type(" looks off ");
    expect(button("Comment").disabled).toBe(false);
  });

  test.each([
    { name: "Ctrl+Enter with text submits it", text: "nit", init: { key: "Enter", ctrlKey: true }, submitted: ["nit"], cancelled: 0 },
    { name: "Cmd+Enter with text submits it", text: "nit", init: { key: "Enter", metaKey: true }, submitted: ["nit"], cancelled: 0 },
    { name: "Ctrl+Enter on blank text does nothing", text: "  ", init: { key: "Enter", ctrlKey: true }, submitted: [], cancelled: 0 },
    { name: "plain Enter is a new line", text: "nit", init: { key: "Enter" }, submitted: [], cancelled: 0 },
    { name: "Escape cancels", text: "nit", init: { key: "Escape" }, submitted: [], cancelled: 1 },
  ])("$name", ({ text, init, submitted, cancelled }) => {
    const { handlers, type, key } = mount([draft]);
    type(text);
    key(init);
    expect(handlers.onSubmit.mock.calls.map((call) => call[0])).toEqual(submitted);
    expect(handlers.onCancel).toHaveBeenCalledTimes(cancelled);
  });

  test("a redrawn draft shows the text typed so far; presses and keys stay inside the widget", () => {
    const { root, area } = mount([draft], "half written");
    expect(area!.value).toBe("half written");
    const outside = vi.fn();
    document.body.addEventListener("pointerdown", outside);
    document.body.addEventListener("keydown", outside);
    area!.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    area!.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
    expect(outside).not.toHaveBeenCalled();
    expect(root.contentEditable).toBe("false");
  });
});

test("a saved comment shows its text and deletes itself from the draft", () => {
  const { root, handlers } = mount([saved, draft]);
  expect(root.querySelector("[data-review-comment='s']")!.textContent).toContain("keep this");
  (root.querySelector("[aria-label='Delete comment']") as HTMLButtonElement).click();
  expect(handlers.onDelete).toHaveBeenCalledWith("s");
  expect(root.querySelectorAll("textarea")).toHaveLength(1);
});
