import { type JSX, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";

export function Label(props: JSX.LabelHTMLAttributes<HTMLLabelElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <label
      data-slot="label"
      {...rest}
      class={cn("inline-flex items-center gap-2 font-medium text-base/4.5 text-foreground sm:text-sm/4", local.class)}
    />
  );
}
