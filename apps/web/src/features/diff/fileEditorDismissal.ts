// Letting go of the file editor: its picked lines, its caret and its focus.
export interface FileEditorDismissal {
  readonly host: HTMLElement;
  /** Whether the editor is there to dismiss; false while a comment draft is open. */
  readonly active: () => boolean;
  /** "pointer": a press outside (the browser moves focus itself); "escape": the key, inside the view. */
  readonly dismiss: (cause: "pointer" | "escape") => void;
}

/**
 * A pointer press anywhere outside the view, or Escape while focus is inside it, lets go of the picked lines and
 * the editor's caret and focus, so keys go to the rest of the page again.
 */
export function installFileEditorDismissal(input: FileEditorDismissal): () => void {
  const doc = input.host.ownerDocument;
  const onPointerDown = (event: PointerEvent) => {
    if (!input.active() || event.composedPath().includes(input.host)) return;
    input.dismiss("pointer");
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !input.active()) return;
    event.preventDefault();
    input.dismiss("escape");
  };
  doc.addEventListener("pointerdown", onPointerDown, { capture: true });
  input.host.addEventListener("keydown", onKeyDown);
  return () => {
    doc.removeEventListener("pointerdown", onPointerDown, { capture: true });
    input.host.removeEventListener("keydown", onKeyDown);
  };
}
