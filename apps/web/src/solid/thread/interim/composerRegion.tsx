// The prompt region of the interim thread screen.
import type { JSX } from "solid-js";

export function ThreadComposerRegion(_props: { readonly environmentId: string; readonly threadId: string }): JSX.Element {
  return null;
}
