// The small icon buttons of section headers and rows, and the per-row reset that shows while a value differs from
// its default.
import Undo2Icon from "lucide-solid/icons/undo-2";
import { Show, type JSX } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";

export interface SettingsIconButtonProps {
  readonly label: string;
  readonly tooltip?: string | undefined;
  readonly onClick: (event: MouseEvent) => void;
  readonly disabled?: boolean | undefined;
  /** Why the button is disabled: its tooltip while it is, on a wrapper that still takes the pointer and the focus. */
  readonly disabledReason?: string | null | undefined;
  readonly children: JSX.Element;
}

export function SettingsIconButton(props: SettingsIconButtonProps) {
  const button = (triggerProps: Record<string, unknown>) => (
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
  );
  const reason = () => (props.disabled && props.disabledReason ? props.disabledReason : null);
  return (
    <Show
      when={reason()}
      fallback={
        <Tooltip>
          <TooltipTrigger render={(triggerProps) => button(triggerProps as Record<string, unknown>)} />
          <TooltipPopup side="top">{props.tooltip ?? props.label}</TooltipPopup>
        </Tooltip>
      }
    >
      {(why) => <DisabledReason reason={why()}>{button({})}</DisabledReason>}
    </Show>
  );
}

/**
 * A disabled control with the reason it is disabled as its tooltip: a disabled button takes no pointer and no focus,
 * so the wrapper is the trigger (and is focusable, named by the reason, for the keyboard).
 */
export function DisabledReason(props: { readonly reason: string; readonly class?: string; readonly children: JSX.Element }) {
  return (
    <Tooltip>
      <TooltipTrigger
        render={(triggerProps) => (
          <span {...(triggerProps as Record<string, unknown>)} tabindex="0" aria-label={props.reason} data-slot="disabled-reason" class={props.class ?? "inline-flex"}>
            {props.children}
          </span>
        )}
      />
      <TooltipPopup side="top" class="max-w-72">
        {props.reason}
      </TooltipPopup>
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
