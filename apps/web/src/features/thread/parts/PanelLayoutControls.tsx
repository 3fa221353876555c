// The header toggles of the terminal drawer and the right panel, and the right panel's maximize toggle.
import Maximize2 from "lucide-solid/icons/maximize-2";
import Minimize2 from "lucide-solid/icons/minimize-2";
import PanelRight from "lucide-solid/icons/panel-right";
import SquareTerminal from "lucide-solid/icons/square-terminal";
import { Show, type JSX } from "solid-js";
import { Toggle } from "../../../ui/controls/toggle.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";
import {
  rightPanelMaximizeLabel,
  rightPanelToggleTooltip,
  terminalToggleTooltip,
} from "../threadViewParts.logic.ts";

export const PANEL_LAYOUT_CONTROLS_CLASS = "flex items-center gap-0.5";

function ToggleWithTooltip(props: {
  readonly label: string;
  readonly tooltip: string;
  readonly pressed: boolean;
  readonly disabled?: boolean;
  readonly onToggle: () => void;
  readonly children: JSX.Element;
}): JSX.Element {
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <Toggle
            {...trigger}
            variant="ghost"
            size="xs"
            aria-label={props.label}
            pressed={props.pressed}
            disabled={props.disabled ?? false}
            onPressedChange={() => props.onToggle()}
          >
            {props.children}
          </Toggle>
        )}
      />
      <TooltipPopup side="bottom">{props.tooltip}</TooltipPopup>
    </Tooltip>
  );
}

export function PanelLayoutControls(props: {
  readonly terminalAvailable: boolean;
  readonly terminalOpen: boolean;
  readonly terminalShortcutLabel: string | null;
  readonly rightPanelAvailable: boolean;
  readonly rightPanelOpen: boolean;
  readonly rightPanelShortcutLabel: string | null;
  readonly onToggleTerminal: () => void;
  readonly onToggleRightPanel: () => void;
}): JSX.Element {
  return (
    <div class={PANEL_LAYOUT_CONTROLS_CLASS} data-slot="panel-layout-controls">
      <ToggleWithTooltip
        label="Toggle terminal drawer"
        tooltip={terminalToggleTooltip(props.terminalAvailable, props.terminalShortcutLabel)}
        pressed={props.terminalOpen}
        disabled={!props.terminalAvailable}
        onToggle={props.onToggleTerminal}
      >
        <SquareTerminal class="size-3.5" />
      </ToggleWithTooltip>
      <ToggleWithTooltip
        label="Toggle right panel"
        tooltip={rightPanelToggleTooltip(props.rightPanelAvailable, props.rightPanelShortcutLabel)}
        pressed={props.rightPanelOpen}
        disabled={!props.rightPanelAvailable}
        onToggle={props.onToggleRightPanel}
      >
        <PanelRight class="size-3.5" />
      </ToggleWithTooltip>
    </div>
  );
}

export function RightPanelMaximizeControl(props: { readonly maximized: boolean; readonly onToggle: () => void }): JSX.Element {
  return (
    <ToggleWithTooltip
      label={rightPanelMaximizeLabel(props.maximized)}
      tooltip={rightPanelMaximizeLabel(props.maximized)}
      pressed={props.maximized}
      onToggle={props.onToggle}
    >
      <Show when={props.maximized} fallback={<Maximize2 class="size-3.5" />}>
        <Minimize2 class="size-3.5" />
      </Show>
    </ToggleWithTooltip>
  );
}
