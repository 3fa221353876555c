// Blocks that structure content: the alert, the empty state, the data table and key labels.
import { cva } from "class-variance-authority";
import { children as resolveChildren, createMemo, type JSX, Show, splitProps } from "solid-js";
import { Dynamic } from "solid-js/web";
import { cn } from "../../lib/cn.ts";

const alertRecipe = cva(
  "relative flex w-full gap-2 rounded-xl border px-3.5 py-3 text-card-foreground text-sm [&_svg]:shrink-0",
  {
    variants: {
      variant: {
        default: "border-border bg-transparent dark:bg-input/32 [&_[data-slot=alert-icon]]:text-muted-foreground",
        error: [
          "border-error/32 bg-error-surface text-error-foreground [&_[data-slot=alert-icon]]:text-error",
          "[&_[data-slot=alert-description]]:text-error-foreground/80",
        ],
        info: "border-info/32 bg-info/4 [&_[data-slot=alert-icon]]:text-info",
        success: "border-success/32 bg-success/4 [&_[data-slot=alert-icon]]:text-success",
        warning: [
          "border-warning/32 bg-warning-surface text-warning-foreground [&_[data-slot=alert-icon]]:text-warning",
          "[&_[data-slot=alert-description]]:text-warning-foreground/80",
        ],
      },
    },
    defaultVariants: { variant: "default" },
  },
);

export type AlertVariant = "default" | "error" | "info" | "success" | "warning";

export interface AlertProps extends JSX.HTMLAttributes<HTMLDivElement> {
  variant?: AlertVariant;
  controlAlignment?: "center" | "first-line";
}

type Slot = "icon" | "content" | "action";

/** Which slot of an alert a child goes to: text and title or description to the content, actions last. */
export function alertSlotOf(node: unknown): Slot {
  if (!(node instanceof Element)) return "content";
  const slot = node.getAttribute("data-slot");
  if (slot === "alert-action") return "action";
  if (slot === "alert-title" || slot === "alert-description") return "content";
  return "icon";
}

export function Alert(props: AlertProps) {
  const [own, rest] = splitProps(props, ["variant", "controlAlignment", "class", "children"]);
  const resolved = resolveChildren(() => own.children);
  const slots = createMemo(() => {
    const sorted: Record<Slot, unknown[]> = { icon: [], content: [], action: [] };
    for (const node of resolved.toArray()) if (node !== null && node !== undefined) sorted[alertSlotOf(node)].push(node);
    return sorted;
  });
  const firstLine = () => own.controlAlignment === "first-line";
  return (
    <div
      data-slot="alert"
      role="alert"
      {...rest}
      class={cn(
        alertRecipe({ variant: own.variant ?? "default" }),
        firstLine() ? "items-start" : "items-center",
        firstLine() && slots().action.length > 0 && "min-h-7 pt-1 sm:min-h-6 sm:pt-0.5",
        own.class,
      )}
    >
      <Show when={slots().icon.length > 0}>
        <div
          data-slot="alert-icon"
          class={cn(
            "flex shrink-0 items-center justify-center",
            firstLine() ? "h-[1lh] w-4 [&_svg]:size-4" : "size-4 [&_svg]:size-full",
          )}
        >
          {slots().icon as JSX.Element}
        </div>
      </Show>
      <Show when={slots().content.length > 0}>
        <div data-slot="alert-content" class="flex min-w-0 flex-1 flex-col gap-0.5">
          {slots().content as JSX.Element}
        </div>
      </Show>
      <Show when={slots().action.length > 0}>
        <div
          data-slot="alert-actions"
          class={cn("flex shrink-0 items-center", firstLine() ? "h-[1lh] self-start" : "self-center")}
        >
          {slots().action as JSX.Element}
        </div>
      </Show>
    </div>
  );
}

function block(slot: string, look: string) {
  return (props: JSX.HTMLAttributes<HTMLDivElement>) => {
    const [own, rest] = splitProps(props, ["class"]);
    return <div data-slot={slot} {...rest} class={cn(look, own.class)} />;
  };
}

export const AlertTitle = block("alert-title", "font-medium");
export const AlertDescription = block("alert-description", "flex flex-col gap-2.5 text-muted-foreground");

export const Empty = block(
  "empty",
  "flex min-w-0 flex-1 flex-col items-center justify-center gap-6 p-6 text-center text-balance md:p-12",
);
export const EmptyHeader = block("empty-header", "flex max-w-sm flex-col items-center text-center");
export const EmptyTitle = block("empty-title", "font-semibold text-xl/7");
export const EmptyDescription = block(
  "empty-description",
  "text-muted-foreground text-sm [[data-slot=empty-title]+&]:mt-1 [&>a]:underline [&>a]:underline-offset-4 [&>a:hover]:text-primary",
);

