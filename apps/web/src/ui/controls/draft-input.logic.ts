// The edit buffer of an input that commits only when editing ends: unset, or the text being edited.

export type DraftBuffer = string | undefined;

/** The field shows the buffer while editing, else the upstream value. */
export function shownText(buffer: DraftBuffer, upstream: string): string {
  return buffer ?? upstream;
}

/** Leaving the field: the text to commit, or undefined when it equals the upstream value. */
export function commitOnBlur(buffer: DraftBuffer, upstream: string): string | undefined {
  const result = buffer ?? upstream;
  return result === upstream ? undefined : result;
}
