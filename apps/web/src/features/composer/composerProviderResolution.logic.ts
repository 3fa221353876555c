// Which configured provider instance, and which model, a send from the composer would use.
import type { ModelSelection, ServerProvider } from "@kavri/contracts";
import { isProviderAvailable } from "@kavri/contracts";

/** The model selection used while no provider is available. */
export const NO_PROVIDER_MODEL_SELECTION = { instanceId: "kavricode_no_provider", model: "" } as const;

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

interface ProviderEnableSettings {
  readonly providers?: Readonly<Record<string, { readonly enabled?: boolean } | undefined>>;
  readonly providerInstances?: Readonly<Record<string, { readonly enabled?: boolean } | undefined>>;
}

/**
 * The snapshots with the user's settings laid over them: an instance or driver turned off in the settings is not
 * offered, whatever the server last reported. Unchanged snapshots keep their identity.
 */
export function applyProviderEnableSettings<T extends ProviderEntry>(entries: ReadonlyArray<T>, settings: unknown): ReadonlyArray<T> {
  const given = (settings ?? {}) as ProviderEnableSettings;
  const off = (entry: T) => given.providerInstances?.[entry.instanceId]?.enabled === false || given.providers?.[entry.driver]?.enabled === false;
  return entries.some((entry) => entry.enabled && off(entry)) ? entries.map((entry) => (entry.enabled && off(entry) ? { ...entry, enabled: false } : entry)) : entries;
}

const usable = (entry: ProviderEntry) => entry.enabled && isProviderAvailable(entry);

/** Default instances first within each driver kind, otherwise in the server's order. */
export function sortProviderEntries<T extends ProviderEntry>(entries: ReadonlyArray<T>): T[] {
  const order = new Map<string, number>();
  entries.forEach((entry) => {
    if (!order.has(entry.driver)) order.set(entry.driver, order.size);
  });
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort(
      (a, b) =>
        order.get(a.entry.driver)! - order.get(b.entry.driver)! ||
        Number(b.entry.isDefault ?? false) - Number(a.entry.isDefault ?? false) ||
        a.index - b.index,
    )
    .map((item) => item.entry);
}

function resolveSelectable(entries: ReadonlyArray<ProviderEntry>): ProviderEntry | undefined {
  return entries.find((entry) => usable(entry) && entry.status === "ready") ?? entries.find((entry) => usable(entry) && entry.status !== "error");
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
