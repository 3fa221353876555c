// The close of the providers page, always about this machine's own server whatever device is picked above:
// whether Git is there, and how agents write change descriptions, change request texts and branch names.
import { DEFAULT_SERVER_SETTINGS, type ModelSelection, type UnifiedSettings } from "@kavri/contracts";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { createMemo, createResource, createSignal, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createPrimarySettings, createPrimarySettingsUpdater } from "../../../state/settingsAccessors.ts";
import { GitIcon } from "../../../ui/controls/brand-icons.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { ComposerModelPicker, instanceEnabledInSettings, resolveAppModelSelectionState } from "../../modelPicker/index.ts";
import { searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingResetButton, SettingsIconButton } from "../layout/SettingsIconButton.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { createConnectedSession, requestOnEnvironment } from "./providerRpc.ts";

type Mode = UnifiedSettings["sourceControlWritingStyle"]["mode"];
const MODES: ReadonlyArray<readonly [Mode, string, string]> = [
  ["repo_conventions", "Repository conventions", "In each project, matches recent change descriptions and change request titles."],
  ["conventional_commits", "Conventional Commits", "Uses Conventional Commit prefixes for change descriptions; change request titles and descriptions stay concise."],
  ["custom", "Custom instructions", "Applies your instructions to change descriptions and change request titles and descriptions in every project."],
];
const STYLE_DEFAULTS = DEFAULT_SERVER_SETTINGS.sourceControlWritingStyle;

interface GitDiscovery {
  readonly kind: string;
  readonly status: string;
  readonly version?: unknown;
  readonly installHint: string;
}
const optionText = (value: unknown): string | undefined =>
  typeof value === "string" ? value : (value as { _tag?: string; value?: unknown } | null)?._tag === "Some" ? String((value as { value: unknown }).value) : undefined;

export function SourceControlSettingsSections() {
  const atoms = useAppAtoms();
  const environmentId = createAtomValue(atoms.primaryEnvironmentIdAtom);
  return (
    <>
      <GitSection environmentId={environmentId()} />
      <Show when={environmentId()}>
        <TextGenerationSection />
      </Show>
    </>
  );
}

function GitSection(props: { readonly environmentId: string | null }) {
  // Asked once the device is connected and again after each reconnect, so a page opened before the connection is
  // up does not keep the failure of a call made too early.
  const connectedSession = createConnectedSession(() => props.environmentId);
  const [discovery, { refetch }] = createResource(connectedSession, (session) =>
    requestOnEnvironment<{ readonly versionControlSystems: readonly GitDiscovery[] }>(session.environmentId, "server.discoverSourceControl", {}),
  );
  const git = () => (discovery.state === "ready" || discovery.state === "refreshing" ? discovery.latest.versionControlSystems.find((entry) => entry.kind === "git") : undefined);
  const available = () => git()?.status === "available";
  const text = () => {
    const found = git();
    if (found) return available() ? "Available. KavriCode uses standard Git remotes and does not require hosting-provider integrations." : found.installHint;
    return discovery.error ? "Could not inspect Git on this environment." : "Connect an environment to inspect Git.";
  };
  return (
    <SettingsSection
      title="Git"
      id={searchableSetting("source-control").id}
      headerAction={
        <SettingsIconButton label="Rescan Git on this environment" tooltip="Rescan Git" disabled={discovery.loading} onClick={() => void refetch()}>
          <RefreshCwIcon class={cn("size-3", discovery.loading && "animate-spin")} />
        </SettingsIconButton>
      }
    >
      <Show when={!(discovery.loading && !discovery.latest)} fallback={<div class="m-4 h-10 animate-pulse rounded-lg bg-muted" />}>
        <SettingsRow
          title={
            <span class="flex items-center gap-2">
              <span class="relative">
                <GitIcon class="size-4" />
                <span class={cn("absolute -top-0.5 -right-0.5 size-1.5 rounded-full", available() ? "bg-emerald-500" : "bg-warning")} />
              </span>
              Git
              <Show when={optionText(git()?.version)}>
                <span class="text-xs font-normal text-muted-foreground">{optionText(git()?.version)}</span>
              </Show>
            </span>
          }
          description={text()}
        />
      </Show>
    </SettingsSection>
  );
}

