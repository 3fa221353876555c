// The comment widgets under a diff line: the open draft (a text area with Comment and Cancel) and saved comments
// (their text with a delete button). Plain DOM, because the code view places and removes annotation elements itself.
import type { DiffCommentAnnotationEntry, DiffCommentAnnotationGroup } from "./annotatableCodeView.logic.ts";

export interface CommentAnnotationHandlers {
  /** The draft's text so far, kept outside the widget so a redraw of the file does not lose it. */
  readonly draftText: () => string;
  readonly onDraftInput: (text: string) => void;
  readonly onSubmit: (text: string) => void;
  readonly onCancel: () => void;
  readonly onDelete: (commentId: string) => void;
}

const BUTTON = "inline-flex h-7 items-center rounded-md px-2.5 text-xs font-medium disabled:pointer-events-none disabled:opacity-50";

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** Focus once the view has put the widget in the page, caret at the end. */
function focusWhenPlaced(area: HTMLTextAreaElement, frames = 10) {
  if (area.isConnected) {
    area.focus({ preventScroll: true });
    area.setSelectionRange(area.value.length, area.value.length);
    return;
  }
  if (frames > 0) requestAnimationFrame(() => focusWhenPlaced(area, frames - 1));
}

function draftWidget(entry: DiffCommentAnnotationEntry, handlers: CommentAnnotationHandlers): HTMLElement {
  const form = element("div", "flex flex-col gap-2 rounded-lg border border-border bg-card p-2 shadow-xs");
  form.dataset.reviewCommentDraft = entry.id;
  const area = element("textarea", "min-h-16 w-full resize-y rounded-md border border-input bg-background px-2 py-1.5 text-sm text-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring/40");
  area.placeholder = "Add a comment…";
  area.setAttribute("aria-label", `Comment on lines ${entry.rangeLabel}`);
  area.value = handlers.draftText();
  const row = element("div", "flex items-center gap-2");
  const hint = element("span", "me-auto text-xs text-muted-foreground", "⌘/Ctrl Enter to send");
  const cancel = element("button", `${BUTTON} text-muted-foreground hover:bg-accent hover:text-foreground`, "Cancel");
  cancel.type = "button";
  const submit = element("button", `${BUTTON} bg-primary text-primary-foreground hover:bg-primary/90`, "Comment");
  submit.type = "button";
  const sync = () => {
    submit.disabled = area.value.trim() === "";
  };
  const trySubmit = () => {
    if (area.value.trim() !== "") handlers.onSubmit(area.value);
  };
  sync();
  area.addEventListener("input", () => {
    handlers.onDraftInput(area.value);
    sync();
  });
  area.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      handlers.onCancel();
    } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      trySubmit();
    }
  });
  cancel.addEventListener("click", () => handlers.onCancel());
  submit.addEventListener("click", trySubmit);
  row.append(hint, cancel, submit);
  form.append(area, row);
  focusWhenPlaced(area);
  return form;
}

function savedWidget(entry: DiffCommentAnnotationEntry, handlers: CommentAnnotationHandlers): HTMLElement {
  const card = element("div", "flex items-start gap-2 rounded-lg border border-border bg-card px-3 py-2 text-sm text-foreground shadow-xs");
  card.dataset.reviewComment = entry.id;
  const body = element("div", "min-w-0 flex-1");
  body.append(element("div", "text-xs text-muted-foreground", `Lines ${entry.rangeLabel}`), element("p", "whitespace-pre-wrap break-words", entry.text));
  const remove = element("button", `${BUTTON} text-muted-foreground hover:bg-accent hover:text-destructive`, "Delete");
  remove.type = "button";
  remove.setAttribute("aria-label", "Delete comment");
  remove.addEventListener("click", () => handlers.onDelete(entry.id));
  card.append(body, remove);
  return card;
}

/** The widgets of one annotated line. Typing or clicking in them never reaches the code view's line selection. */
export function renderCommentAnnotation(group: DiffCommentAnnotationGroup, handlers: CommentAnnotationHandlers): HTMLElement {
  const root = element("div", "flex flex-col gap-2 px-3 py-2 font-sans");
  root.contentEditable = "false";
  root.dataset.reviewCommentAnnotation = "";
  for (const type of ["pointerdown", "mousedown", "pointerup", "click", "keydown"] as const) root.addEventListener(type, (event) => event.stopPropagation());
  for (const entry of group) root.append(entry.kind === "draft" ? draftWidget(entry, handlers) : savedWidget(entry, handlers));
  return root;
}
