// Provider program updates as the interface shows them: which programs to offer, whether one click updates them,
// the keys an offer is shown and dismissed under, the update toast's texts in each phase and the sidebar pill.
// Pure functions of the provider snapshots.
import { defaultInstanceIdForDriver, PROVIDER_DISPLAY_NAMES, type ServerProvider } from "@kavri/contracts";

export type ProviderUpdatePhase = "initial" | "running" | "failed" | "unchanged" | "succeeded";

export interface ProviderUpdateToastView {
  readonly phase: ProviderUpdatePhase;
  readonly type: "warning" | "loading" | "error" | "success";
  readonly title: string;
  readonly description: string;
  readonly dismissAfterVisibleMs?: number;
}

export interface ProviderUpdateSidebarPillView {
  readonly key: string;
  readonly tone: "loading" | "warning" | "error" | "success";
  readonly title: string;
  readonly description: string;
  readonly dismissible?: boolean;
  readonly dismissAfterVisibleMs?: number;
}

/** What a provider update command answered: the environment's providers after it, or a failure. */
export type ProviderUpdateResult = { readonly ok: true; readonly providers: ReadonlyArray<ServerProvider> } | { readonly ok: false; readonly error: unknown };

/** A success stays on screen this long (visible time) before it leaves by itself. */
export const PROVIDER_UPDATE_SUCCESS_VISIBLE_MS = 3_000;
const FALLBACK_FAILURE = "Provider update failed.";

export const providerDisplayName = (driver: string): string => PROVIDER_DISPLAY_NAMES[driver] ?? driver;
const versionText = (version: string): string => (version.startsWith("v") ? version : `v${version}`);

export function formatProviderList(names: ReadonlyArray<string>): string {
  if (names.length <= 2) return names.join(" and ");
  return `${names.slice(0, -1).join(", ")}, and ${names.at(-1)}`;
}

const namesOf = (providers: ReadonlyArray<ServerProvider>) => formatProviderList(providers.map((provider) => providerDisplayName(provider.driver)));

const isDefaultInstance = (provider: ServerProvider): boolean => provider.instanceId === defaultInstanceIdForDriver(provider.driver);

/** One provider per driver, in order of first appearance: the default instance, else the most recently checked. */
export function representativesByDriver(providers: ReadonlyArray<ServerProvider>): ServerProvider[] {
  const kept = new Map<string, ServerProvider>();
  for (const provider of providers) {
    const current = kept.get(provider.driver);
    if (!current) {
      kept.set(provider.driver, provider);
      continue;
    }
    if (isDefaultInstance(provider)) kept.set(provider.driver, provider);
    else if (isDefaultInstance(current)) continue;
    else if (provider.checkedAt >= current.checkedAt) kept.set(provider.driver, provider);
  }
  return [...kept.values()];
}

export const isProviderUpdateCandidate = (provider: ServerProvider): boolean =>
  provider.enabled && provider.versionAdvisory?.status === "behind_latest" && !!provider.versionAdvisory.latestVersion;

export const isProviderUpdateActive = (provider: ServerProvider): boolean =>
  provider.updateState?.status === "queued" || provider.updateState?.status === "running";

export const collectProviderUpdateCandidates = (providers: ReadonlyArray<ServerProvider>): ServerProvider[] =>
  representativesByDriver(providers.filter(isProviderUpdateCandidate));

/** One click updates a program only when every outdated instance of it updates with the same command. */
export function hasOneClickUpdateProviderCandidate(candidate: ServerProvider, providers: ReadonlyArray<ServerProvider>): boolean {
  const command = candidate.versionAdvisory?.updateCommand;
  if (!candidate.versionAdvisory?.canUpdate || !command) return false;
  const sameDriver = providers.filter((provider) => provider.driver === candidate.driver);
  if (sameDriver.length === 0) return false;
  return sameDriver
    .filter(isProviderUpdateCandidate)
    .every((provider) => provider.versionAdvisory?.canUpdate === true && provider.versionAdvisory.updateCommand === command);
}

export const canOneClickUpdateProviderCandidate = (candidate: ServerProvider, providers: ReadonlyArray<ServerProvider>): boolean =>
  hasOneClickUpdateProviderCandidate(candidate, providers) && !isProviderUpdateActive(candidate);

