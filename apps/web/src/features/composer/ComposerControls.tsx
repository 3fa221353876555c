// The small buttons of the composer's footer, and the two built from them on a wide footer: the runtime-mode select
// and the reload-tools action.
import type { RuntimeMode } from "@kavri/contracts";
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import LockIcon from "lucide-solid/icons/lock";
import LockOpenIcon from "lucide-solid/icons/lock-open";
import PenLineIcon from "lucide-solid/icons/pen-line";
import RefreshIcon from "lucide-solid/icons/refresh-cw";
import SparklesIcon from "lucide-solid/icons/sparkles";
import { For, Show, splitProps, type Component, type JSX } from "solid-js";
import { Dynamic } from "solid-js/web";
import { Button, type ButtonProps } from "../../ui/controls/button.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, type SelectTriggerProps } from "../../ui/popups/select.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { cn } from "../../lib/cn.ts";

type IconComponent = Component<{ class?: string; "aria-hidden"?: "true" }>;

export interface RuntimeModeConfigEntry {
  readonly value: RuntimeMode;
  readonly label: string;
  readonly description: string;
  readonly icon: IconComponent;
}

/** The four runtime modes in display order. */
export const runtimeModeConfig: ReadonlyArray<RuntimeModeConfigEntry> = [
  { value: "approval-required", label: "Supervised", description: "Ask before commands and file changes.", icon: LockIcon },
  { value: "auto-accept-edits", label: "Auto-accept edits", description: "Auto-approve edits, ask before other actions.", icon: PenLineIcon },
  { value: "auto", label: "Auto", description: "Supported providers approve routine actions; others still ask.", icon: SparklesIcon },
  { value: "full-access", label: "Full access", description: "Allow commands and edits without prompts.", icon: LockOpenIcon },
] as unknown as ReadonlyArray<RuntimeModeConfigEntry>;

const CONTROL_CLASS = "h-7 gap-1.5 px-2.5 text-muted-foreground hover:text-foreground transition-none";

export function ComposerControl(props: ButtonProps): JSX.Element {
  const [local, rest] = splitProps(props, ["class", "size", "variant"]);
  return <Button {...rest} size={local.size ?? "sm"} variant={local.variant ?? "ghost"} class={cn(CONTROL_CLASS, local.class)} />;
}

export function ComposerControlIcon(props: { readonly icon: IconComponent; readonly class?: string | undefined; readonly opticalSize?: "large" | undefined }): JSX.Element {
  return (
    <Dynamic
      component={props.icon}
      aria-hidden="true"
      data-composer-control-icon="true"
      class={cn("shrink-0", props.opticalSize === "large" ? "size-[18px]" : "size-4", props.class)}
    />
  );
}

export function ComposerControlChevron(): JSX.Element {
  return <ChevronDownIcon aria-hidden="true" data-composer-control-chevron="true" stroke-width={2.25} class="size-3.5 shrink-0 text-muted-foreground" />;
}

export function ComposerSelectControl(props: SelectTriggerProps): JSX.Element {
  const [local, rest] = splitProps(props, ["class"]);
  return (
    <SelectTrigger
      {...rest}
      variant="ghost"
      size="sm"
      icon={<ComposerControlChevron />}
      class={cn("h-7 w-auto min-w-0 gap-1.5 px-2.5 text-muted-foreground hover:text-foreground", local.class)}
    />
  );
}

const FooterSeparator = () => <div aria-hidden="true" class="mx-0.5 hidden h-4 w-px shrink-0 bg-border sm:block" />;

export function ComposerFooterModeControls(props: {
  /** In a compact footer the trigger shows the mode's icon only. */
  readonly compact?: boolean | undefined;
  readonly runtimeMode: string;
  readonly onRuntimeModeChange: (mode: RuntimeMode) => void;
}): JSX.Element {
  const current = () => runtimeModeConfig.find((entry) => entry.value === props.runtimeMode) ?? runtimeModeConfig[runtimeModeConfig.length - 1]!;
  return (
    <>
      <FooterSeparator />
      <Select
        value={current().value}
        items={runtimeModeConfig.map((entry) => [entry.value, entry.label] as const)}
        onValueChange={(value) => {
          if (value) props.onRuntimeModeChange(value as RuntimeMode);
        }}
      >
        <Tooltip>
          <TooltipTrigger
            render={(trigger) => (
              <span {...trigger} class="inline-flex">
                <ComposerSelectControl aria-label="Runtime mode" data-testid="composer-runtime-mode" class="font-medium">
                  <ComposerControlIcon icon={current().icon} />
                  <Show when={!props.compact}>
                    <span class="truncate">{current().label}</span>
                  </Show>
                </ComposerSelectControl>
              </span>
            )}
          />
          <TooltipPopup side="top">{current().description}</TooltipPopup>
        </Tooltip>
        <SelectPopup alignItemWithTrigger={false} side="top" popupClass="min-w-64">
          <For each={runtimeModeConfig}>
            {(entry) => (
              <SelectItem value={entry.value} label={entry.label}>
                <div class="flex items-start gap-2 py-0.5">
                  <ComposerControlIcon icon={entry.icon} class="mt-0.5 text-muted-foreground" />
                  <div class="flex min-w-0 flex-col">
                    <span class="font-medium">{entry.label}</span>
                    <span class="text-xs text-muted-foreground">{entry.description}</span>
                  </div>
                </div>
              </SelectItem>
            )}
          </For>
        </SelectPopup>
      </Select>
    </>
  );
}

export function ComposerReloadToolsControl(props: { readonly pending: boolean; readonly onReloadTools: () => void }): JSX.Element {
  return (
    <>
      <FooterSeparator />
      <Tooltip>
        <TooltipTrigger
          render={(trigger) => (
            <span {...trigger} class="inline-flex">
              <ComposerControl
                type="button"
                aria-label="Reload tools in this conversation"
                disabled={props.pending}
                onClick={() => props.onReloadTools()}
              >
                <ComposerControlIcon icon={RefreshIcon} class={props.pending ? "animate-spin" : undefined} />
                {props.pending ? "Reloading..." : "Reload tools"}
              </ComposerControl>
            </span>
          )}
        />
        <TooltipPopup side="top">Interrupt current work, replace Claude, and resume this conversation with its latest MCP tools</TooltipPopup>
      </Tooltip>
    </>
  );
}
