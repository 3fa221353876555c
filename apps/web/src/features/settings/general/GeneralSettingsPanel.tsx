// Settings, General: transcript, sidebar, diff and new-thread preferences in one section, and the application's
// version and update track under About. Every row reads the primary environment's settings (in a browser, those of the
// server it was paired with) and writes through its updater, which sends server keys to the server and keeps client
// keys on this device.
import { DEFAULT_UNIFIED_SETTINGS, type DesktopUpdateChannel, type DesktopUpdateState, type UnifiedSettings } from "@kavri/contracts";
import { getDesktopBridge } from "@kavri/contracts/desktopBridgeApi";
import { createSignal, onCleanup, Show, untrack, type JSX } from "solid-js";
import { APP_VERSION } from "../../../lib/branding.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { DraftInput } from "../../../ui/controls/draft-input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { readLocalApi } from "../../../platform/localApi.ts";
import { createPrimarySettings, createPrimarySettingsUpdater, updateClientSettings } from "../../../state/settingsAccessors.ts";
import { describedSetting, searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingsSearchTargetProvider, type SettingsSearchTarget } from "../layout/searchTarget.tsx";
import { SettingResetButton } from "../layout/SettingsIconButton.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { getDesktopUpdateInstallConfirmationMessage } from "../../updates/index.ts";
import {
  describeDesktopUpdateButton,
  isNewThreadsDirty,
  isTextGenerationModelDirty,
  isTurnCompletionChimeDirty,
  TIMESTAMP_FORMAT_LABELS,
  turnCompletionChimeResetPatch,
} from "./generalSettings.logic.ts";
import { TurnCompletionChimeControl, type ChimeAccount } from "./TurnCompletionChimeControl.tsx";
import { getKavriAccountUrl, pageAccountStore } from "../../account/index.ts";
import { TextGenerationModelControl } from "./TextGenerationModelControl.tsx";
import { BackgroundActivityRow } from "./BackgroundActivityRow.tsx";
import {
  isProjectGroupingEnabled,
  projectGroupingModeFromToggle,
  readLastEnabledProjectGroupingMode,
  rememberEnabledProjectGroupingMode,
} from "./SettingsPanels.logic.ts";

export interface GeneralSettingsPanelProps {
  readonly searchTarget: SettingsSearchTarget;
  /** The desktop's update state; null outside the desktop shell. */
  readonly updateState: DesktopUpdateState | null;
}

const DEFAULTS = DEFAULT_UNIFIED_SETTINGS;

const errorToast = (title: string, error: unknown, fallback: string) =>
  void toastManager.add(
    stackedThreadToast({ type: "error", title, description: error instanceof Error && error.message ? error.message : fallback }),
  );

type BooleanKey = {
  [K in keyof UnifiedSettings]: UnifiedSettings[K] extends boolean ? K : never;
}[keyof UnifiedSettings];

