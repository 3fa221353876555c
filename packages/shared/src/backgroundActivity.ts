import {
  DEFAULT_AUTOMATIC_GIT_FETCH_INTERVAL,
  DEFAULT_PROVIDER_HEALTH_REFRESH_INTERVAL,
  type BackgroundActivityOverrides,
  type BackgroundActivityProfile,
  type BackgroundActivitySettings,
  type ModelSelection,
  type ServerProvider,
  type ServerSettings,
} from "@kavri/contracts";

const SECOND = 1_000;
const MINUTE = 60 * SECOND;

export interface ResolvedBackgroundActivitySettings {
  readonly profile: BackgroundActivityProfile;
  readonly automaticGitFetchInterval: number;
  readonly providerHealthRefreshInterval: number;
  readonly hostPowerMonitorActiveInterval: number;
  readonly hostPowerMonitorIdleInterval: number;
  readonly idleClientTtl: number;
  readonly pauseWhenHostLocked: boolean;
  readonly pauseWhenHostLowPower: boolean;
  readonly pauseWhenClientLowPower: boolean;
  readonly pauseWhenOnBattery: boolean;
}

type ActivityValues = Omit<ResolvedBackgroundActivitySettings, "profile">;
const VALUE_KEYS: ReadonlyArray<keyof ActivityValues> = [
  "automaticGitFetchInterval",
  "providerHealthRefreshInterval",
  "hostPowerMonitorActiveInterval",
  "hostPowerMonitorIdleInterval",
  "idleClientTtl",
  "pauseWhenHostLocked",
  "pauseWhenHostLowPower",
  "pauseWhenClientLowPower",
  "pauseWhenOnBattery",
];

const PRESETS: Record<BackgroundActivityProfile, ActivityValues> = {
  performance: {
    automaticGitFetchInterval: 15 * SECOND,
    providerHealthRefreshInterval: MINUTE,
    hostPowerMonitorActiveInterval: 30 * SECOND,
    hostPowerMonitorIdleInterval: 2 * MINUTE,
    idleClientTtl: 45 * SECOND,
    pauseWhenHostLocked: true,
    pauseWhenHostLowPower: false,
    pauseWhenClientLowPower: false,
    pauseWhenOnBattery: false,
  },
  balanced: {
    automaticGitFetchInterval: 30 * SECOND,
    providerHealthRefreshInterval: 5 * MINUTE,
    hostPowerMonitorActiveInterval: 30 * SECOND,
    hostPowerMonitorIdleInterval: 5 * MINUTE,
    idleClientTtl: 45 * SECOND,
    pauseWhenHostLocked: true,
    pauseWhenHostLowPower: true,
    pauseWhenClientLowPower: true,
    pauseWhenOnBattery: false,
  },
  "battery-saver": {
    automaticGitFetchInterval: 0,
    providerHealthRefreshInterval: 15 * MINUTE,
    hostPowerMonitorActiveInterval: MINUTE,
    hostPowerMonitorIdleInterval: 10 * MINUTE,
    idleClientTtl: 45 * SECOND,
    pauseWhenHostLocked: true,
    pauseWhenHostLowPower: true,
    pauseWhenClientLowPower: true,
    pauseWhenOnBattery: true,
  },
};

export const getBackgroundActivityPresetSettings = (profile: BackgroundActivityProfile): ResolvedBackgroundActivitySettings => ({
  profile,
  ...PRESETS[profile],
});

export const getBackgroundActivityBaseProfile = (settings: BackgroundActivitySettings): BackgroundActivityProfile =>
  settings.profile === "custom" ? (settings.baseProfile ?? "balanced") : settings.profile;

export const resolveBackgroundActivitySettings = (settings: BackgroundActivitySettings): ResolvedBackgroundActivitySettings => {
  const base = getBackgroundActivityBaseProfile(settings);
  const preset = PRESETS[base];
  if (settings.profile !== "custom") return { profile: base, ...preset };
  const overrides = settings.overrides as Partial<ActivityValues>;
  const values = Object.fromEntries(VALUE_KEYS.map((key) => [key, overrides[key] ?? preset[key]])) as unknown as ActivityValues;
  return { profile: base, ...values };
};

const matchesPreset = (values: ActivityValues, profile: BackgroundActivityProfile) =>
  VALUE_KEYS.every((key) => values[key] === PRESETS[profile][key]);

const named = (profile: BackgroundActivityProfile): BackgroundActivitySettings =>
  ({ schemaVersion: 1, profile, overrides: {} }) as BackgroundActivitySettings;

