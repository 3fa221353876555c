import { createMemo, type JSX } from "solid-js";
import { INERT_MARKER } from "./mark-others.ts";

/** The clip path that cuts a hole over the trigger's viewport rectangle. */
export function cutoutPath(rect: { left: number; top: number; right: number; bottom: number } | undefined): string | undefined {
  if (!rect) return undefined;
  const { left: l, top: t, right: r, bottom: b } = rect;
  return `polygon(0% 0%, 100% 0%, 100% 100%, 0% 100%, 0% 0%, ${l}px ${t}px, ${l}px ${b}px, ${r}px ${b}px, ${r}px ${t}px, ${l}px ${t}px)`;
}

/**
 * The transparent backdrop of modal dropdowns: it takes outside presses so they land on nothing underneath,
 * with a hole over the trigger so the trigger still toggles the popup.
 */
export function InternalBackdrop(props: { open: boolean; cutout?: Element | undefined }): JSX.Element {
  const clip = createMemo(() => (props.open ? cutoutPath(props.cutout?.getBoundingClientRect()) : undefined));
  return (
    <div
      role="presentation"
      {...{ [INERT_MARKER]: "" }}
      inert={!props.open}
      style={{ position: "fixed", inset: "0", "user-select": "none", "-webkit-user-select": "none", "clip-path": clip() }}
    />
  );
}
