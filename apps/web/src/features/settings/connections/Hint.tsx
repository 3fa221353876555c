// A tooltip on a piece of inline content (a status dot, a summary line) of the connections page.
import type { JSX } from "solid-js";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";

export function Hint(props: { readonly text: string; readonly class?: string; readonly children: JSX.Element }) {
  return (
    <Tooltip>
      <TooltipTrigger
        render={(triggerProps) => (
          <span {...triggerProps} class={props.class} aria-label={props.text}>
            {props.children}
          </span>
        )}
      />
      <TooltipPopup side="top">{props.text}</TooltipPopup>
    </Tooltip>
  );
}