export const normalizeBackgroundActivitySettings = (settings: BackgroundActivitySettings): BackgroundActivitySettings => {
  if (settings.profile !== "custom") return named(settings.profile);
  const resolved = resolveBackgroundActivitySettings(settings);
  const base = resolved.profile;
  for (const candidate of [base, "balanced", "performance", "battery-saver"] as const) {
    if (matchesPreset(resolved, candidate)) return named(candidate);
  }
  const overrides = Object.fromEntries(
    VALUE_KEYS.filter((key) => resolved[key] !== PRESETS[base][key]).map((key) => [key, resolved[key]]),
  ) as BackgroundActivityOverrides;
  return { schemaVersion: 1, profile: "custom", baseProfile: base, overrides } as BackgroundActivitySettings;
};

type ActivitySource = Pick<
  ServerSettings,
  "backgroundActivity" | "automaticGitFetchInterval" | "providerHealthRefreshInterval" | "backgroundActivityProfile"
>;

const effectiveBackgroundActivity = (settings: ActivitySource): BackgroundActivitySettings => {
  const activity = settings.backgroundActivity;
  const isDefault =
    activity.profile === "balanced" && activity.baseProfile === undefined && Object.keys(activity.overrides).length === 0;
  const legacyChanged =
    settings.backgroundActivityProfile !== "balanced" ||
    settings.automaticGitFetchInterval !== DEFAULT_AUTOMATIC_GIT_FETCH_INTERVAL ||
    settings.providerHealthRefreshInterval !== DEFAULT_PROVIDER_HEALTH_REFRESH_INTERVAL;
  if (!isDefault || !legacyChanged) return activity;
  // Older settings files kept these three flat fields instead of the profile record.
  const base = settings.backgroundActivityProfile;
  const preset = PRESETS[base];
  const overrides: Record<string, number> = {};
  if (settings.automaticGitFetchInterval !== preset.automaticGitFetchInterval) {
    overrides["automaticGitFetchInterval"] = settings.automaticGitFetchInterval;
  }
  if (settings.providerHealthRefreshInterval !== preset.providerHealthRefreshInterval) {
    overrides["providerHealthRefreshInterval"] = settings.providerHealthRefreshInterval;
  }
  return Object.keys(overrides).length === 0
    ? named(base)
    : ({ schemaVersion: 1, profile: "custom", baseProfile: base, overrides } as BackgroundActivitySettings);
};

export const resolveServerBackgroundActivitySettings = (settings: ActivitySource): ResolvedBackgroundActivitySettings =>
  resolveBackgroundActivitySettings(effectiveBackgroundActivity(settings));

export const normalizeServerBackgroundActivitySettings = (settings: ActivitySource): BackgroundActivitySettings => {
  const resolved = resolveServerBackgroundActivitySettings(settings);
  const { profile, ...values } = resolved;
  return normalizeBackgroundActivitySettings({
    schemaVersion: 1,
    profile: "custom",
    baseProfile: profile,
    overrides: values,
  } as BackgroundActivitySettings);
};

const BUILT_IN_DRIVERS = ["codex", "claudeAgent"];

type WriterSource = Pick<
  ServerSettings,
  "sourceControlWriterModelSelection" | "textGenerationModelSelection" | "providerInstances" | "providers"
>;

/** The model that writes commit messages and pull requests: the chosen one while its provider can run. */
export const resolveSourceControlWriterModelSelection = (
  settings: WriterSource,
  providers?: ReadonlyArray<Pick<ServerProvider, "instanceId" | "enabled" | "availability">>,
): ModelSelection => {
  const selection = settings.sourceControlWriterModelSelection;
  if (!selection) return settings.textGenerationModelSelection;
  const instanceId = selection.instanceId as string;
  const instances = settings.providerInstances as Record<string, { readonly enabled?: boolean } | undefined>;
  const instance = instances[instanceId];
  const builtIn = (settings.providers as Record<string, { readonly enabled?: boolean } | undefined>)[instanceId];
  const enabled = instance
    ? instance.enabled !== false
    : BUILT_IN_DRIVERS.includes(instanceId) && builtIn?.enabled === true;
  if (!enabled) return settings.textGenerationModelSelection;
  if (!providers) return selection;
  const provider = providers.find((item) => (item.instanceId as string) === instanceId);
  return provider && provider.enabled && provider.availability !== "unavailable"
    ? selection
    : settings.textGenerationModelSelection;
};
