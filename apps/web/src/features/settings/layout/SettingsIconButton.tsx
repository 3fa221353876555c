// The small icon buttons of section headers and rows, and the per-row reset that shows while a value differs from
// its default.
import Undo2Icon from "lucide-solid/icons/undo-2";
import type { JSX } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";

export interface SettingsIconButtonProps {
  readonly label: string;
  readonly tooltip?: string | undefined;
  readonly onClick: (event: MouseEvent) => void;
  readonly disabled?: boolean | undefined;
  readonly children: JSX.Element;
}

export function SettingsIconButton(props: SettingsIconButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger
        render={(triggerProps) => (
          <Button
            {...triggerProps}
            variant="ghost"
            size="icon-xs"
            class="text-muted-foreground hover:text-foreground"
            aria-label={props.label}
            disabled={props.disabled}
            onClick={(event: MouseEvent) => props.onClick(event)}
          >
            {props.children}
          </Button>
        )}
      />
      <TooltipPopup side="top">{props.tooltip ?? props.label}</TooltipPopup>
    </Tooltip>
  );
}

export function SettingResetButton(props: { readonly label: string; readonly onClick: () => void }) {
  return (
    <SettingsIconButton
      label={`Reset ${props.label} to default`}
      tooltip="Reset to default"
      onClick={(event) => {
        event.stopPropagation();
        props.onClick();
      }}
    >
      <Undo2Icon class="size-3" />
    </SettingsIconButton>
  );
}
