// The thread header's own decisions: what a typed title does when the inline rename ends, and whether the
// open-in-editor picker belongs in the header of this thread.

export type RenameCommit =
  | { readonly kind: "reject-empty" }
  | { readonly kind: "noop" }
  | { readonly kind: "commit"; readonly title: string };

export const resolveRenameCommit = (input: { readonly title: string; readonly originalTitle: string }): RenameCommit => {
  const title = input.title.trim();
  if (title === "") return { kind: "reject-empty" };
  if (title === input.originalTitle) return { kind: "noop" };
  return { kind: "commit", title };
};

/** Editors open on the machine of the primary environment only, so a thread elsewhere never shows the picker. */
export const shouldShowOpenInPicker = (input: {
  readonly activeProjectName: string | null | undefined;
  readonly activeThreadEnvironmentId: string;
  readonly primaryEnvironmentId: string | null;
}): boolean =>
  !!input.activeProjectName && input.primaryEnvironmentId !== null && input.activeThreadEnvironmentId === input.primaryEnvironmentId;

