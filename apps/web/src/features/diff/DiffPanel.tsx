// The diff surface of the right panel.
import type { JSX } from "solid-js";
import type { DiffPanelProps } from "./diffPanelProps.ts";

export function DiffPanel(_props: DiffPanelProps): JSX.Element {
  return <div class="flex-1" data-testid="diff-panel" />;
}