function TextGenerationSection() {
  const atoms = useAppAtoms();
  const settings = createPrimarySettings();
  const update = createPrimarySettingsUpdater();
  const providers = createAtomValue(atoms.primaryServerProvidersAtom);
  const [pickerOpen, setPickerOpen] = createSignal(false);
  const style = () => settings().sourceControlWritingStyle;
  let instructions: HTMLTextAreaElement | undefined;
  const textGeneration = () => resolveAppModelSelectionState(settings(), providers() as never);
  const writer = () => settings().sourceControlWriterModelSelection;
  const shownWriter = createMemo((): ModelSelection => {
    const stored = writer();
    if (!stored) return textGeneration();
    const snapshot = providers().find((provider) => provider.instanceId === stored.instanceId);
    const usable =
      snapshot !== undefined &&
      snapshot.enabled &&
      snapshot.availability !== "unavailable" &&
      instanceEnabledInSettings(settings(), { instanceId: stored.instanceId, driverKind: snapshot.driver, enabled: true });
    return usable ? stored : textGeneration();
  });
  const writeStyle = (patch: Partial<UnifiedSettings["sourceControlWritingStyle"]>) => update({ sourceControlWritingStyle: patch as UnifiedSettings["sourceControlWritingStyle"] });

  return (
    <SettingsSection title="Text generation">
      <SettingsRow
        title="Source control writing style"
        description={MODES.find(([mode]) => mode === style().mode)?.[2] ?? ""}
        resetAction={
          <Show when={style().mode !== STYLE_DEFAULTS.mode || style().customInstructions !== STYLE_DEFAULTS.customInstructions}>
            <SettingResetButton label="source control writing style" onClick={() => writeStyle({ mode: STYLE_DEFAULTS.mode, customInstructions: STYLE_DEFAULTS.customInstructions })} />
          </Show>
        }
        control={
          <Select
            value={style().mode}
            items={MODES.map(([mode, label]) => [mode, label] as const)}
            onValueChange={(value) => {
              const mode = MODES.find(([candidate]) => candidate === value)?.[0];
              if (!mode || mode === style().mode) return;
              writeStyle(instructions?.isConnected ? { mode, customInstructions: instructions.value.trim() } : { mode });
            }}
          >
            <SelectTrigger aria-label="Source control writing style" class="sm:w-52">
              <SelectValue />
            </SelectTrigger>
            <SelectPopup>
              {MODES.map(([mode, label]) => (
                <SelectItem value={mode}>{label}</SelectItem>
              ))}
            </SelectPopup>
          </Select>
        }
      >
        <Show when={style().mode === "custom"}>
          <Show when={style().customInstructions} keyed fallback={<InstructionsArea saved="" onSave={(text) => writeStyle({ customInstructions: text })} ref={(element) => (instructions = element)} />}>
            {(saved) => <InstructionsArea saved={saved} onSave={(text) => writeStyle({ customInstructions: text })} ref={(element) => (instructions = element)} />}
          </Show>
        </Show>
      </SettingsRow>
      <SettingsRow
        title="Follow change request templates"
        description="Structures change request descriptions using the current repository's template when one is available."
        resetAction={
          <Show when={style().followChangeRequestTemplates !== STYLE_DEFAULTS.followChangeRequestTemplates}>
            <SettingResetButton label="change request templates" onClick={() => writeStyle({ followChangeRequestTemplates: STYLE_DEFAULTS.followChangeRequestTemplates })} />
          </Show>
        }
        control={
          <Switch
            checked={style().followChangeRequestTemplates}
            aria-label="Follow change request templates"
            onCheckedChange={(followChangeRequestTemplates) => writeStyle({ followChangeRequestTemplates })}
          />
        }
      />
      <SettingsRow
        title="Source control writer model"
        description="Optional model override for change descriptions, change request titles and descriptions, and branch or bookmark names. Off uses the global text generation model."
        control={
          <div class="flex items-center gap-2">
            <Show when={writer()}>
              <ComposerModelPicker
                providers={providers()}
                settings={settings()}
                activeInstanceId={shownWriter().instanceId}
                model={shownWriter().model}
                lockedProvider={null}
                lockedContinuationGroupKey={null}
                keybindings={[]}
                terminalOpen={false}
                open={pickerOpen()}
                onOpenChange={setPickerOpen}
                onSelect={(instanceId, model) => update({ sourceControlWriterModelSelection: { instanceId, model } as ModelSelection })}
                triggerVariant="outline"
              />
            </Show>
            <Switch
              checked={writer() !== null}
              aria-label="Use a separate source control writer model"
              onCheckedChange={(on) => update({ sourceControlWriterModelSelection: on ? textGeneration() : null })}
            />
          </div>
        }
      />
    </SettingsSection>
  );
}

function InstructionsArea(props: { readonly saved: string; readonly onSave: (text: string) => void; readonly ref: (element: HTMLTextAreaElement) => void }) {
  return (
    <Textarea
      ref={props.ref}
      class="mt-3"
      rows={4}
      placeholder="Keep titles concise. Use short bullet points in descriptions."
      aria-label="Custom source control writing instructions"
      value={props.saved}
      onBlur={(event) => {
        const text = event.currentTarget.value.trim();
        if (text !== props.saved) props.onSave(text);
      }}
    />
  );
}
