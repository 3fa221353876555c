// One configured provider instance: collapsed, its identity, live status, account, version and update offer and an
// enable switch; expanded, its name, colour, environment variables, the driver's settings, models and (for Claude)
// the catalog notice and Claude Code's own settings. Every edit hands the owner a whole new instance record.
import type { ProviderInstanceConfig, ServerProvider } from "@kavri/contracts";
import ArrowDownIcon from "lucide-solid/icons/arrow-down";
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import CopyIcon from "lucide-solid/icons/copy";
import DownloadIcon from "lucide-solid/icons/download";
import LoaderCircleIcon from "lucide-solid/icons/loader-circle";
import TrashIcon from "lucide-solid/icons/trash";
import { createSignal, Show, type JSX } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { writeTextToClipboard } from "../../../lib/clipboard.ts";
import { ProviderInstanceIcon } from "../../../ui/controls/brand-icons.tsx";
import { Button } from "../../../ui/controls/button.tsx";
import { DraftInput } from "../../../ui/controls/draft-input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Popover, PopoverPopup, PopoverTrigger } from "../../../ui/popups/popover.tsx";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { normalizeProviderAccentColor, type ProviderClientDefinition } from "../../modelPicker/index.ts";
import { SettingsIconButton } from "../layout/SettingsIconButton.tsx";
import { ProviderAccentColorPicker } from "./AccentColorPicker.tsx";
import { ClaudeModelCatalogNotice } from "./ClaudeCatalogNotice.tsx";
import { ClaudeCodeSettingsSection } from "./ClaudeCodeSettingsSection.tsx";
import { EnvironmentVariablesBlock } from "./EnvironmentVariablesBlock.tsx";
import {
  getProviderSummary,
  getProviderVersionAdvisoryPresentation,
  readConfigStringArray,
  redactedPlaceholder,
  statusTone,
  versionLabel,
  withAccentColor,
  withConfig,
  withDisplayName,
  withEnabled,
  withEnvironment,
} from "./providerInstanceCard.logic.ts";
import { deriveProviderModelsForDisplay, withCustomModels } from "./providerModels.logic.ts";
import { ProviderModelsSection } from "./ProviderModelsSection.tsx";
import { OwnerOnlyProgramsNote, ProviderSettingsForm } from "./ProviderSettingsForm.tsx";
import { errorMessage } from "./providerRpc.ts";

const DOT = { ready: "bg-emerald-500", warning: "bg-warning", error: "bg-destructive", disabled: "bg-amber-500" } as const;

export interface ProviderInstanceCardProps {
  readonly environmentId: string;
  readonly instanceId: string;
  readonly instance: ProviderInstanceConfig;
  readonly definition: ProviderClientDefinition | undefined;
  readonly snapshot: ServerProvider | undefined;
  /** The server's provider list has arrived: a missing snapshot is not coming. */
  readonly statusReported?: boolean;
  readonly expanded: boolean;
  readonly onExpandedChange: (expanded: boolean) => void;
  readonly onUpdate: (next: ProviderInstanceConfig) => void;
  readonly onDelete?: (() => void) | undefined;
  readonly headerAction?: JSX.Element;
  readonly hidden: readonly string[];
  readonly favorites: readonly string[];
  readonly order: readonly string[];
  readonly onHiddenChange: (slugs: string[]) => void;
  readonly onFavoritesChange: (slugs: string[]) => void;
  readonly onOrderChange: (slugs: string[]) => void;
  readonly onRunUpdate?: (() => void) | undefined;
  readonly updating?: boolean | undefined;
  readonly readOnly?: boolean | undefined;
  /** Set (to the device's label) when this session may not change the fields that choose the program. */
  readonly programsLockedOn?: string | undefined;
}

export function RedactedSensitiveText(props: { readonly value: string; readonly label: string; readonly revealTooltip: string; readonly hideTooltip: string }) {
  const [shown, setShown] = createSignal(false);
  return (
    <button
      type="button"
      class={cn("rounded font-mono text-[11px]", !shown() && "blur-[3px] select-none")}
      aria-label={props.label}
      title={shown() ? props.hideTooltip : props.revealTooltip}
      onClick={() => setShown(!shown())}
    >
      {shown() ? props.value : redactedPlaceholder(props.value)}
    </button>
  );
}

