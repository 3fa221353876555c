// The kit's tooltip over one element of chat Markdown (links, chips, the code and table actions): the element is drawn
// by `render` with the trigger's props, so it stays the element it would be without a tooltip.
import type { JSX } from "solid-js";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { CHROME_ACTION_CLASS } from "./chipStyles.ts";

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

/** A code block's or table's two-state action (wrap, expand): its label is its tooltip and its name. */
export function MarkdownToggleAction(props: {
  readonly label: string;
  readonly pressed: boolean;
  readonly onToggle: () => void;
  readonly children: JSX.Element;
}): JSX.Element {
  return (
    <MarkdownTooltip
      content={props.label}
      render={(trigger) => (
        <button
          {...trigger}
          type="button"
          data-slot="button"
          class={CHROME_ACTION_CLASS}
          aria-label={props.label}
          aria-pressed={props.pressed}
          data-pressed={props.pressed ? "" : undefined}
          onClick={() => props.onToggle()}
        >
          {props.children}
        </button>
      )}
    />
  );
}
