// Provider updates across the local backends (the page's own server and the desktop's other local ones): one group
// per backend with what one click there can update, the key an offer of them is shown and dismissed under, the
// reduction of several backends' answers, and the status each backend's row shows. Pure functions.
import type { ServerProvider } from "@kavri/contracts";
import {
  canOneClickUpdateProviderCandidate,
  collectProviderUpdateCandidates,
  providerDisplayName,
  type ProviderUpdateSidebarPillView,
  type ProviderUpdateToastView,
} from "./providerUpdates.logic.ts";

export type EnvironmentUpdateConnectionState = "connecting" | "ready" | "disconnected" | "error";

export interface LocalEnvironmentProvidersInput {
  readonly environmentId: string;
  readonly label: string;
  readonly isPrimary: boolean;
  readonly connectionState: EnvironmentUpdateConnectionState;
  readonly providers: ReadonlyArray<ServerProvider>;
}

export interface LocalEnvironmentUpdateGroup {
  readonly environmentId: string;
  readonly label: string;
  readonly isPrimary: boolean;
  /** Its backend is still connecting (a second local backend can take a while to boot). */
  readonly isSettling: boolean;
  /** Its outdated programs that one click there updates, one per program. */
  readonly candidates: ReadonlyArray<ServerProvider>;
  /** Its whole list, from which live progress is read. */
  readonly providers: ReadonlyArray<ServerProvider>;
}

/** One backend's answer for one program: the targeted instance after the update, or null when it was not reported. */
export interface LocalProviderUpdateOutcome {
  readonly environmentId: string;
  readonly isPrimary: boolean;
  readonly driver: string;
  readonly instanceId: string;
  readonly provider: ServerProvider | null;
}

export type SettledProviderUpdateOutcome = PromiseSettledResult<LocalProviderUpdateOutcome>;

export type ProviderUpdateRowStatusKind = "idle" | "loading" | "success" | "failed" | "unchanged";

export interface ProviderUpdateRowStatus {
  readonly kind: ProviderUpdateRowStatusKind;
  readonly text: string;
}

const FALLBACK_FAILURE = "Provider update failed.";

const reasonMessage = (reason: unknown): string =>
  reason instanceof Error && reason.message
    ? reason.message
    : typeof reason === "object" && reason !== null && typeof (reason as { message?: unknown }).message === "string" && (reason as { message: string }).message
      ? (reason as { message: string }).message
      : FALLBACK_FAILURE;

export function firstRejectedProviderUpdateMessage(outcomes: ReadonlyArray<SettledProviderUpdateOutcome>): string | null {
  const rejected = outcomes.find((outcome) => outcome.status === "rejected");
  return rejected && rejected.status === "rejected" ? reasonMessage(rejected.reason) : null;
}

const SEVERITY: Readonly<Record<string, number>> = { succeeded: 1, queued: 2, running: 2, unchanged: 3, failed: 4 };
const severityOf = (provider: ServerProvider): number => SEVERITY[provider.updateState?.status ?? ""] ?? 0;

/**
 * The worst reported snapshot per program. Each backend has its own instance ids for the same program, so
 * filtering by the page's own ids would hide a second backend's failure.
 */
export function collectProviderUpdateOutcomeSnapshots(outcomes: ReadonlyArray<SettledProviderUpdateOutcome>): ServerProvider[] {
  const kept = new Map<string, ServerProvider>();
  for (const outcome of outcomes) {
    if (outcome.status !== "fulfilled" || outcome.value.provider === null) continue;
    const current = kept.get(outcome.value.driver);
    if (!current || severityOf(outcome.value.provider) > severityOf(current)) kept.set(outcome.value.driver, outcome.value.provider);
  }
  return [...kept.values()];
}

const OS_LABELS: Readonly<Record<string, string>> = { windows: "Windows", darwin: "macOS", linux: "Linux" };

/** The page's own backend is named by its system, which keeps two local rows apart (its catalogue label may be the account name). */
export const deriveEnvironmentDisplayLabel = (os: string | null | undefined, fallback: string): string => (os ? OS_LABELS[os] : undefined) ?? fallback;

export function buildLocalEnvironmentUpdateGroups(inputs: ReadonlyArray<LocalEnvironmentProvidersInput>): {
  readonly groups: LocalEnvironmentUpdateGroup[];
  readonly isAnySettling: boolean;
} {
  const groups = inputs.map((input) => ({
    environmentId: input.environmentId,
    label: input.label,
    isPrimary: input.isPrimary,
    isSettling: input.connectionState === "connecting",
    candidates: collectProviderUpdateCandidates(input.providers).filter((candidate) => canOneClickUpdateProviderCandidate(candidate, input.providers)),
    providers: input.providers,
  }));
  return { groups, isAnySettling: groups.some((group) => group.isSettling) };
}

