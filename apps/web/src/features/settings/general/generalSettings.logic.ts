// The General page's rules without a view: option labels, which grouped rows count as changed, the About button's
// state, and the finished chime's labels and formats.
import {
  DEFAULT_TURN_COMPLETION_CHIME_SOUND_ID,
  DEFAULT_UNIFIED_SETTINGS,
  TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID,
  type DesktopUpdateState,
  type UnifiedSettings,
} from "@kavri/contracts";
import {
  canCheckForUpdate,
  getDesktopUpdateButtonTooltip,
  isDesktopUpdateButtonDisabled,
  resolveDesktopUpdateButtonAction,
  type DesktopUpdateButtonAction,
} from "../../updates/index.ts";


export const TIMESTAMP_FORMAT_LABELS = { locale: "System default", "12-hour": "12-hour", "24-hour": "24-hour" } as const satisfies Record<
  UnifiedSettings["timestampFormat"],
  string
>;

type NewThreadsSettings = Pick<UnifiedSettings, "defaultThreadEnvMode" | "newWorktreesStartFromOrigin">;
type ChimeSettings = Pick<UnifiedSettings, "turnCompletionChimeEnabled" | "turnCompletionChimeSound" | "turnCompletionChimeVolume">;
type ChimeSound = UnifiedSettings["turnCompletionChimeSound"];

const DEFAULTS = DEFAULT_UNIFIED_SETTINGS;

type Selection = UnifiedSettings["textGenerationModelSelection"];

/** A model selection differs from the default in any member; a missing member counts as null on both sides. */
export const isTextGenerationModelDirty = (selection: Selection | null | undefined, defaults: Selection = DEFAULTS.textGenerationModelSelection): boolean => {
  const members = (value: Selection | null | undefined) =>
    JSON.stringify([value?.instanceId ?? null, value?.model ?? null, (value as { options?: unknown } | null | undefined)?.options ?? null]);
  return members(selection) !== members(defaults);
};

export const isNewThreadsDirty = (settings: NewThreadsSettings): boolean =>
  settings.defaultThreadEnvMode !== DEFAULTS.defaultThreadEnvMode || settings.newWorktreesStartFromOrigin !== DEFAULTS.newWorktreesStartFromOrigin;

export const isTurnCompletionChimeDirty = (settings: ChimeSettings): boolean =>
  settings.turnCompletionChimeEnabled !== DEFAULTS.turnCompletionChimeEnabled ||
  settings.turnCompletionChimeSound.selection !== DEFAULTS.turnCompletionChimeSound.selection ||
  settings.turnCompletionChimeVolume !== DEFAULTS.turnCompletionChimeVolume;

/** Switch, volume and selection back to their defaults; an uploaded clip stays (discarding it is its own action). */
export const turnCompletionChimeResetPatch = (sound: ChimeSound): Partial<UnifiedSettings> => ({
  turnCompletionChimeEnabled: DEFAULTS.turnCompletionChimeEnabled,
  turnCompletionChimeVolume: DEFAULTS.turnCompletionChimeVolume,
  turnCompletionChimeSound: { selection: DEFAULTS.turnCompletionChimeSound.selection, custom: sound.custom },
});

export interface DesktopUpdateButton {
  readonly action: DesktopUpdateButtonAction;
  readonly label: string;
  readonly tooltip: string | null;
  readonly disabled: boolean;
  readonly description: string;
}

const STATUS_LABELS: Readonly<Record<string, string>> = {
  checking: "Checking…",
  downloading: "Downloading…",
  "up-to-date": "Up to Date",
};

export function describeDesktopUpdateButton(state: DesktopUpdateState | null): DesktopUpdateButton {
  const action = state ? resolveDesktopUpdateButtonAction(state) : "none";
  const label =
    action === "download" ? "Download" : action === "install" ? "Install" : ((state && STATUS_LABELS[state.status]) ?? "Check for Updates");
  return {
    action,
    label,
    tooltip: state ? getDesktopUpdateButtonTooltip(state) : null,
    disabled: action === "none" ? !canCheckForUpdate(state) : isDesktopUpdateButtonDisabled(state),
    description: action === "none" ? "Current version of the application." : "Update available.",
  };
}

export const customChimeLabel = (sound: ChimeSound): string => (sound.custom && sound.custom.name.length > 0 ? sound.custom.name : "Your sound");

/** The shown name of the chosen sound among the built-ins (`sounds`); an unknown id reads as the default sound. */
export function chimeSelectionLabel(sound: ChimeSound, sounds: ReadonlyArray<{ readonly id: string; readonly label: string }>): string {
  if (sound.selection === TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID) return customChimeLabel(sound);
  const found = sounds.find((entry) => entry.id === sound.selection) ?? sounds.find((entry) => entry.id === DEFAULT_TURN_COMPLETION_CHIME_SOUND_ID);
  return found?.label ?? sound.selection;
}

export const chimeVolumeLevel = (volume: number): "muted" | "low" | "high" => (volume <= 0 ? "muted" : volume < 50 ? "low" : "high");

export const formatTrimMs = (ms: number): string => `${(ms / 1000).toFixed(2)}s`;

export const formatPeakLevel = (peak: number): string => (peak > 0 ? `${Math.round(20 * Math.log10(peak))}dB` : "silent");