export function GeneralSettingsPanel(props: GeneralSettingsPanelProps) {
  const settings = createPrimarySettings();
  const update = createPrimarySettingsUpdater();
  // the account as the chime's clip upload needs it; a build without an account service has none
  const accountStore = getKavriAccountUrl() === "" ? null : pageAccountStore();
  const [accountState, setAccountState] = createSignal(accountStore?.getState() ?? null);
  if (accountStore) onCleanup(accountStore.subscribe(() => setAccountState(accountStore.getState())));
  const chimeAccount = (): ChimeAccount | null =>
    accountStore ? { signedIn: accountState()?.isSignedIn === true, getToken: () => accountStore.getToken() } : null;
  // read once per mount: a restore of the defaults remounts the panel
  const [lastEnabledGrouping, setLastEnabledGrouping] = createSignal(untrack(() => readLastEnabledProjectGroupingMode(settings())));

  const reset = (label: string, dirty: () => boolean, patch: () => Partial<UnifiedSettings>) => (
    <Show when={dirty()}>
      <SettingResetButton label={label} onClick={() => update(patch())} />
    </Show>
  );
  const resetKey = <K extends keyof UnifiedSettings>(label: string, key: K) =>
    reset(label, () => settings()[key] !== DEFAULTS[key], () => ({ [key]: DEFAULTS[key] }) as Partial<UnifiedSettings>);

  const switchRow = (entry: string, key: BooleanKey, label: string, resetLabel: string) => (
    <SettingsRow
      {...describedSetting(entry)}
      resetAction={resetKey(resetLabel, key)}
      control={<Switch checked={settings()[key]} onCheckedChange={(checked) => update({ [key]: checked })} aria-label={label} />}
    />
  );

  const setProjectGrouping = (enabled: boolean) => {
    const mode = settings().sidebarProjectGroupingMode;
    if (!enabled && mode !== "separate") {
      setLastEnabledGrouping(mode);
      rememberEnabledProjectGroupingMode(mode, updateClientSettings);
    }
    update({ sidebarProjectGroupingMode: projectGroupingModeFromToggle(enabled, lastEnabledGrouping()) });
  };

  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <SettingsSection title="General">
        {switchRow(
          "auto-expand-tool-details",
          "autoExpandToolDetails",
          "Expand tool details automatically",
          "tool detail expansion",
        )}
        {switchRow(
          "prompt-suggestions",
          "promptSuggestionsEnabled",
          "Prompt suggestions",
          "prompt suggestions",
        )}
        <SettingsRow
          {...describedSetting("project-grouping")}
          resetAction={resetKey("project grouping", "sidebarProjectGroupingMode")}
          control={
            <Switch
              checked={isProjectGroupingEnabled(settings().sidebarProjectGroupingMode)}
              onCheckedChange={setProjectGrouping}
              aria-label="Project grouping"
            />
          }
        />
        <SettingsRow
          {...describedSetting("time-format")}
          resetAction={resetKey("time format", "timestampFormat")}
          control={
            <ChoiceSelect
              label="Timestamp format"
              class="sm:w-40"
              value={settings().timestampFormat}
              items={Object.entries(TIMESTAMP_FORMAT_LABELS) as [UnifiedSettings["timestampFormat"], string][]}
              onChange={(timestampFormat) => update({ timestampFormat })}
            />
          }
        />
        {switchRow(
          "hide-whitespace-changes",
          "diffIgnoreWhitespace",
          "Hide whitespace changes by default",
          "diff whitespace changes",
        )}
        {switchRow(
          "assistant-output",
          "enableAssistantStreaming",
          "Stream assistant messages",
          "assistant output",
        )}
        {switchRow(
          "provider-update-checks",
          "enableProviderUpdateChecks",
          "Check provider versions",
          "provider update checks",
        )}
        <BackgroundActivityRow settings={settings()} onChange={update} />
        <SettingsRow
          {...describedSetting("new-threads")}
          resetAction={reset(
            "new threads",
            () => isNewThreadsDirty(settings()),
            () => ({ defaultThreadEnvMode: DEFAULTS.defaultThreadEnvMode, newWorktreesStartFromOrigin: DEFAULTS.newWorktreesStartFromOrigin }),
          )}
          control={
            <ChoiceSelect
              label="Default thread mode"
              class="sm:w-44"
              value={settings().defaultThreadEnvMode === "worktree" ? "worktree" : "local"}
              items={[
                ["local", "Local"],
                ["worktree", "New worktree"],
              ]}
              onChange={(defaultThreadEnvMode) => update({ defaultThreadEnvMode })}
            />
          }
        >
          <Show when={settings().defaultThreadEnvMode === "worktree"}>
            <div class="mt-3 ml-4 rounded-xl bg-muted/50">
              <SettingsRow
                title={describedSetting("start-from-origin").title}
                description={describedSetting("start-from-origin").description}
                resetAction={resetKey("new worktrees start from origin", "newWorktreesStartFromOrigin")}
                control={
                  <Switch
                    checked={settings().newWorktreesStartFromOrigin}
                    onCheckedChange={(newWorktreesStartFromOrigin) => update({ newWorktreesStartFromOrigin })}
                    aria-label="Start new worktrees from origin by default"
                  />
                }
              />
            </div>
          </Show>
        </SettingsRow>
        <SettingsRow
          {...describedSetting("add-project-starts-in")}
          resetAction={resetKey("add project base directory", "addProjectBaseDirectory")}
          control={
            <DraftInput
              class="sm:w-72"
              value={settings().addProjectBaseDirectory}
              placeholder="~/"
              spellcheck={false}
              aria-label="Add project base directory"
              onCommit={(addProjectBaseDirectory) => update({ addProjectBaseDirectory })}
            />
          }
        />
        {switchRow(
          "delete-confirmation",
          "confirmThreadDelete",
          "Confirm thread deletion",
          "delete confirmation",
        )}
        <SettingsRow
          {...describedSetting("turn-completion-chime")}
          resetAction={reset("finished chime", () => isTurnCompletionChimeDirty(settings()), () => turnCompletionChimeResetPatch(settings().turnCompletionChimeSound))}
          control={
            <TurnCompletionChimeControl
              enabled={settings().turnCompletionChimeEnabled}
              onEnabledChange={(turnCompletionChimeEnabled) => update({ turnCompletionChimeEnabled })}
              sound={settings().turnCompletionChimeSound}
              onSoundChange={(turnCompletionChimeSound) => update({ turnCompletionChimeSound })}
              volume={settings().turnCompletionChimeVolume}
              onVolumeChange={(turnCompletionChimeVolume) => update({ turnCompletionChimeVolume })}
              account={chimeAccount()}
              accountBaseUrl={getKavriAccountUrl()}
            />
          }
        />
        <SettingsRow
          {...describedSetting("text-generation-model")}
          resetAction={reset(
            "text generation model",
            () => isTextGenerationModelDirty(settings().textGenerationModelSelection),
            () => ({ textGenerationModelSelection: DEFAULTS.textGenerationModelSelection }),
          )}
          control={<TextGenerationModelControl settings={settings()} onChange={(textGenerationModelSelection) => update({ textGenerationModelSelection })} />}
        />
      </SettingsSection>
      <AboutSection updateState={props.updateState} />
    </SettingsSearchTargetProvider>
  );
}