export const environmentGroupsWithUpdates = (groups: ReadonlyArray<LocalEnvironmentUpdateGroup>): LocalEnvironmentUpdateGroup[] =>
  groups.filter((group) => group.candidates.length > 0);

/** The same offered updates on the same backends always give the same key; null when no backend has one. */
export function localEnvironmentUpdateNotificationKey(groups: ReadonlyArray<LocalEnvironmentUpdateGroup>): string | null {
  const parts = environmentGroupsWithUpdates(groups).map(
    (group) =>
      `${group.environmentId}=${group.candidates
        .map((candidate) => `${candidate.driver}:${candidate.versionAdvisory?.latestVersion ?? ""}`)
        .sort()
        .join(",")}`,
  );
  return parts.length === 0 ? null : parts.sort().join("|");
}

const UPDATING: ProviderUpdateRowStatus = { kind: "loading", text: "Updating…" };
const UPDATED: ProviderUpdateRowStatus = { kind: "success", text: "Updated" };

export function resolveEnvironmentUpdateRowStatus(input: {
  readonly group: LocalEnvironmentUpdateGroup;
  readonly error: string | null;
  readonly result: ProviderUpdateToastView | null;
  readonly pill: ProviderUpdateSidebarPillView | null;
  readonly isPending: boolean;
}): ProviderUpdateRowStatus {
  if (input.error) return { kind: "failed", text: input.error };
  const result = input.result;
  if (result?.phase === "succeeded") return UPDATED;
  if (result?.phase === "failed") return { kind: "failed", text: result.description };
  if (result?.phase === "unchanged") return { kind: "unchanged", text: result.description };
  // a result of another phase falls through: live server state can still carry the row to its outcome
  const pill = input.pill;
  if (pill?.tone === "success") return UPDATED;
  if (pill?.tone === "error") return { kind: "failed", text: pill.description };
  if (pill?.tone === "warning") return { kind: "unchanged", text: pill.description };
  if (pill?.tone === "loading") return UPDATING;
  if (result || input.isPending) return UPDATING;
  return { kind: "idle", text: input.group.candidates.map((candidate) => providerDisplayName(candidate.driver)).join(", ") };
}

/** A catalogue environment as the popover reads it. */
export interface LocalEnvironmentSource {
  readonly environmentId: string;
  readonly label: string;
  /** The page's own backend or another local backend of the desktop; SSH, relay and remote servers are not. */
  readonly isLocal: boolean;
  /** Another local backend of the desktop (not the page's own). */
  readonly isDesktopLocal: boolean;
  /** Its presented connection phase; null while unknown. */
  readonly phase: string | null;
  /** The system its server reports; null until its configuration arrives. */
  readonly os: string | null;
  /** Null until its server configuration has arrived. */
  readonly providers: ReadonlyArray<ServerProvider> | null;
}

const connectionStateOf = (phase: string | null): EnvironmentUpdateConnectionState => {
  switch (phase) {
    case "connected":
      return "ready";
    case "error":
      return "error";
    case "offline":
      return "disconnected";
    default:
      // "available" is not yet confirmed serving: it may still bring updates
      return "connecting";
  }
};

/** The local backends, the page's own first, as update groups. */
export function localEnvironmentUpdateGroups(
  environments: ReadonlyArray<LocalEnvironmentSource>,
  primaryEnvironmentId: string | null,
): ReturnType<typeof buildLocalEnvironmentUpdateGroups> {
  const local = environments.filter((environment) => environment.isLocal);
  const inputs = local.map((environment): LocalEnvironmentProvidersInput => {
    const isPrimary = environment.environmentId === primaryEnvironmentId;
    return {
      environmentId: environment.environmentId,
      isPrimary,
      label: isPrimary ? deriveEnvironmentDisplayLabel(environment.os, environment.label) : environment.label,
      // The page's own backend serves this page: it is ready whenever its providers are known. Another one is
      // still settling until its configuration (its providers) has arrived, even once connected: otherwise the
      // popover opens on a partial set and is replaced a moment later.
      connectionState: isPrimary ? "ready" : environment.providers === null && environment.phase === "connected" ? "connecting" : connectionStateOf(environment.phase),
      providers: environment.providers ?? [],
    };
  });
  const ordered = [...inputs.filter((input) => input.isPrimary), ...inputs.filter((input) => !input.isPrimary)];
  return buildLocalEnvironmentUpdateGroups(ordered);
}
