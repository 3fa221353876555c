import { cva, type VariantProps } from "class-variance-authority";
import { type JSX, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createControllable, flag } from "../popups/popup.tsx";

const toggleRecipe = cva(
  [
    "relative inline-flex shrink-0 cursor-pointer select-none items-center justify-center gap-2 whitespace-nowrap",
    "rounded-lg border font-medium text-base text-foreground outline-none sm:text-sm",
    "transition-shadow before:pointer-events-none before:absolute before:inset-0 before:rounded-[calc(var(--radius)-1px)]",
    "pointer-coarse:after:absolute pointer-coarse:after:top-1/2 pointer-coarse:after:left-1/2 pointer-coarse:after:size-full",
    "pointer-coarse:after:min-h-11 pointer-coarse:after:min-w-11 pointer-coarse:after:-translate-1/2",
    "hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background",
    "disabled:pointer-events-none disabled:opacity-64",
    "data-pressed:bg-input/64 data-pressed:text-accent-foreground",
    "[&_svg]:-mx-0.5 [&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='opacity-'])]:opacity-80",
    "[&_svg:not([class*='size-'])]:size-4.5 sm:[&_svg:not([class*='size-'])]:size-4",
  ],
  {
    variants: {
      variant: {
        default: "border-transparent",
        ghost: [
          "border-transparent text-foreground shadow-none before:shadow-none data-pressed:bg-accent data-pressed:text-accent-foreground",
          "disabled:text-muted-foreground disabled:opacity-100 disabled:[&_svg]:opacity-100",
        ],
        outline: [
          "border-input bg-background bg-clip-padding shadow-xs shadow-black/5",
          "not-disabled:not-active:not-data-pressed:before:shadow-[0_1px_rgb(0_0_0/4%)]",
          "disabled:shadow-none active:shadow-none data-pressed:shadow-none",
          "dark:bg-input/32 dark:bg-clip-border dark:hover:bg-input/64 dark:data-pressed:bg-input",
          "dark:before:shadow-[0_-1px_rgb(255_255_255/6%)] dark:not-disabled:not-data-pressed:active:before:shadow-[0_-1px_rgb(255_255_255/2%)]",
        ],
      },
      size: {
        default: "h-9 min-w-9 px-[7px] sm:h-8 sm:min-w-8",
        lg: "h-10 min-w-10 px-[9px] sm:h-9 sm:min-w-9",
        sm: "h-8 min-w-8 px-[5px] sm:h-7 sm:min-w-7",
        xs: "h-7 min-w-7 rounded-md px-[3px] before:rounded-[7px] sm:h-6 sm:min-w-6",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export type ToggleVariant = NonNullable<VariantProps<typeof toggleRecipe>["variant"]>;
export type ToggleSize = NonNullable<VariantProps<typeof toggleRecipe>["size"]>;

export function toggleVariants(options: { variant?: ToggleVariant; size?: ToggleSize; className?: string } = {}): string {
  return cn(toggleRecipe({ variant: options.variant ?? "default", size: options.size ?? "default" }), options.className);
}

export interface ToggleProps extends Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, "onClick"> {
  pressed?: boolean | undefined;
  defaultPressed?: boolean | undefined;
  onPressedChange?: (pressed: boolean) => void;
  variant?: ToggleVariant;
  size?: ToggleSize;
}

/** A button that stays pressed or unpressed. */
export function Toggle(props: ToggleProps) {
  const [local, rest] = splitProps(props, ["pressed", "defaultPressed", "onPressedChange", "variant", "size", "class", "disabled"]);
  const [pressed, setPressed] = createControllable<boolean, undefined>({
    value: () => local.pressed,
    initial: local.defaultPressed ?? false,
    onChange: (value) => local.onPressedChange?.(value),
  });
  return (
    <button
      type="button"
      tabIndex={0}
      {...rest}
      disabled={local.disabled}
      data-pressed={flag(pressed())}
      data-disabled={flag(local.disabled)}
      aria-pressed={pressed()}
      data-slot="toggle"
      class={toggleVariants({
        ...(local.variant ? { variant: local.variant } : {}),
        ...(local.size ? { size: local.size } : {}),
        ...(local.class ? { className: local.class } : {}),
      })}
      onClick={() => setPressed(!pressed(), undefined)}
    />
  );
}
