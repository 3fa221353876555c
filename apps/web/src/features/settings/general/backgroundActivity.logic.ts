// The background-activity row of the General page: the profile in force (older flat settings read too), what it
// makes the server do, and the patch a choice of profile writes.
import {
  DEFAULT_AUTOMATIC_GIT_FETCH_INTERVAL,
  DEFAULT_BACKGROUND_ACTIVITY_PROFILE,
  DEFAULT_PROVIDER_HEALTH_REFRESH_INTERVAL,
  type BackgroundActivityProfile,
  type BackgroundActivitySettings,
  type ServerSettings,
} from "@kavri/contracts";
import {
  normalizeBackgroundActivitySettings,
  normalizeServerBackgroundActivitySettings,
  resolveServerBackgroundActivitySettings,
  type ResolvedBackgroundActivitySettings,
} from "@kavri/shared";

type ActivitySource = Pick<ServerSettings, "backgroundActivity" | "automaticGitFetchInterval" | "providerHealthRefreshInterval" | "backgroundActivityProfile">;

export type BackgroundActivityChoice = BackgroundActivityProfile | "custom";

export const BACKGROUND_ACTIVITY_LABELS: Readonly<Record<BackgroundActivityChoice, string>> = {
  balanced: "Balanced",
  performance: "Performance",
  "battery-saver": "Battery saver",
  custom: "Custom",
};

/** The profile the settings in force amount to: a named one whenever the values match it, else "custom". */
export const backgroundActivityChoice = (settings: ActivitySource): BackgroundActivityChoice => normalizeServerBackgroundActivitySettings(settings).profile;

const duration = (ms: number): string => (ms % 60_000 === 0 ? `${ms / 60_000} min` : `${Math.round(ms / 1_000)} s`);

const joinOr = (parts: ReadonlyArray<string>): string =>
  parts.length <= 1 ? (parts[0] ?? "") : `${parts.slice(0, -1).join(", ")} or ${parts[parts.length - 1]}`;

/** What the resolved values make the server do, as one sentence. */
const describeBackgroundActivity = (resolved: ResolvedBackgroundActivitySettings): string => {
  const fetch = resolved.automaticGitFetchInterval > 0 ? `Fetches from Git remotes every ${duration(resolved.automaticGitFetchInterval)}` : "Never fetches from Git remotes on its own";
  const pauses = [
    resolved.pauseWhenHostLocked ? "the host is locked" : null,
    resolved.pauseWhenHostLowPower ? "the host is on low power" : null,
    resolved.pauseWhenClientLowPower ? "this device is on low power" : null,
    resolved.pauseWhenOnBattery ? "the host runs on battery" : null,
  ].filter((part): part is string => part !== null);
  const pause = pauses.length === 0 ? "" : `, and pauses while ${joinOr(pauses)}`;
  return `${fetch}, checks provider health every ${duration(resolved.providerHealthRefreshInterval)}${pause}.`;
};

export const describeServerBackgroundActivity = (settings: ActivitySource): string => describeBackgroundActivity(resolveServerBackgroundActivitySettings(settings));

/**
 * The patch of a named profile: the profile record, and the older flat fields put back to their defaults, since
 * while the record holds the default they would otherwise win again.
 */
export const backgroundActivityPatch = (profile: BackgroundActivityProfile): Pick<ServerSettings, "backgroundActivity" | "automaticGitFetchInterval" | "providerHealthRefreshInterval" | "backgroundActivityProfile"> => ({
  backgroundActivity: normalizeBackgroundActivitySettings({ schemaVersion: 1, profile, overrides: {} } as unknown as BackgroundActivitySettings),
  automaticGitFetchInterval: DEFAULT_AUTOMATIC_GIT_FETCH_INTERVAL,
  providerHealthRefreshInterval: DEFAULT_PROVIDER_HEALTH_REFRESH_INTERVAL,
  backgroundActivityProfile: DEFAULT_BACKGROUND_ACTIVITY_PROFILE,
});