function UpdateOffer(props: { readonly name: string; readonly detail: string; readonly command: string | null; readonly onRun?: (() => void) | undefined; readonly updating: boolean }) {
  const copy = async () => {
    try {
      await writeTextToClipboard(props.command ?? "");
      toastManager.add(stackedThreadToast({ type: "success", title: `${props.name} update command copied`, description: "Run it in a terminal when you are ready to update." }));
    } catch (error) {
      toastManager.add(stackedThreadToast({ type: "error", title: `Could not copy ${props.name} update command`, description: errorMessage(error, "Copy failed.") }));
    }
  };
  return (
    <Popover>
      <PopoverTrigger class="flex size-6 items-center justify-center rounded-md text-emerald-600 hover:bg-muted" aria-label="Update available, view details">
        <ArrowDownIcon class="size-3.5 motion-safe:animate-bounce" />
      </PopoverTrigger>
      <PopoverPopup side="bottom" class="flex w-72 flex-col gap-2 p-3 text-xs">
        <span class="font-medium">Update available</span>
        <p class="text-muted-foreground">{props.detail}</p>
        <Show when={props.onRun}>
          <Button size="sm" class="w-full" disabled={props.updating} onClick={() => props.onRun?.()}>
            {props.updating ? <LoaderCircleIcon class="animate-spin" /> : <DownloadIcon />}
            {props.updating ? "Updating" : "Update now"}
          </Button>
        </Show>
        <Show when={props.onRun && props.command}>
          <span class="text-center text-muted-foreground">or, update manually using</span>
        </Show>
        <Show when={props.command}>
          <div class="flex items-center gap-1 rounded-md bg-muted px-2 py-1">
            <code class="min-w-0 flex-1 overflow-x-auto font-mono whitespace-nowrap">{props.command}</code>
            <SettingsIconButton label="Copy update command" tooltip="Copy command" onClick={() => void copy()}>
              <CopyIcon class="size-3" />
            </SettingsIconButton>
          </div>
        </Show>
      </PopoverPopup>
    </Popover>
  );
}

