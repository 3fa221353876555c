// The close of the providers page, always about this machine's own server (in a browser, the server it was paired
// with) whatever device is picked above:
// whether Git is there, and how agents write change descriptions, change request texts and branch names.
import { DEFAULT_SERVER_SETTINGS, type ModelSelection, type UnifiedSettings } from "@kavri/contracts";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { Atom, Result } from "@effect-atom/atom";
import { resolveSourceControlWriterModelSelection } from "@kavri/shared";
import { createMemo, createSignal, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createPrimarySettings, createPrimarySettingsUpdater } from "../../../state/settingsAccessors.ts";
import { GitIcon } from "../../../ui/controls/brand-icons.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { ComposerModelPicker, resolveAppModelSelectionState } from "../../modelPicker/index.ts";
import { searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingResetButton, SettingsIconButton } from "../layout/SettingsIconButton.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { createSettingsEnvironment } from "../environmentAccess.ts";
import { queryView } from "./queryView.ts";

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
  // this machine's own server; in a browser, the server it was paired with
  const environmentId = createAtomValue(atoms.homeEnvironmentIdAtom);
  return (
    <>
      <GitSection environmentId={environmentId()} />
      <Show when={environmentId()}>{(id) => <TextGenerationSection environmentId={id()} />}</Show>
    </>
  );
}

const NO_DISCOVERY = Atom.make<Result.Result<unknown, unknown>>(Result.initial());

function GitSection(props: { readonly environmentId: string | null }) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const environment = createSettingsEnvironment(() => props.environmentId);
  // The source-control set's query: asked once the environment is connected and again after each reconnect.
  const query = createMemo(() => (props.environmentId === null ? NO_DISCOVERY : atoms.vcsEnvironment.discovery({ environmentId: props.environmentId, input: {} })));
  const discovery = queryView<{ readonly versionControlSystems: readonly GitDiscovery[] }>(createAtomValue(query));
  const latest = () => discovery.value;
  const connected = () => environment().phase === "connected";
  const loading = () => connected() && discovery.loading;
  const git = () => latest()?.versionControlSystems.find((entry) => entry.kind === "git");
  const available = () => git()?.status === "available";
  const text = () => {
    const found = git();
    if (found) return available() ? "Available. KavriCode uses standard Git remotes and does not require hosting-provider integrations." : found.installHint;
    return discovery.error !== undefined ? "Could not inspect Git on this environment." : "Connect an environment to inspect Git.";
  };
  const rescanBlocked = () => (props.environmentId === null ? "Connect to an environment to inspect Git." : connected() ? null : `${environment().label} is not connected.`);
  return (
    <SettingsSection
      title="Git"
      id={searchableSetting("source-control").id}
      headerAction={
        <SettingsIconButton
          label="Rescan Git on this environment"
          tooltip="Rescan Git"
          disabled={loading() || rescanBlocked() !== null}
          disabledReason={rescanBlocked()}
          onClick={() => registry.refresh(query())}
        >
          <RefreshCwIcon class={cn("size-3", loading() && "animate-spin")} />
        </SettingsIconButton>
      }
    >
      <Show when={!(loading() && !latest())} fallback={<div class="m-4 h-10 animate-pulse rounded-lg bg-muted" data-slot="git-discovery-loading" />}>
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

function TextGenerationSection(props: { readonly environmentId: string }) {
  const atoms = useAppAtoms();
  const settings = createPrimarySettings();
  const update = createPrimarySettingsUpdater();
  const providers = createAtomValue(() => atoms.serverProvidersAtom(props.environmentId));
  const [pickerOpen, setPickerOpen] = createSignal(false);
  const style = () => settings().sourceControlWritingStyle;
  let instructions: HTMLTextAreaElement | undefined;
  const textGeneration = () => resolveAppModelSelectionState(settings(), providers() as never);
  const writer = () => settings().sourceControlWriterModelSelection;
  // The stored writer while its instance is enabled in the settings and reported enabled and available; else the
  // effective text generation selection.
  const shownWriter = createMemo((): ModelSelection => {
    const stored = writer();
    if (!stored) return textGeneration();
    return resolveSourceControlWriterModelSelection(settings(), providers()) === stored ? stored : textGeneration();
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
