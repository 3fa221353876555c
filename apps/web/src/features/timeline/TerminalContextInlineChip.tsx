// A sent message's terminal context as a chip: the entry's header beside a terminal icon; the lines in its tooltip.
import SquareTerminalIcon from "lucide-solid/icons/square-terminal";
import type { JSX } from "solid-js";
import type { ParsedTerminalContextEntry } from "../../lib/terminalContext.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { COMPOSER_INLINE_CHIP_CLASS_NAME, COMPOSER_INLINE_CHIP_ICON_CLASS_NAME, COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME } from "../../ui/chips/composerInlineChip.ts";

export function TerminalContextInlineChip(props: { readonly context: ParsedTerminalContextEntry }): JSX.Element {
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <span {...trigger} class={`${COMPOSER_INLINE_CHIP_CLASS_NAME} mx-px`} data-terminal-context-chip="" />
        )}
      >
        <SquareTerminalIcon class={COMPOSER_INLINE_CHIP_ICON_CLASS_NAME} />
        <span class={COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME}>{props.context.header}</span>
      </TooltipTrigger>
      <TooltipPopup side="top" class="max-w-[320px] whitespace-pre-wrap font-mono text-xs">
        {props.context.body === "" ? props.context.header : `${props.context.header}\n${props.context.body}`}
      </TooltipPopup>
    </Tooltip>
  );
}
