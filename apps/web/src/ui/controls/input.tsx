import { type JSX, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";

export type InputSize = "sm" | "default" | "lg" | number;

/** The field frame: it draws border, background, shadow and focus ring from the state of the field inside. */
export const INPUT_CONTROL_CLASS = cn(
  "relative inline-flex w-full rounded-lg border border-input bg-background bg-clip-padding text-base text-foreground sm:text-sm",
  "shadow-xs shadow-black/5 transition-shadow duration-150 ease-[cubic-bezier(.4,0,.2,1)]",
  "before:pointer-events-none before:absolute before:inset-0 before:rounded-[calc(var(--radius)-1px)]",
  "not-has-disabled:not-has-focus-visible:not-has-aria-invalid:before:shadow-[0_1px_rgb(0_0_0/4%)]",
  "has-focus-visible:border-ring has-focus-visible:shadow-none has-focus-visible:ring-[3px] has-focus-visible:ring-ring/24",
  "has-aria-invalid:border-destructive/36 has-aria-invalid:shadow-none",
  "has-focus-visible:has-aria-invalid:border-destructive/64 has-focus-visible:has-aria-invalid:ring-destructive/16",
  "dark:has-focus-visible:has-aria-invalid:ring-destructive/24",
  "has-autofill:bg-foreground/4 dark:has-autofill:bg-foreground/8",
  "has-disabled:opacity-64 has-disabled:shadow-none",
  "dark:border-white/8 dark:bg-white/4 dark:bg-clip-border dark:has-focus-visible:bg-white/6",
  "dark:not-has-disabled:not-has-focus-visible:not-has-aria-invalid:before:shadow-[0_-1px_rgb(255_255_255/6%)]",
);

const fieldSizes = {
  default: "h-8.5 px-[11px] leading-8.5 sm:h-7.5 sm:leading-7.5",
  sm: "h-7.5 px-[9px] leading-7.5 sm:h-6.5 sm:leading-6.5",
  lg: "h-9.5 px-[11px] leading-9.5 sm:h-8.5 sm:leading-8.5",
} as const;

/** The bare field's look for a size and input type. */
export function inputFieldClass(size: InputSize = "default", type?: string): string {
  const sized = typeof size === "number" ? "default" : size;
  return cn(
    "w-full min-w-0 rounded-[inherit] bg-transparent outline-none placeholder:text-placeholder",
    // the browser's own autofill fill never shows; the frame marks autofill instead
    "transition-[background-color] delay-0 duration-[5000000s]",
    fieldSizes[sized],
    type === "search" &&
      "[&::-webkit-search-cancel-button]:appearance-none [&::-webkit-search-decoration]:appearance-none [&::-webkit-search-results-button]:appearance-none [&::-webkit-search-results-decoration]:appearance-none",
    type === "file" &&
      "text-muted-foreground file:me-3 file:border-0 file:bg-transparent file:font-medium file:text-foreground file:text-sm",
  );
}

export interface InputProps extends Omit<JSX.InputHTMLAttributes<HTMLInputElement>, "size"> {
  size?: InputSize;
  unstyled?: boolean;
}

/** A single-line field inside its frame; the caller's class lands on the frame. */
export function Input(props: InputProps) {
  const [local, rest] = splitProps(props, ["size", "unstyled", "class"]);
  const size = () => local.size ?? "default";
  const frameClass = () => cn(!local.unstyled && INPUT_CONTROL_CLASS, local.class) || undefined;
  return (
    <span data-slot="input-control" data-size={size()} class={frameClass()}>
      <input
        data-slot="input"
        class={inputFieldClass(size(), rest.type)}
        size={typeof local.size === "number" ? local.size : undefined}
        {...rest}
      />
    </span>
  );
}
