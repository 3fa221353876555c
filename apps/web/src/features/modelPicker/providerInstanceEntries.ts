// The configured provider instances as every picker and settings list sees them: one entry per server snapshot,
// labelled so that two instances of one driver stay apart, with the user's enable settings laid over them, and the
// rules that pick a usable instance when a stored selection no longer points at one.
import {
  ClaudeSettings,
  CodexSettings,
  DEFAULT_MODEL_BY_PROVIDER,
  isProviderAvailable,
  PROVIDER_DISPLAY_NAMES,
  type ModelSelection,
  type ServerProvider,
  type ServerProviderModel,
} from "@kavri/contracts";
import { formatProviderDriverKindLabel } from "./providerModels.ts";

export interface ProviderInstanceEntry {
  readonly instanceId: string;
  readonly driverKind: string;
  readonly displayName: string;
  readonly accentColor?: string;
  readonly continuationGroupKey?: string;
  readonly enabled: boolean;
  readonly installed: boolean;
  readonly isAvailable: boolean;
  readonly status: ServerProvider["status"];
  readonly message?: string;
  readonly isDefault: boolean;
  readonly snapshot: ServerProvider;
  readonly models: readonly ServerProviderModel[];
}

/** A placeholder for a draft with no provider it can target; never stored or sent. */
export const NO_PROVIDER_MODEL_SELECTION = { instanceId: "kavricode_no_provider", model: "" } as const;

/** A driver this build ships: the settings pages render its form from the schema's annotations. */
export interface ProviderClientDefinition {
  readonly value: string;
  readonly label: string;
  readonly settingsSchema: typeof CodexSettings | typeof ClaudeSettings;
  readonly badgeLabel?: string;
}

export const DRIVER_OPTIONS: readonly ProviderClientDefinition[] = [
  { value: "codex", label: "Codex", settingsSchema: CodexSettings },
  { value: "claudeAgent", label: "Claude", settingsSchema: ClaudeSettings },
];

export const DRIVER_OPTION_BY_VALUE: Readonly<Record<string, ProviderClientDefinition>> = Object.fromEntries(
  DRIVER_OPTIONS.map((option) => [option.value, option]),
);

export const getDriverOption = (driverKind: string | null | undefined): ProviderClientDefinition | undefined =>
  driverKind ? DRIVER_OPTION_BY_VALUE[driverKind] : undefined;

const driverLabel = (driverKind: string): string => PROVIDER_DISPLAY_NAMES[driverKind] ?? formatProviderDriverKindLabel(driverKind);

/** `codex_personal` reads "Codex Personal", `myCustomInstance` reads "My Custom Instance". */
export function humanizeInstanceId(instanceId: string): string {
  return instanceId
    .replace(/[_-]+/gu, " ")
    .replace(/([a-z])([A-Z])/gu, "$1 $2")
    .split(" ")
    .filter((piece) => piece.length > 0)
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(" ");
}

/** The trimmed colour when it is `#` and six hex digits (case kept), else nothing. */
export function normalizeProviderAccentColor(value: string | null | undefined): string | undefined {
  const trimmed = value?.trim();
  return trimmed && /^#[0-9a-fA-F]{6}$/u.test(trimmed) ? trimmed : undefined;
}

function entryDisplayName(provider: ServerProvider, isDefault: boolean): string {
  const label = driverLabel(provider.driver);
  const given = provider.displayName?.trim() ?? "";
  // the server stamps the driver's label on every instance of it; a custom one is told apart by its id
  if (given && given !== label) return given;
  if (!isDefault) {
    const humanized = humanizeInstanceId(provider.instanceId);
    if (humanized) return humanized;
  }
  return given || label;
}

/** One entry per snapshot, in the server's order. */
export function deriveProviderInstanceEntries(providers: readonly ServerProvider[]): ProviderInstanceEntry[] {
  return providers.map((provider) => {
    const isDefault = (provider.instanceId as string) === provider.driver;
    const accentColor = normalizeProviderAccentColor(provider.accentColor);
    return {
      instanceId: provider.instanceId,
      driverKind: provider.driver,
      displayName: entryDisplayName(provider, isDefault),
      ...(accentColor ? { accentColor } : {}),
      ...(provider.continuation ? { continuationGroupKey: provider.continuation.groupKey } : {}),
      enabled: provider.enabled,
      installed: provider.installed,
      isAvailable: isProviderAvailable(provider),
      status: provider.status,
      ...(provider.message ? { message: provider.message } : {}),
      isDefault,
      snapshot: provider,
      models: provider.models,
    };
  });
}

interface InstanceSettingsView {
  readonly providers?: Readonly<Record<string, { readonly enabled?: boolean } | undefined>>;
  readonly providerInstances?: Readonly<Record<string, { readonly enabled?: boolean } | undefined>>;
}

/**
 * Whether the settings have an instance enabled, so pickers follow a write at once: its own record decides; a
 * default instance without one follows the driver's built-in record; a custom instance that left the settings
 * (just deleted) is off although the server still reports it.
 */