/** The same set of offered updates always gives the same key; null when nothing is offered. */
export function providerUpdateNotificationKey(providers: ReadonlyArray<ServerProvider>): string | null {
  const candidates = collectProviderUpdateCandidates(providers);
  if (candidates.length === 0) return null;
  return candidates
    .map((candidate) => `${candidate.driver}:${candidate.versionAdvisory?.latestVersion ?? ""}`)
    .sort()
    .join("|");
}

export function getProviderUpdateInitialToastView(
  candidates: ReadonlyArray<ServerProvider>,
  oneClickCandidates: ReadonlyArray<ServerProvider>,
): ProviderUpdateToastView {
  const [only] = candidates;
  const title =
    candidates.length === 1 && only
      ? `Update Available: ${providerDisplayName(only.driver)} ${versionText(only.versionAdvisory?.latestVersion ?? "")}`
      : `Updates Available: ${candidates.length} providers`;
  const description =
    oneClickCandidates.length > 0 ? "Install the update now or review provider settings." : `${namesOf(candidates)} can be updated from provider settings.`;
  return { phase: "initial", type: "warning", title, description };
}

export const getProviderUpdateRunningToastView = (count: number): ProviderUpdateToastView => ({
  phase: "running",
  type: "loading",
  title: count === 1 ? "Updating provider" : "Updating providers",
  description: "Running provider update command.",
});

export const getProviderUpdateRejectedToastView = (count: number, message: string): ProviderUpdateToastView => ({
  phase: "failed",
  type: "error",
  title: count === 1 ? "Provider update failed" : "Provider updates failed",
  description: message,
});

const failedDescription = (failed: ReadonlyArray<ServerProvider>): string => {
  const [only] = failed;
  if (failed.length === 1 && only?.updateState?.message) return only.updateState.message;
  return `${namesOf(failed)} failed to update. Check provider settings for details.`;
};

export function getProviderUpdateProgressToastView(input: {
  readonly providers: ReadonlyArray<ServerProvider>;
  readonly providerCount: number;
}): ProviderUpdateToastView {
  const providers = representativesByDriver(input.providers);
  const failed = providers.filter((provider) => provider.updateState?.status === "failed");
  if (failed.length > 0) {
    return { phase: "failed", type: "error", title: failed.length === 1 ? "Provider update failed" : "Provider updates failed", description: failedDescription(failed) };
  }
  const unchanged = providers.filter((provider) => provider.updateState?.status === "unchanged");
  if (unchanged.length > 0) {
    const one = unchanged.length === 1;
    return {
      phase: "unchanged",
      type: "warning",
      title: one ? "Provider still needs an update" : "Providers still need updates",
      description: `${namesOf(unchanged)} ${one ? "still appears" : "still appear"} outdated. Check provider settings for details.`,
    };
  }
  if (providers.some(isProviderUpdateActive)) return getProviderUpdateRunningToastView(input.providerCount);
  const done = providers.length >= input.providerCount && providers.every((provider) => provider.updateState?.status === "succeeded" || !isProviderUpdateCandidate(provider));
  if (done) {
    const one = input.providerCount === 1;
    return {
      phase: "succeeded",
      type: "success",
      title: one ? "Provider updated" : "Provider updates finished",
      description: one ? "New sessions will use the updated provider." : "New sessions will use the updated providers.",
      dismissAfterVisibleMs: PROVIDER_UPDATE_SUCCESS_VISIBLE_MS,
    };
  }
  return getProviderUpdateRunningToastView(input.providerCount);
}

export const isTerminalProviderUpdatePhase = (phase: ProviderUpdatePhase): boolean => phase === "succeeded" || phase === "failed" || phase === "unchanged";

/** Per instance, the snapshot with the latest check. */
const latestPerInstance = (providers: ReadonlyArray<ServerProvider>): ServerProvider[] => {
  const kept = new Map<string, ServerProvider>();
  for (const provider of providers) {
    const current = kept.get(provider.instanceId);
    if (!current || provider.checkedAt >= current.checkedAt) kept.set(provider.instanceId, provider);
  }
  return [...kept.values()];
};

export function collectUpdatedProviderSnapshots(input: {
  readonly results: ReadonlyArray<ProviderUpdateResult>;
  readonly providerInstanceIds: ReadonlyArray<string>;
}): ServerProvider[] {
  const wanted = new Set(input.providerInstanceIds);
  return latestPerInstance(input.results.flatMap((result) => (result.ok ? result.providers.filter((provider) => wanted.has(provider.instanceId)) : [])));
}

