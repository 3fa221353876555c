// Which configured provider instance, and which model, a send from the composer would use.
import type { ModelSelection, ServerProvider } from "@kavri/contracts";
import { isProviderAvailable } from "@kavri/contracts";
import { formatProviderDisplayName } from "../../lib/contextWindow.ts";
import {
  getProviderDisplayName,
  instanceEnabledInSettings,
  NO_PROVIDER_MODEL_SELECTION,
  resolveSelectableProviderInstanceEntry,
  sortProviderInstanceEntries,
} from "../modelPicker/index.ts";

/** The model selection used while no provider is available. */
export { NO_PROVIDER_MODEL_SELECTION };

export type ProviderEntry = Pick<ServerProvider, "instanceId" | "driver" | "enabled" | "status" | "availability" | "continuation" | "models" | "slashCommands" | "skills"> & {
  readonly isDefault?: boolean;
};

export interface ProviderResolutionInput {
  readonly providers: ReadonlyArray<ProviderEntry>;
  readonly lockedProvider: string | null;
  readonly draftActiveProvider: string | null;
  readonly sessionInstanceId: string | null;
  readonly threadSelection: ModelSelection | null | undefined;
  readonly projectSelection: ModelSelection | null | undefined;
  readonly hasActiveThread: boolean;
}

export interface ProviderResolution {
  readonly selectedInstanceId: string;
  readonly selectedEntry: ProviderEntry | null;
  readonly selectedDriverKind: string;
  readonly lockedGroupKey: string | null;
}

/**
 * The snapshots with the user's settings laid over them, by the instance entries' rule: an instance turned off in
 * the settings, or a custom one no longer in them, is not offered whatever the server last reported. Unchanged
 * snapshots keep their identity.
 */
export function applyProviderEnableSettings<T extends ProviderEntry>(entries: ReadonlyArray<T>, settings: unknown): ReadonlyArray<T> {
  const enabledOf = (entry: T) => instanceEnabledInSettings(settings, { instanceId: entry.instanceId, driverKind: entry.driver, enabled: entry.enabled });
  return entries.some((entry) => enabledOf(entry) !== entry.enabled) ? entries.map((entry) => (enabledOf(entry) === entry.enabled ? entry : { ...entry, enabled: enabledOf(entry) })) : entries;
}

const usable = (entry: ProviderEntry) => entry.enabled && isProviderAvailable(entry);

/** Default instances first within each driver kind, otherwise in the server's order. */
export function sortProviderEntries<T extends ProviderEntry>(entries: ReadonlyArray<T>): T[] {
  return sortProviderInstanceEntries(entries.map((entry) => ({ entry, driverKind: entry.driver, isDefault: entry.isDefault ?? (entry.instanceId as string) === entry.driver }))).map(
    (item) => item.entry,
  );
}

const asEntry = (entry: ProviderEntry) => ({ instanceId: entry.instanceId, enabled: entry.enabled, isAvailable: isProviderAvailable(entry), status: entry.status, entry });

function resolveSelectable(entries: ReadonlyArray<ProviderEntry>): ProviderEntry | undefined {
  return resolveSelectableProviderInstanceEntry(entries.map(asEntry))?.entry;
}

export function resolveComposerProvider(input: ProviderResolutionInput): ProviderResolution {
  const entries = sortProviderEntries(input.providers);
  const byId = (id: string | null | undefined) => (id ? entries.find((entry) => entry.instanceId === id) : undefined);
  const threadProvider = input.sessionInstanceId ?? input.threadSelection?.instanceId ?? input.projectSelection?.instanceId ?? null;
  const requestedDriver =
    input.lockedProvider ?? byId(input.draftActiveProvider ?? threadProvider)?.driver ?? entries[0]?.driver ?? "unconfigured";
  const lockedGroupKey =
    input.lockedProvider !== null && input.hasActiveThread
      ? (byId(input.sessionInstanceId ?? input.threadSelection?.instanceId)?.continuation?.groupKey ?? null)
      : null;
  const compatible = (entry: ProviderEntry) =>
    (input.lockedProvider === null || entry.driver === input.lockedProvider) &&
    (lockedGroupKey === null || entry.continuation?.groupKey === lockedGroupKey);

  let selected: ProviderEntry | undefined;
  for (const candidate of [input.draftActiveProvider, input.sessionInstanceId, input.threadSelection?.instanceId, input.projectSelection?.instanceId]) {
    const entry = byId(candidate);
    if (entry && usable(entry) && compatible(entry)) {
      selected = entry;
      break;
    }
  }
  if (!selected) {
    const pool = entries.filter(compatible);
    selected = resolveSelectable(pool.filter((entry) => entry.driver === requestedDriver)) ?? resolveSelectable(pool);
  }
  return {
    selectedInstanceId: selected?.instanceId ?? NO_PROVIDER_MODEL_SELECTION.instanceId,
    selectedEntry: selected ?? null,
    selectedDriverKind: selected?.driver ?? requestedDriver,
    lockedGroupKey,
  };
}

/** Whether two resolutions pick the same instance, entry, driver kind and group: an equal one keeps the previous. */
export const sameProviderResolution = (a: ProviderResolution, b: ProviderResolution): boolean =>
  a === b ||
  (a.selectedInstanceId === b.selectedInstanceId && a.selectedEntry === b.selectedEntry && a.selectedDriverKind === b.selectedDriverKind && a.lockedGroupKey === b.lockedGroupKey);

export interface ComposerPlaceholderInput {
  readonly approvalDetail: string | null | undefined;
  readonly approvalPending: boolean;
  readonly questionPending: boolean;
  readonly projectSelectionRequired: boolean;
  readonly providerAvailable: boolean;
  readonly suggestion: string | null;
  readonly phase: string;
}

export function composerPlaceholder(input: ComposerPlaceholderInput): string {
  if (input.approvalPending) return input.approvalDetail || "Resolve this approval request to continue";
  if (input.questionPending) return "Type your own answer, or leave this blank to use the selected option";
  if (input.projectSelectionRequired) return "Choose a project above to start a thread";
  if (!input.providerAvailable) return "Enable a provider in Settings to send a message";
  if (input.suggestion) return `${input.suggestion}  ⇥`;
  if (input.phase === "disconnected") return "Ask for follow-up changes or attach images";
  return "Ask anything, @tag files/folders, $use skills, or / for commands";
}

/**
 * The agent the context meter speaks of: the thread's saved provider, by its driver's display name when its
 * instance is reported, else by the instance id; none for a thread without a saved selection.
 */
export function contextMeterProviderName(
  providers: ReadonlyArray<Pick<ServerProvider, "instanceId" | "driver" | "displayName">>,
  savedSelection: Pick<ModelSelection, "instanceId"> | null | undefined,
): string | undefined {
  const saved = savedSelection?.instanceId;
  if (saved === undefined || saved === "") return undefined;
  const snapshot = providers.find((provider) => provider.instanceId === saved);
  return snapshot ? getProviderDisplayName(providers, snapshot.driver) : formatProviderDisplayName(saved);
}