export function instanceEnabledInSettings(
  settings: unknown,
  instance: { readonly instanceId: string; readonly driverKind: string; readonly enabled: boolean },
): boolean {
  const given = (typeof settings === "object" && settings !== null ? settings : {}) as InstanceSettingsView;
  const instances = given.providerInstances;
  if (instances && Object.prototype.hasOwnProperty.call(instances, instance.instanceId)) return instances[instance.instanceId]?.enabled ?? true;
  // settings not read yet say nothing about a custom instance
  if (instance.instanceId !== instance.driverKind) return instances ? false : instance.enabled;
  const legacy = given.providers?.[instance.driverKind];
  return legacy !== undefined ? (legacy.enabled ?? true) : instance.enabled;
}

/** The settings' enable flags over the entries; an unchanged entry keeps its identity. */
export function applyProviderInstanceSettings(entries: readonly ProviderInstanceEntry[], settings: unknown): ProviderInstanceEntry[] {
  return entries.map((entry) => {
    const enabled = instanceEnabledInSettings(settings, entry);
    return enabled === entry.enabled ? entry : { ...entry, enabled };
  });
}

/** Grouped by driver kind in order of first appearance; each group's default instances before its custom ones. */
export function sortProviderInstanceEntries<T extends { readonly driverKind: string; readonly isDefault: boolean }>(entries: readonly T[]): T[] {
  const groups = new Map<string, { defaults: T[]; customs: T[] }>();
  for (const entry of entries) {
    let group = groups.get(entry.driverKind);
    if (!group) groups.set(entry.driverKind, (group = { defaults: [], customs: [] }));
    (entry.isDefault ? group.defaults : group.customs).push(entry);
  }
  return [...groups.values()].flatMap((group) => [...group.defaults, ...group.customs]);
}

/** What the pickers list: the snapshots, overlaid with the settings and sorted. */
export const providerInstanceEntriesFor = (providers: readonly ServerProvider[], settings: unknown): ProviderInstanceEntry[] =>
  sortProviderInstanceEntries(applyProviderInstanceSettings(deriveProviderInstanceEntries(providers), settings));

/** Shown on the rail: enabled. */
export const isProviderInstancePickerVisible = (entry: ProviderInstanceEntry): boolean => entry.enabled;

/** Contributes rows: enabled, available and ready. */
export const isProviderInstancePickerReady = (entry: Pick<ProviderInstanceEntry, "enabled" | "isAvailable" | "status">): boolean =>
  entry.enabled && entry.isAvailable && entry.status === "ready";

/** The default model of one instance (never of its driver: a custom instance may serve another list). */
export function getDefaultProviderInstanceModel(providers: readonly ServerProvider[], instanceId: string): string | undefined {
  const provider = providers.find((candidate) => candidate.instanceId === instanceId);
  if (!provider) return undefined;
  const models = provider.models;
  return (
    models.find((model) => model.isDefault === true && !model.isCustom)?.slug ??
    models.find((model) => !model.isCustom)?.slug ??
    models[0]?.slug ??
    DEFAULT_MODEL_BY_PROVIDER[provider.driver]
  );
}

/**
 * The entry a new selection may use: the one asked for when enabled and available (even in error), else the first
 * ready one, else the first enabled and available one not in error. An unavailable entry is never a fallback.
 */
export function resolveSelectableProviderInstanceEntry<T extends Pick<ProviderInstanceEntry, "instanceId" | "enabled" | "isAvailable" | "status">>(
  entries: readonly T[],
  instanceId?: string | null,
): T | undefined {
  if (instanceId) {
    const asked = entries.find((entry) => entry.instanceId === instanceId);
    if (asked && asked.enabled && asked.isAvailable) return asked;
  }
  return entries.find(isProviderInstancePickerReady) ?? entries.find((entry) => entry.enabled && entry.isAvailable && entry.status !== "error");
}

export const resolveSelectableProviderInstance = (providers: readonly ServerProvider[], instanceId?: string | null): string | undefined =>
  resolveSelectableProviderInstanceEntry(deriveProviderInstanceEntries(providers), instanceId)?.instanceId;

/** The selection to store for a project or a new thread; a fallback instance gets its own default model, never the old one. */
export function resolveDefaultProviderModelSelection(providers: readonly ServerProvider[], selection?: ModelSelection | null): ModelSelection | null {
  const instanceId = resolveSelectableProviderInstance(providers, selection?.instanceId);
  if (!instanceId) return null;
  if (selection && instanceId === selection.instanceId) return selection;
  const model = getDefaultProviderInstanceModel(providers, instanceId);
  return model ? ({ instanceId, model } as ModelSelection) : null;
}

/** The driver kind behind a selection, looked up by instance (a custom id such as `claude_openrouter` is no driver). */
export function resolveProviderDriverKindForInstanceSelection(
  entries: readonly Pick<ProviderInstanceEntry, "instanceId" | "driverKind">[],
  selection: Pick<ModelSelection, "instanceId"> | null | undefined,
): string | undefined {
  return selection ? entries.find((entry) => entry.instanceId === selection.instanceId)?.driverKind : undefined;
}
