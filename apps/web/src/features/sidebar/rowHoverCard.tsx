// The hover card of a sidebar row, opened the way a kit tooltip trigger opens it (after the mouse rests, at once on
// keyboard focus, shut on leave, press or blur), but wired as plain handlers on the row's own element. The tooltip
// itself is built the first time the card opens: a list of thousands of rows then builds no tooltip root, layer or
// merged trigger props for rows that are never hovered.
import { createMemo, createSignal, onCleanup, Show, type Accessor, type JSX } from "solid-js";
import { Tooltip } from "../../ui/popups/tooltip.tsx";
import { createSidebarTooltipMember, sidebarTooltipDelay } from "./rowInteractions.ts";

export interface RowHoverCard {
  readonly open: Accessor<boolean>;
  readonly setOpen: (open: boolean) => void;
  /** The row element, the card's anchor. */
  readonly anchor: Accessor<HTMLElement | undefined>;
  readonly setAnchor: (element: HTMLElement) => void;
  /** For the row: call them from its handlers of the same events. */
  readonly onPointerEnter: (event: PointerEvent) => void;
  readonly onPointerLeave: (event: PointerEvent) => void;
  readonly onPointerDown: () => void;
  readonly onFocus: (event: FocusEvent) => void;
  readonly onBlur: () => void;
}

const matchesFocusVisible = (element: Element): boolean => {
  try {
    return element.matches(":focus-visible");
  } catch {
    return true;
  }
};

/** Called in the row's owner; `disabled` keeps the card from opening. */
export function createRowHoverCard(disabled: () => boolean = () => false): RowHoverCard {
  const member = createSidebarTooltipMember();
  return createLazyTooltip({ disabled, delay: sidebarTooltipDelay, onOpenChange: member.onOpenChange });
}

/**
 * The same for any element of the sidebar's chrome with a tooltip of its own: it opens after the mouse has rested for
 * `delay` (at once on keyboard focus), and its tooltip is built on first opening (see `RowHoverCardTooltip`).
 */
export function createLazyTooltip(options: {
  readonly delay: () => number;
  readonly disabled?: (() => boolean) | undefined;
  readonly onOpenChange?: ((open: boolean) => void) | undefined;
}): RowHoverCard {
  const disabled = options.disabled ?? (() => false);
  const [open, setOpenSignal] = createSignal(false);
  const [anchor, setAnchor] = createSignal<HTMLElement>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  const setOpen = (next: boolean) => {
    if (next === open()) return;
    setOpenSignal(next);
    options.onOpenChange?.(next);
  };
  // Every change goes through one timer: a new request cancels the pending one.
  const request = (next: boolean, delay: number) => {
    clearTimeout(timer);
    timer = undefined;
    if (delay <= 0) setOpen(next);
    else timer = setTimeout(() => setOpen(next), delay);
  };
  return {
    open,
    setOpen,
    anchor,
    setAnchor,
    onPointerEnter: (event) => {
      if (event.pointerType !== "mouse" || disabled() || open()) return;
      request(true, options.delay());
    },
    onPointerLeave: (event) => {
      if (event.pointerType === "mouse") request(false, 0);
    },
    onPointerDown: () => request(false, 0),
    onFocus: (event) => {
      if (!disabled() && matchesFocusVisible(event.currentTarget as Element)) request(true, 0);
    },
    onBlur: () => request(false, 0),
  };
}

/** The card's tooltip, built on first opening and kept after (so it can animate out and open again at once). */
export function RowHoverCardTooltip(props: { readonly card: RowHoverCard; readonly children: JSX.Element }) {
  const built = createMemo((before: boolean) => before || props.card.open(), false);
  return (
    <Show when={built()}>
      <Tooltip open={props.card.open()} onOpenChange={(next) => props.card.setOpen(next)}>
        {props.children}
      </Tooltip>
    </Show>
  );
}
