// Marks that report a state: the connection status dot, the badge, the matrix loader (the interface's one
// loading indicator) with its spinner form, and the skeleton placeholder.
import { cva, type VariantProps } from "class-variance-authority";
import { For, type JSX, Show, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { type MatrixLoaderVariant, matrixDots } from "./matrix-loader.logic.ts";
import "./status-marks.css";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../popups/tooltip.tsx";

export type EnvironmentConnectionPhase = "available" | "offline" | "connecting" | "reconnecting" | "connected" | "error";

export function connectionPhaseDotClassName(phase: EnvironmentConnectionPhase | string): string {
  switch (phase) {
    case "connected":
      return "bg-success";
    case "connecting":
    case "reconnecting":
      return "bg-warning";
    case "error":
      return "bg-destructive";
    default:
      return "bg-muted-foreground/40";
  }
}

export function connectionPhasePingClassName(phase: EnvironmentConnectionPhase | string): string | null {
  return phase === "connecting" || phase === "reconnecting" ? "bg-warning/60 duration-2000" : null;
}

export const CONNECTION_DOT_WRAPPER_CLASS = "relative flex size-3 shrink-0 items-center justify-center";
export const CONNECTION_DOT_CLASS = "relative inline-flex size-2 rounded-full";
export const CONNECTION_DOT_PING_CLASS = "absolute inset-0 rounded-full animate-status-ping";
export const CONNECTION_DOT_BUTTON_CLASS = cn(
  CONNECTION_DOT_WRAPPER_CLASS,
  "cursor-help rounded-full outline-transparent",
);
export const CONNECTION_DOT_TOOLTIP_CLASS = "max-w-80 whitespace-pre-wrap leading-5";

export interface ConnectionStatusDotProps {
  dotClass: string;
  pingClass?: string | null | undefined;
  tooltipText?: string | null | undefined;
}

/**
 * A connection phase as a dot, with a ping halo while connecting. With a tooltip text it is a focusable
 * button named by that text.
 */
export function ConnectionStatusDot(props: ConnectionStatusDotProps) {
  const marks = () => (
    <>
      <Show when={props.pingClass}>
        {(ping) => <span data-slot="connection-dot-ping" class={cn(CONNECTION_DOT_PING_CLASS, ping())} />}
      </Show>
      <span data-slot="connection-dot" class={cn(CONNECTION_DOT_CLASS, props.dotClass)} />
    </>
  );
  return (
    <Show when={props.tooltipText} fallback={<span class={CONNECTION_DOT_WRAPPER_CLASS}>{marks()}</span>}>
      {(text) => (
        <Tooltip>
          <TooltipTrigger title={text()} aria-label={text()} class={CONNECTION_DOT_BUTTON_CLASS}>
            {marks()}
          </TooltipTrigger>
          <TooltipPopup side="top">
            <span class={CONNECTION_DOT_TOOLTIP_CLASS}>{text()}</span>
          </TooltipPopup>
        </Tooltip>
      )}
    </Show>
  );
}

const badgeRecipe = cva(
  [
    "relative inline-flex shrink-0 items-center justify-center gap-1 whitespace-nowrap",
    "rounded-sm border border-transparent font-medium outline-none transition-shadow",
    "focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1 focus-visible:ring-offset-background",
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='opacity-'])]:opacity-80",
    "[&_svg:not([class*='size-'])]:size-3.5 sm:[&_svg:not([class*='size-'])]:size-3",
  ],
  {
    variants: {
      variant: {
        default: "bg-primary text-primary-foreground",
        destructive: "bg-destructive text-white",
        error: "bg-destructive/8 text-destructive-foreground dark:bg-destructive/16",
        info: "bg-info/8 text-info-foreground dark:bg-info/16",
        outline: "border-input bg-background text-foreground dark:border-white/8 dark:bg-white/5",
        secondary: "bg-secondary text-secondary-foreground",
        success: "bg-success/8 text-success-foreground dark:bg-success/16",
        warning: "bg-warning/8 text-warning-foreground dark:bg-warning/16",
      },
      size: {
        default: "h-5.5 min-w-5.5 px-[3px] text-sm sm:h-4.5 sm:min-w-4.5 sm:text-xs",
        lg: "h-6.5 min-w-6.5 px-[5px] text-base sm:h-5.5 sm:min-w-5.5 sm:text-sm",
        sm: "h-5 min-w-5 rounded-[4px] px-[3px] text-xs sm:h-4 sm:min-w-4 sm:text-[10px]",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

export type BadgeVariant = NonNullable<VariantProps<typeof badgeRecipe>["variant"]>;

export interface BadgeProps extends JSX.HTMLAttributes<HTMLSpanElement> {
  variant?: BadgeVariant;
  size?: "default" | "lg" | "sm";
}

export function Badge(props: BadgeProps) {
  const [own, rest] = splitProps(props, ["variant", "size", "class"]);
  return (
    <span
      data-slot="badge"
      {...rest}
      class={cn(badgeRecipe({ variant: own.variant ?? "default", size: own.size ?? "default" }), own.class)}
    />
  );
}

export interface MatrixLoaderProps extends Omit<JSX.HTMLAttributes<HTMLSpanElement>, "children"> {
  variant?: MatrixLoaderVariant;
  /** Draws the four corner dots as gaps. */
  rounded?: boolean;
  /** The accessible name; null when a parent already announces the state. */
  label?: string | null;
}

export function MatrixLoader(props: MatrixLoaderProps) {
  const [own, rest] = splitProps(props, ["variant", "rounded", "label", "class"]);
  const variant = () => own.variant ?? "scan";
  const label = () => (own.label === undefined ? "Loading" : own.label);
  const dots = () => matrixDots(variant(), own.rounded ?? false);
  return (
    <span
      {...rest}
      class={cn("matrix-loader", own.class)}
      data-variant={variant()}
      role={label() === null ? undefined : "status"}
      aria-label={label() ?? undefined}
      aria-hidden={label() === null ? "true" : undefined}
    >
      <For each={dots()}>
        {(dot) => (
          <i
            class={dot.gap ? "is-gap" : dot.still ? "is-still" : undefined}
            style={dot.delay === undefined ? undefined : { "--d": String(dot.delay) }}
          />
        )}
      </For>
    </span>
  );
}

/** The loader at 16 px unless the caller's class gives another size. */
export function Spinner(props: MatrixLoaderProps) {
  const [own, rest] = splitProps(props, ["class"]);
  return <MatrixLoader {...rest} class={cn("size-4", own.class)} />;
}

export function Skeleton(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [own, rest] = splitProps(props, ["class"]);
  return <div data-slot="skeleton" {...rest} class={cn("skeleton-pulse rounded-sm bg-muted", own.class)} />;
}
