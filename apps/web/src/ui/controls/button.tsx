import { cva, type VariantProps } from "class-variance-authority";
import { type JSX, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";

const buttonRecipe = cva(
  [
    "relative inline-flex shrink-0 cursor-pointer items-center justify-center gap-2 whitespace-nowrap",
    "rounded-(--control-radius) border font-medium text-base/6 outline-none sm:text-sm/5",
    "transition-shadow duration-150 ease-[cubic-bezier(.4,0,.2,1)]",
    "before:pointer-events-none before:absolute before:inset-0 before:rounded-[calc(var(--control-radius)-1px)]",
    "focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background",
    "disabled:pointer-events-none disabled:opacity-64",
    // On touch screens an invisible box of at least 44 × 44 px widens the hit area.
    "pointer-coarse:after:absolute pointer-coarse:after:top-1/2 pointer-coarse:after:left-1/2 pointer-coarse:after:size-full",
    "pointer-coarse:after:min-h-11 pointer-coarse:after:min-w-11 pointer-coarse:after:-translate-1/2",
    "[&_svg]:-mx-0.5 [&_svg]:pointer-events-none [&_svg]:shrink-0",
    "[&_svg:not([class*='size-'])]:size-4.5 sm:[&_svg:not([class*='size-'])]:size-4",
    "[&_svg:not([class*='text-'])]:text-(--control-icon-color) [--control-icon-color:currentColor]",
  ],
  {
    variants: {
      variant: {
        default: [
          "metal-fill border-primary bg-primary text-primary-foreground shadow-xs shadow-primary/24",
          "not-disabled:inset-shadow-[0_1px_rgb(255_255_255/16%)] hover:bg-primary/90 data-pressed:bg-primary/90",
          "active:shadow-none active:inset-shadow-[0_1px_rgb(0_0_0/8%)] data-pressed:shadow-none",
          "data-pressed:inset-shadow-[0_1px_rgb(0_0_0/8%)] disabled:shadow-none",
        ],
        destructive: [
          "metal-fill border-destructive bg-destructive text-white shadow-xs shadow-destructive/24",
          "not-disabled:inset-shadow-[0_1px_rgb(255_255_255/16%)] hover:bg-destructive/90 data-pressed:bg-destructive/90",
          "active:shadow-none active:inset-shadow-[0_1px_rgb(0_0_0/8%)] data-pressed:shadow-none",
          "data-pressed:inset-shadow-[0_1px_rgb(0_0_0/8%)] disabled:shadow-none",
        ],
        "destructive-outline": [
          "border-input bg-popover bg-clip-padding text-destructive-foreground shadow-xs shadow-black/5",
          "not-disabled:not-active:not-data-pressed:before:shadow-[0_1px_rgb(0_0_0/4%)]",
          "hover:border-destructive/32 hover:bg-destructive/4 data-pressed:border-destructive/32 data-pressed:bg-destructive/4",
          "active:shadow-none data-pressed:shadow-none disabled:shadow-none",
          "dark:bg-input/32 dark:bg-clip-border dark:before:shadow-[0_-1px_rgb(255_255_255/6%)]",
          "dark:not-disabled:before:shadow-[0_-1px_rgb(255_255_255/2%)]",
        ],
        ghost: [
          "border-transparent text-foreground [--control-icon-color:var(--color-muted-foreground)]",
          "hover:bg-accent data-pressed:bg-accent active:bg-accent",
        ],
        link: "border-transparent underline-offset-4 hover:underline active:underline data-pressed:underline",
        outline: [
          "border-input bg-popover bg-clip-padding text-foreground shadow-xs shadow-black/5",
          "[--control-icon-color:var(--color-muted-foreground)]",
          "not-disabled:not-active:not-data-pressed:before:shadow-[0_1px_rgb(0_0_0/4%)]",
          "hover:bg-accent/50 data-pressed:bg-accent/50 active:shadow-none data-pressed:shadow-none disabled:shadow-none",
          "dark:border-white/6 dark:bg-white/5 dark:shadow-none dark:hover:bg-white/9 dark:data-pressed:bg-white/9",
          "dark:before:shadow-[0_1px_rgb(255_255_255/7%)] dark:not-disabled:before:shadow-[0_-1px_rgb(255_255_255/2%)]",
        ],
        secondary: [
          "border-transparent bg-secondary text-secondary-foreground",
          "active:bg-secondary/80 hover:bg-secondary/90 data-pressed:bg-secondary/90",
        ],
      },
      size: {
        default: "h-9 px-[11px] sm:h-8",
        xs: [
          "h-7 gap-1 px-[7px] text-sm sm:h-6 sm:text-xs",
          "[&_svg:not([class*='size-'])]:size-4 sm:[&_svg:not([class*='size-'])]:size-3.5",
        ],
        sm: "h-8 gap-1.5 px-[9px] sm:h-7",
        lg: "h-10 px-[13px] sm:h-9",
        xl: [
          "h-11 px-[15px] text-lg sm:h-10 sm:text-base",
          "[&_svg:not([class*='size-'])]:size-5 sm:[&_svg:not([class*='size-'])]:size-4.5",
        ],
        icon: "size-9 sm:size-8",
        "icon-xs": [
          "size-7 sm:size-6",
          "not-in-data-[slot=input-group]:[&_svg:not([class*='size-'])]:size-4",
          "sm:not-in-data-[slot=input-group]:[&_svg:not([class*='size-'])]:size-3.5",
        ],
        "icon-sm": "size-8 sm:size-7",
        "icon-lg": "size-10 sm:size-9",
        "icon-xl": [
          "size-11 sm:size-10",
          "[&_svg:not([class*='size-'])]:size-5 sm:[&_svg:not([class*='size-'])]:size-4.5",
        ],
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export type ButtonVariant = NonNullable<VariantProps<typeof buttonRecipe>["variant"]>;
export type ButtonSize = NonNullable<VariantProps<typeof buttonRecipe>["size"]>;

/** The button look for a variant and size; the caller's classes come last and win. */
export function buttonVariants(options: { variant?: ButtonVariant; size?: ButtonSize; className?: string } = {}): string {
  return cn(buttonRecipe({ variant: options.variant ?? "default", size: options.size ?? "default" }), options.className);
}

export interface ButtonProps extends JSX.ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

/** A native button that never submits a form unless asked to (`type` defaults to "button"). */
export function Button(props: ButtonProps) {
  const [local, rest] = splitProps(props, ["variant", "size", "class", "type"]);
  return (
    <button
      {...rest}
      type={local.type ?? "button"}
      data-slot="button"
      class={buttonVariants({
        ...(local.variant ? { variant: local.variant } : {}),
        ...(local.size ? { size: local.size } : {}),
        ...(local.class ? { className: local.class } : {}),
      })}
    />
  );
}
