import { type JSX, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Separator, type SeparatorProps } from "./separator.tsx";

// The joined look: at each seam the earlier child drops its border, so the line is drawn once, and only the
// outer corners stay round.
const groupClass = [
  "flex w-fit",
  "data-[orientation=vertical]:flex-col",
  // horizontal seams
  "not-data-[orientation=vertical]:*:data-slot:has-[~[data-slot]]:rounded-e-none",
  "not-data-[orientation=vertical]:*:data-slot:has-[~[data-slot]]:border-e-0",
  "not-data-[orientation=vertical]:*:data-slot:has-[~[data-slot]]:before:rounded-e-none",
  "not-data-[orientation=vertical]:*:data-slot:has-[~[data-slot]]:before:-end-[0.5px]",
  "not-data-[orientation=vertical]:[&>[data-slot]~[data-slot]]:rounded-s-none",
  "not-data-[orientation=vertical]:[&>[data-slot]~[data-slot]]:before:rounded-s-none",
  "not-data-[orientation=vertical]:[&>[data-slot]~[data-slot]]:before:-start-[0.5px]",
  // vertical seams
  "data-[orientation=vertical]:*:data-slot:has-[~[data-slot]]:rounded-b-none",
  "data-[orientation=vertical]:*:data-slot:has-[~[data-slot]]:border-b-0",
  "data-[orientation=vertical]:*:data-slot:has-[~[data-slot]]:before:rounded-b-none",
  "data-[orientation=vertical]:*:data-slot:not-data-[slot=separator]:has-[~[data-slot]]:before:hidden",
  "data-[orientation=vertical]:[&>[data-slot]~[data-slot]]:rounded-t-none",
  "data-[orientation=vertical]:[&>[data-slot]~[data-slot]]:before:rounded-t-none",
  "dark:data-[orientation=vertical]:*:data-slot:last:before:hidden dark:data-[orientation=vertical]:*:data-slot:first:before:block",
  // the keyboard-focused child draws its ring above its neighbours
  "*:focus-visible:z-1 *:has-focus-visible:z-1",
  // touch hit boxes keep their own size along the joining axis
  "not-data-[orientation=vertical]:pointer-coarse:*:after:min-w-auto",
  "data-[orientation=vertical]:pointer-coarse:*:after:min-h-auto",
  "has-[>[data-slot=group]]:gap-2",
  // dark: the nearest separator beside a hovered or pressed item takes a stronger overlay
  "dark:[&>[data-slot=button]:hover+[data-slot=separator]]:before:bg-input/64",
  "dark:[&>[data-slot][data-pressed]+[data-slot=separator]]:before:bg-input/64",
  "dark:[&>[data-slot=separator]:has(+[data-slot=button]:hover)]:before:bg-input/64",
  "dark:[&>[data-slot=separator]:has(+[data-slot][data-pressed])]:before:bg-input/64",
];

export interface GroupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  orientation?: "horizontal" | "vertical";
}

/** Joins adjacent controls into one segmented shape. */
export function Group(props: GroupProps) {
  const [local, rest] = splitProps(props, ["orientation", "class"]);
  return (
    <div role="group" data-slot="group" data-orientation={local.orientation} {...rest} class={cn(groupClass, local.class)} />
  );
}

/** The separator inside a group; it takes the focus colour beside a focused field so the field's border looks unbroken. */
export function GroupSeparator(props: SeparatorProps) {
  const [local, rest] = splitProps(props, ["orientation", "class"]);
  return (
    <Separator
      orientation={local.orientation ?? "vertical"}
      {...rest}
      class={cn(
        "pointer-events-none relative z-2 bg-input before:absolute before:inset-0 dark:before:bg-input/32",
        "[[data-slot=input-control]:focus-within+&]:-translate-x-px [[data-slot=input-control]:focus-within+&]:bg-ring",
        "[[data-slot=input-group]:focus-within+&]:-translate-x-px [[data-slot=input-group]:focus-within+&]:bg-ring",
        "[[data-slot=select-trigger]:focus-visible+input+&]:-translate-x-px [[data-slot=select-trigger]:focus-visible+input+&]:bg-ring",
        "[&:has(+[data-slot=input-control]:focus-within)]:translate-x-px [&:has(+[data-slot=input-control]:focus-within)]:bg-ring",
        "[&:has(+[data-slot=input-group]:focus-within)]:translate-x-px [&:has(+[data-slot=input-group]:focus-within)]:bg-ring",
        local.class,
      )}
    />
  );
}
