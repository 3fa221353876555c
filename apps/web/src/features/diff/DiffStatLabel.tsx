// The added and removed line counts, compact ("1.3k"), side by side or in two right-aligned columns.
import { Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { diffStatAccessibleLabel, formatCompactDiffCount, type DiffStat } from "./changedFiles.logic.ts";

export function DiffStatLabel(props: { readonly stat: DiffStat; readonly layout?: "inline" | "aligned"; readonly parenthesized?: boolean; readonly class?: string }): JSX.Element {
  const aligned = () => (props.layout ?? "aligned") === "aligned";
  return (
    <span class={cn("inline-flex shrink-0 items-center gap-1 font-mono text-xs tabular-nums", props.class)} aria-label={diffStatAccessibleLabel(props.stat)} data-diff-stat>
      <Show when={props.parenthesized}>
        <span class="text-muted-foreground">(</span>
      </Show>
      <span aria-hidden="true" class={cn("text-success", aligned() && "w-[4ch] text-end")}>
        +{formatCompactDiffCount(props.stat.additions)}
      </span>
      <span aria-hidden="true" class={cn("text-destructive", aligned() && "w-[4ch] text-end")}>
        -{formatCompactDiffCount(props.stat.deletions)}
      </span>
      <Show when={props.parenthesized}>
        <span class="text-muted-foreground">)</span>
      </Show>
    </span>
  );
}