const mediaBox = cva("flex shrink-0 items-center justify-center [&_svg]:pointer-events-none [&_svg]:shrink-0", {
  variants: {
    variant: {
      default: "bg-transparent",
      icon: [
        "relative size-9 rounded-lg border bg-card bg-clip-padding text-foreground dark:bg-clip-border",
        "shadow-[0_1px_3px_rgb(0_0_0/5%),0_1px_2px_-1px_rgb(0_0_0/5%)]",
        "before:pointer-events-none before:absolute before:inset-0 before:rounded-[7px]",
        "before:shadow-[0_1px_rgb(0_0_0/4%)] dark:before:shadow-[0_-1px_rgb(255_255_255/6%)]",
        "[&_svg:not([class*='size-'])]:size-4.5",
      ],
    },
  },
  defaultVariants: { variant: "default" },
});

export interface EmptyMediaProps extends JSX.HTMLAttributes<HTMLDivElement> {
  variant?: "default" | "icon";
}

/** The media box of an empty state; the "icon" variant fans two back cards out behind it. */
export function EmptyMedia(props: EmptyMediaProps) {
  const [own, rest] = splitProps(props, ["variant", "class", "children"]);
  const variant = () => own.variant ?? "default";
  const backCard = "pointer-events-none absolute bottom-px scale-84 shadow-none";
  return (
    <div data-slot="empty-media" data-variant={variant()} {...rest} class={cn("relative mb-6", own.class)}>
      <Show when={variant() === "icon"}>
        <div
          aria-hidden="true"
          data-slot="empty-media-back"
          class={cn(mediaBox({ variant: "icon" }), backCard, "left-0 origin-bottom-left -translate-x-0.5 -rotate-10", own.class)}
        />
        <div
          aria-hidden="true"
          data-slot="empty-media-back"
          class={cn(mediaBox({ variant: "icon" }), backCard, "right-0 origin-bottom-right translate-x-0.5 rotate-10", own.class)}
        />
      </Show>
      <div {...rest} data-variant={variant()} class={cn(mediaBox({ variant: variant() }), own.class)}>
        {own.children}
      </div>
    </div>
  );
}

export function Table(props: JSX.HTMLAttributes<HTMLTableElement>) {
  const [own, rest] = splitProps(props, ["class"]);
  return (
    <div data-slot="table-container" class="relative w-full overflow-x-auto">
      <table data-slot="table" {...rest} class={cn("w-full caption-bottom text-xs", own.class)} />
    </div>
  );
}

function tablePart<E extends HTMLElement>(tag: string, slot: string, look: string) {
  return (props: JSX.HTMLAttributes<E>) => {
    const [own, rest] = splitProps(props, ["class"]);
    return <Dynamic component={tag} data-slot={slot} {...rest} class={cn(look, own.class)} />;
  };
}

export const TableHeader = tablePart<HTMLTableSectionElement>("thead", "table-header", "[&_tr]:border-b");
export const TableBody = tablePart<HTMLTableSectionElement>("tbody", "table-body", "[&_tr:last-child]:border-0");
export const TableRow = tablePart<HTMLTableRowElement>(
  "tr",
  "table-row",
  "border-b transition-colors hover:bg-muted/50 has-[[aria-expanded=true]]:bg-muted/50 data-[state=selected]:bg-muted",
);
export const TableHead = tablePart<HTMLTableCellElement>(
  "th",
  "table-head",
  "h-10 whitespace-nowrap px-2 text-left align-middle font-medium text-foreground has-[[role=checkbox]]:pr-0",
);
export const TableCell = tablePart<HTMLTableCellElement>(
  "td",
  "table-cell",
  "whitespace-nowrap p-2 align-middle has-[[role=checkbox]]:pr-0",
);

export function Kbd(props: JSX.HTMLAttributes<HTMLElement>) {
  const [own, rest] = splitProps(props, ["class"]);
  return (
    <kbd
      data-slot="kbd"
      {...rest}
      class={cn(
        "pointer-events-none inline-flex h-5 min-w-5 select-none items-center justify-center gap-1 rounded-[4px]",
        "bg-muted px-1 font-medium font-sans text-muted-foreground text-xs [&_svg:not([class*='size-'])]:size-3",
        "dark:bg-white/6 dark:shadow-[inset_0_1px_rgb(255_255_255/8%),inset_0_-1px_rgb(0_0_0/30%)]",
        own.class,
      )}
    />
  );
}

export function KbdGroup(props: JSX.HTMLAttributes<HTMLElement>) {
  const [own, rest] = splitProps(props, ["class"]);
  return <kbd data-slot="kbd-group" {...rest} class={cn("inline-flex items-center gap-1", own.class)} />;
}