export function ProviderInstanceCard(props: ProviderInstanceCardProps) {
  const enabled = () => props.instance.enabled !== false;
  const name = () => props.instance.displayName?.trim() || props.definition?.label || props.instance.driver;
  const accent = () => normalizeProviderAccentColor(props.instance.accentColor);
  const summary = () => getProviderSummary(props.snapshot, props.statusReported ?? false);
  const offer = () => getProviderVersionAdvisoryPresentation(props.snapshot?.versionAdvisory);
  const auth = () => props.snapshot?.auth;
  const isCustom = () => props.instanceId !== props.instance.driver;
  const customSlugs = () => readConfigStringArray(props.instance.config, "customModels");

  return (
    <div class="border-t border-border/60 first:border-t-0" data-slot="provider-instance-card" data-instance-id={props.instanceId}>
      <div class="flex items-center gap-3 px-4 py-3">
        <ProviderInstanceIcon
          driverKind={props.instance.driver}
          displayName={name()}
          accentColor={accent()}
          showBadge={accent() !== undefined}
          badgeContent="none"
          statusDotClass={DOT[statusTone(props.snapshot, enabled())]}
        />
        <div class="flex min-w-0 flex-1 flex-col gap-0.5">
          <div class="flex min-w-0 flex-wrap items-center gap-1.5">
            <span class="truncate text-sm font-medium">{name()}</span>
            <Show when={isCustom()}>
              <code class="rounded bg-muted px-1 font-mono text-[11px] text-muted-foreground">{props.instanceId}</code>
            </Show>
            <Show when={props.definition?.badgeLabel}>
              <span class="rounded bg-warning/15 px-1 text-[10px] text-warning-foreground">{props.definition?.badgeLabel}</span>
            </Show>
            <Show when={versionLabel(props.snapshot?.version)}>
              <span class="text-xs text-muted-foreground">{versionLabel(props.snapshot?.version)}</span>
            </Show>
            <Show when={offer()}>
              {(shown) => <UpdateOffer name={name()} detail={shown().detail} command={shown().updateCommand} onRun={props.onRunUpdate} updating={props.updating ?? false} />}
            </Show>
            {props.headerAction}
            <Show when={props.onDelete}>
              <SettingsIconButton label={`Delete provider instance ${props.instanceId}`} tooltip="Delete instance" onClick={() => props.onDelete?.()}>
                <TrashIcon class="size-3" />
              </SettingsIconButton>
            </Show>
          </div>
          <p class="flex min-w-0 flex-wrap items-center gap-1 text-xs text-muted-foreground">
            <Show
              when={auth()?.status === "authenticated" && auth()?.email}
              fallback={
                <>
                  <span>{summary().headline}</span>
                  <Show when={auth()?.email}>
                    <span>· Email</span>
                    <RedactedSensitiveText value={auth()!.email!} label="Toggle account email visibility" revealTooltip="Click to reveal email" hideTooltip="Click to hide email" />
                  </Show>
                </>
              }
            >
              <span>Authenticated as</span>
              <RedactedSensitiveText value={auth()!.email!} label="Toggle account email visibility" revealTooltip="Click to reveal email" hideTooltip="Click to hide email" />
              <Show when={auth()?.label ?? auth()?.type}>
                <span>· {auth()?.label ?? auth()?.type}</span>
              </Show>
            </Show>
            <Show when={summary().detail}>
              <span>- {summary().detail}</span>
            </Show>
          </p>
        </div>
        <Button
          variant="ghost"
          size="icon-xs"
          aria-label={`Toggle ${name()} details`}
          aria-expanded={props.expanded}
          onClick={() => props.onExpandedChange(!props.expanded)}
        >
          <ChevronDownIcon class={cn("transition-transform", props.expanded && "rotate-180")} />
        </Button>
        <Switch checked={enabled()} aria-label={`Enable ${name()}`} disabled={props.readOnly ?? false} onCheckedChange={(checked) => props.onUpdate(withEnabled(props.instance, checked))} />
      </div>
      <Show when={props.expanded}>
        <div class="flex flex-col gap-5 border-t border-border/40 bg-muted/20 px-4 py-4" data-slot="provider-instance-details">
          <div class="flex flex-col gap-1">
            <label class="text-xs font-medium" for={`provider-instance-${props.instanceId}-display-name`}>
              Display name
            </label>
            <DraftInput
              id={`provider-instance-${props.instanceId}-display-name`}
              size="sm"
              value={props.instance.displayName ?? ""}
              placeholder={props.definition?.label ?? "Instance label"}
              disabled={props.readOnly}
              onCommit={(value) => props.onUpdate(withDisplayName(props.instance, value))}
            />
            <p class="text-xs text-muted-foreground">Optional label shown in the provider list.</p>
          </div>
          <ProviderAccentColorPicker
            name={name()}
            color={accent()}
            commitDelayMs={120}
            description="Used to distinguish this instance in picker rails and model lists."
            disabled={props.readOnly}
            onCommit={(color) => props.onUpdate(withAccentColor(props.instance, color))}
          />
          <div class="flex flex-col gap-5" data-slot="provider-program-settings">
            <Show when={props.programsLockedOn}>{(label) => <OwnerOnlyProgramsNote label={label()} />}</Show>
            <EnvironmentVariablesBlock
              variables={props.instance.environment}
              disabled={props.readOnly || props.programsLockedOn !== undefined}
              onPublish={(variables) => props.onUpdate(withEnvironment(props.instance, variables))}
            />
            <Show when={props.definition}>
              {(definition) => (
                <ProviderSettingsForm
                  definition={definition()}
                  config={props.instance.config}
                  idPrefix={`provider-instance-${props.instanceId}`}
                  variant="card"
                  disabled={props.readOnly}
                  programsLocked={props.programsLockedOn !== undefined}
                  onChange={(config) => props.onUpdate(withConfig(props.instance, config))}
                />
              )}
            </Show>
          </div>
          <Show when={props.instance.driver === "claudeAgent"}>
            <ClaudeModelCatalogNotice environmentId={props.environmentId} />
          </Show>
          <Show
            when={props.definition}
            fallback={
              <p class="text-xs text-muted-foreground">
                This instance uses a driver (<code class="font-mono">{props.instance.driver}</code>) that is not shipped with the current build. Configuration values are preserved but
                cannot be edited from this surface.
              </p>
            }
          >
            <ProviderModelsSection
              instanceId={props.instanceId}
              driverKind={props.instance.driver}
              models={deriveProviderModelsForDisplay(props.snapshot?.models, customSlugs())}
              customSlugs={customSlugs()}
              hidden={props.hidden}
              favorites={props.favorites}
              order={props.order}
              disabled={props.readOnly}
              onCustomSlugsChange={(slugs) => props.onUpdate(withCustomModels(props.instance, slugs))}
              onHiddenChange={props.onHiddenChange}
              onFavoritesChange={props.onFavoritesChange}
              onOrderChange={props.onOrderChange}
            />
          </Show>
          <Show when={props.instance.driver === "claudeAgent"}>
            <ClaudeCodeSettingsSection environmentId={props.environmentId} />
          </Show>
        </div>
      </Show>
    </div>
  );
}
