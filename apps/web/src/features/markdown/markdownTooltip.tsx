// The kit's tooltip over one element of chat Markdown (links, chips, the code and table actions): the element is drawn
// by `render` with the trigger's props, so it stays the element it would be without a tooltip.
import type { JSX } from "solid-js";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";

export function MarkdownTooltip(props: {
  readonly content: JSX.Element;
  readonly class?: string | undefined;
  readonly render: (trigger: Record<string, unknown>) => JSX.Element;
  readonly children?: JSX.Element;
}): JSX.Element {
  return (
    <Tooltip>
      <TooltipTrigger render={props.render}>{props.children}</TooltipTrigger>
      <TooltipPopup side="top" class={props.class}>
        {props.content}
      </TooltipPopup>
    </Tooltip>
  );
}