function ChoiceSelect<T extends string>(props: {
  readonly label: string;
  readonly class?: string;
  readonly value: T;
  readonly items: ReadonlyArray<readonly [T, string]>;
  readonly onChange: (value: T) => void;
  readonly disabled?: boolean;
}) {
  return (
    <Select
      value={props.value}
      items={props.items}
      disabled={props.disabled}
      onValueChange={(value) => {
        // the select offers only these items; anything else is not ours to write
        const chosen = props.items.find(([key]) => key === value);
        if (chosen && chosen[0] !== props.value) props.onChange(chosen[0]);
      }}
    >
      <SelectTrigger aria-label={props.label} class={props.class}>
        <SelectValue />
      </SelectTrigger>
      <SelectPopup>
        {props.items.map(([value, text]) => (
          <SelectItem value={value}>{text}</SelectItem>
        ))}
      </SelectPopup>
    </Select>
  );
}

const UPDATE_TRACKS: ReadonlyArray<readonly [DesktopUpdateChannel, string]> = [
  ["latest", "Stable"],
  ["nightly", "Nightly"],
];
const updateTrackLabel = (channel: DesktopUpdateChannel) => (channel === "nightly" ? "Nightly" : "Stable");

function AboutSection(props: { readonly updateState: DesktopUpdateState | null }) {
  const button = () => describeDesktopUpdateButton(props.updateState);
  const [changingChannel, setChangingChannel] = createSignal(false);
  const channel = (): DesktopUpdateChannel => props.updateState?.channel ?? "latest";

  const run = async () => {
    const bridge = getDesktopBridge();
    const state = props.updateState;
    const action = button().action;
    if (action === "download") {
      await bridge?.downloadUpdate().catch((error: unknown) => errorToast("Could not download update", error, "Download failed."));
      return;
    }
    if (action === "install" && state) {
      const confirmed = await (readLocalApi()?.dialogs.confirm(getDesktopUpdateInstallConfirmationMessage(state, navigator.platform)) ?? false);
      if (!confirmed) return;
      await bridge?.installUpdate().catch((error: unknown) => errorToast("Could not install update", error, "Install failed."));
      return;
    }
    try {
      const result = await bridge?.checkForUpdate();
      if (result && !result.checked) {
        errorToast("Could not check for updates", new Error(result.state.message ?? ""), "Automatic updates are not available in this build.");
      } else if (result?.state.status === "error") {
        // a check that ran and failed (no network, a feed that did not answer) leaves the button as it was
        errorToast("Could not check for updates", new Error(result.state.message ?? ""), "Update check failed.");
      }
    } catch (error) {
      errorToast("Could not check for updates", error, "Update check failed.");
    }
  };

  const changeChannel = async (next: DesktopUpdateChannel) => {
    setChangingChannel(true);
    try {
      const state = await getDesktopBridge()?.setUpdateChannel(next);
      // A shell that follows one track answers with its state unchanged: the select goes back, and says why.
      if (state && state.channel !== next) {
        errorToast("Could not change update track", new Error(`This build follows the ${updateTrackLabel(state.channel)} track only.`), "");
      }
    } catch (error) {
      errorToast("Could not change update track", error, "Update track change failed.");
    } finally {
      setChangingChannel(false);
    }
  };

  const versionButton = (extra: JSX.HTMLAttributes<HTMLButtonElement> = {}) => (
    <Button
      {...extra}
      variant={button().action === "install" ? "default" : "outline"}
      size="sm"
      disabled={button().disabled}
      onClick={() => void run()}
      data-testid="settings-update-button"
    >
      {button().label}
    </Button>
  );

  return (
    <SettingsSection title="About">
      <SettingsRow
        id={searchableSetting("app-version").id}
        title={
          <>
            {searchableSetting("app-version").title} <code class="rounded bg-muted px-1 py-0.5 font-mono text-xs">{APP_VERSION}</code>
          </>
        }
        description={button().description}
        control={
          <Show when={button().tooltip} fallback={versionButton()}>
            {(tooltip) => (
              <Tooltip>
                <TooltipTrigger render={(trigger) => versionButton(trigger)} />
                <TooltipPopup side="top">{tooltip()}</TooltipPopup>
              </Tooltip>
            )}
          </Show>
        }
      />
      <SettingsRow
        {...describedSetting("update-track")}
        control={
          <ChoiceSelect
            label="Update track"
            class="sm:w-40"
            value={channel()}
            disabled={changingChannel()}
            items={UPDATE_TRACKS}
            onChange={(next) => void changeChannel(next)}
          />
        }
      />
    </SettingsSection>
  );
}
