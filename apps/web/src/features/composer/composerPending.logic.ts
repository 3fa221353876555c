// Texts and key handling of the composer's pending approval and question panels.

export function pendingApprovalTexts(requestKind: string): { readonly summary: string; readonly detailLabel: string } {
  if (requestKind === "command") return { summary: "Command approval requested", detailLabel: "Command" };
  if (requestKind === "file-read") return { summary: "File-read approval requested", detailLabel: "File to read" };
  return { summary: "File-change approval requested", detailLabel: "File change" };
}

export function multiSelectCommitText(customAnswer: string, selectedCount: number): string {
  if (customAnswer.trim() !== "") return "Using your typed answer";
  return selectedCount > 0 ? `${selectedCount} selected` : "Nothing selected yet";
}

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** The option index a number key picks, or null: modifiers and keys typed into editable elements are left alone. */
export function pendingOptionKeyTarget(
  event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "target">,
  optionCount: number,
): number | null {
  if (event.metaKey || event.ctrlKey || event.altKey) return null;
  if (isEditableTarget(event.target)) return null;
  if (!/^[1-9]$/u.test(event.key)) return null;
  const index = Number(event.key) - 1;
  return index < optionCount ? index : null;
}
