import { createUniqueId, type JSX, onMount, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { INPUT_CONTROL_CLASS, type InputSize } from "./input.tsx";

const textareaSizes = {
  default: "min-h-20.5 px-[11px] py-[5px] sm:min-h-17.5",
  sm: "min-h-19.5 px-[9px] py-[3px] sm:min-h-16.5",
  lg: "min-h-21.5 px-[11px] py-[7px] sm:min-h-18.5",
} as const;

/** The text-area frame: the input frame without the autofill tint, and its own dark look. */
export const TEXTAREA_CONTROL_CLASS = cn(
  INPUT_CONTROL_CLASS,
  "has-autofill:bg-background dark:has-autofill:bg-input/32",
  "dark:border-input dark:bg-input/32 dark:has-focus-visible:bg-input/32",
);

export interface TextareaProps extends JSX.TextareaHTMLAttributes<HTMLTextAreaElement> {
  size?: InputSize;
  unstyled?: boolean;
}

/** A multi-line field that grows with its content; it always has an id. */
export function Textarea(props: TextareaProps) {
  const [local, rest] = splitProps(props, ["size", "unstyled", "class", "id"]);
  const generated = createUniqueId();
  const size = () => local.size ?? "default";
  let field: HTMLTextAreaElement | undefined;
  onMount(() => {
    // Where the engine can't size a field by its content, grow it by hand.
    if (!field || (typeof CSS !== "undefined" && CSS.supports?.("field-sizing", "content"))) return;
    const grow = () => {
      field!.style.height = "auto";
      field!.style.height = `${field!.scrollHeight + field!.offsetHeight - field!.clientHeight}px`;
    };
    field.addEventListener("input", grow);
    grow();
  });
  return (
    <span
      data-slot="textarea-control"
      data-size={size()}
      class={cn(!local.unstyled && TEXTAREA_CONTROL_CLASS, local.class) || undefined}
    >
      <textarea
        ref={field}
        data-slot="textarea"
        id={local.id ?? `textarea-${generated}`}
        class={cn(
          "field-sizing-content w-full rounded-[inherit] bg-transparent outline-none placeholder:text-placeholder",
          textareaSizes[typeof size() === "number" ? "default" : (size() as keyof typeof textareaSizes)],
        )}
        {...rest}
      />
    </span>
  );
}