const messageOf = (error: unknown): string => {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") return (error as { message: string }).message;
  return FALLBACK_FAILURE;
};

export function firstFailedProviderUpdateMessage(results: ReadonlyArray<ProviderUpdateResult>): string | null {
  const failed = results.find((result) => !result.ok);
  return failed && !failed.ok ? messageOf(failed.error) : null;
}

const OUTCOMES = ["failed", "unchanged", "succeeded"] as const;
type Outcome = (typeof OUTCOMES)[number];

const outcomePill = (outcome: Outcome, providers: ReadonlyArray<ServerProvider>): ProviderUpdateSidebarPillView => {
  const key = `${outcome}:${providers
    .map((provider) => [provider.driver, provider.updateState?.finishedAt ?? "pending", provider.updateState?.message ?? ""].join(":"))
    .sort()
    .join("|")}`;
  const [only] = providers;
  const one = providers.length === 1 && only !== undefined;
  const name = only ? providerDisplayName(only.driver) : "";
  const latest = only?.versionAdvisory?.latestVersion;
  if (outcome === "failed") {
    return {
      key,
      tone: "error",
      dismissible: true,
      title: one ? (latest ? `${name} ${versionText(latest)} update failed` : `${name} update failed`) : `${providers.length} provider updates failed`,
      description: failedDescription(providers),
    };
  }
  if (outcome === "unchanged") {
    return {
      key,
      tone: "warning",
      dismissible: true,
      title: one ? `${name} still needs an update` : `${providers.length} providers still need updates`,
      description: `${namesOf(providers)} ${one ? "still appears" : "still appear"} outdated. Review provider settings for details.`,
    };
  }
  const version = only?.version ?? latest;
  return {
    key,
    tone: "success",
    dismissAfterVisibleMs: PROVIDER_UPDATE_SUCCESS_VISIBLE_MS,
    title: one ? (version ? `${name} updated: ${versionText(version)}` : `${name} updated`) : `${providers.length} providers updated`,
    description: one ? "New sessions will use the updated provider." : "New sessions will use the updated providers.",
  };
};

/** The sidebar's notice: a running update first, else the newest recent outcome not yet dismissed. */
export function getProviderUpdateSidebarPillView(
  providers: ReadonlyArray<ServerProvider>,
  options: { readonly visibleAfterIso?: string | null; readonly dismissedKeys?: ReadonlySet<string> } = {},
): ProviderUpdateSidebarPillView | null {
  const list = representativesByDriver(providers);
  const active = list.filter(isProviderUpdateActive);
  if (active.length > 0) {
    const one = active.length === 1 && active[0] !== undefined;
    return {
      key: `loading:${active
        .map((provider) => `${provider.driver}:${provider.updateState?.status ?? ""}`)
        .sort()
        .join("|")}`,
      tone: "loading",
      title: one ? `Updating ${providerDisplayName(active[0]!.driver)}` : `Updating ${active.length} providers`,
      description: one ? `${namesOf(active)} update in progress.` : `${namesOf(active)} updates are in progress.`,
    };
  }
  const after = options.visibleAfterIso ?? null;
  const recent = list.filter((provider) => {
    const status = provider.updateState?.status;
    if (status !== "failed" && status !== "unchanged" && status !== "succeeded") return false;
    if (after === null) return true;
    const finishedAt = provider.updateState?.finishedAt;
    return !!finishedAt && finishedAt >= after;
  });
  const latestFinish = (members: ReadonlyArray<ServerProvider>) =>
    members.reduce((latest, provider) => {
      const at = provider.updateState?.finishedAt ?? "";
      return at > latest ? at : latest;
    }, "");
  const pills = OUTCOMES.flatMap((outcome) => {
    const members = recent.filter((provider) => provider.updateState?.status === outcome);
    return members.length > 0 ? [{ view: outcomePill(outcome, members), at: latestFinish(members) }] : [];
  });
  // newest first; a stable sort keeps failed, unchanged, succeeded for equal times
  pills.sort((a, b) => (a.at === b.at ? 0 : a.at > b.at ? -1 : 1));
  const dismissed = options.dismissedKeys ?? new Set<string>();
  return pills.find((pill) => !dismissed.has(pill.view.key))?.view ?? null;
}
