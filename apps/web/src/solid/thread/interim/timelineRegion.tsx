// The conversation region of the interim thread screen.
import type { JSX } from "solid-js";

export function ThreadTimelineRegion(_props: { readonly environmentId: string; readonly threadId: string }): JSX.Element {
  return <p class="m-auto text-sm opacity-70">The conversation view appears here.</p>;
}
