import { type JSX, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";

export interface SeparatorProps extends JSX.HTMLAttributes<HTMLDivElement> {
  orientation?: "horizontal" | "vertical";
}

/** A thin rule between items. A vertical one stretches across its row unless the caller sets a height. */
export function Separator(props: SeparatorProps) {
  const [local, rest] = splitProps(props, ["orientation", "class"]);
  const orientation = () => local.orientation ?? "horizontal";
  return (
    <div
      role="separator"
      aria-orientation={orientation()}
      data-orientation={orientation()}
      data-slot="separator"
      {...rest}
      class={cn(
        "shrink-0 bg-border",
        orientation() === "horizontal" ? "h-px w-full" : "w-px self-stretch",
        local.class,
      )}
    />
  );
}
