// A small status badge for the account pages, in the tones their rows use.
import type { JSX } from "solid-js";
import { cn } from "../../../lib/cn.ts";

export type BadgeTone = "success" | "error" | "warning" | "secondary" | "outline";

const TONES: Record<BadgeTone, string> = {
  success: "border-transparent bg-emerald-500/15 text-emerald-700 dark:text-emerald-300",
  error: "border-transparent bg-destructive/15 text-destructive",
  warning: "border-transparent bg-amber-500/15 text-amber-700 dark:text-amber-300",
  secondary: "border-transparent bg-muted text-muted-foreground",
  outline: "border-border text-foreground",
};

export function SettingsBadge(props: { readonly tone: BadgeTone; readonly class?: string; readonly children: JSX.Element }) {
  return (
    <span
      class={cn("inline-flex h-5 items-center whitespace-nowrap rounded-md border px-1.5 text-xs font-medium", TONES[props.tone], props.class)}
      data-tone={props.tone}
    >
      {props.children}
    </span>
  );
}
