// A sent message's terminal context as a chip: the entry's header beside a terminal icon; the lines in its tooltip.
import SquareTerminalIcon from "lucide-solid/icons/square-terminal";
import type { JSX } from "solid-js";
import type { ParsedTerminalContextEntry } from "../../lib/terminalContext.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";

export function TerminalContextInlineChip(props: { readonly context: ParsedTerminalContextEntry }): JSX.Element {
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <span
            {...trigger}
            class="mx-px inline-flex max-w-full items-center gap-1 rounded-md border border-border/70 bg-background/60 px-1.5 py-px align-middle font-medium text-[0.8125rem] leading-5"
            data-terminal-context-chip=""
          />
        )}
      >
        <SquareTerminalIcon class="size-3.5 shrink-0 text-muted-foreground" />
        <span class="truncate">{props.context.header}</span>
      </TooltipTrigger>
      <TooltipPopup side="top" class="max-w-[320px] whitespace-pre-wrap font-mono text-xs">
        {props.context.body === "" ? props.context.header : `${props.context.header}\n${props.context.body}`}
      </TooltipPopup>
    </Tooltip>
  );
}
