// The configured provider instances as the picker and settings list them, derived from the server's snapshots
// with the user's provider settings laid over them.
import { isProviderAvailable, type ServerProvider, type ServerProviderModel } from "@kavri/contracts";
import { driverDisplayLabel } from "./providerModels.ts";

export interface ProviderInstanceEntry {
  readonly instanceId: string;
  readonly driverKind: string;
  readonly displayName: string;
  readonly accentColor?: string;
  readonly continuationGroupKey?: string;
  readonly enabled: boolean;
  readonly isAvailable: boolean;
  readonly status: ServerProvider["status"];
  readonly message?: string;
  readonly isDefault: boolean;
  readonly models: readonly ServerProviderModel[];
}

interface InstanceSettingsView {
  readonly providers?: Readonly<Record<string, { readonly enabled?: boolean } | undefined>>;
  readonly providerInstances?: Readonly<
    Record<string, { readonly enabled?: boolean; readonly displayName?: string; readonly accentColor?: string } | undefined>
  >;
}

/** One entry per snapshot, default instances first within each driver kind, otherwise in the server's order. */
export function deriveProviderInstanceEntries(providers: readonly ServerProvider[], settings: unknown): ProviderInstanceEntry[] {
  const given = (typeof settings === "object" && settings !== null ? settings : {}) as InstanceSettingsView;
  const driverRank = new Map<string, number>();
  for (const provider of providers) if (!driverRank.has(provider.driver)) driverRank.set(provider.driver, driverRank.size);
  const entries = providers.map((provider): ProviderInstanceEntry => {
    const overlay = given.providerInstances?.[provider.instanceId];
    const off = overlay?.enabled === false || given.providers?.[provider.driver]?.enabled === false;
    const displayName = overlay?.displayName?.trim() || provider.displayName?.trim() || driverDisplayLabel(provider.driver);
    const accentColor = overlay?.accentColor ?? provider.accentColor;
    return {
      instanceId: provider.instanceId,
      driverKind: provider.driver,
      displayName,
      ...(accentColor ? { accentColor } : {}),
      ...(provider.continuation ? { continuationGroupKey: provider.continuation.groupKey } : {}),
      enabled: provider.enabled && !off,
      isAvailable: isProviderAvailable(provider),
      status: provider.status,
      ...(provider.message ? { message: provider.message } : {}),
      isDefault: (provider.instanceId as string) === provider.driver,
      models: provider.models,
    };
  });
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => driverRank.get(a.entry.driverKind)! - driverRank.get(b.entry.driverKind)! || Number(b.entry.isDefault) - Number(a.entry.isDefault) || a.index - b.index)
    .map((item) => item.entry);
}

/** Shown on the rail: enabled. */
export const isProviderInstancePickerVisible = (entry: ProviderInstanceEntry): boolean => entry.enabled;

/** Contributes rows: enabled, available and ready. */
export const isProviderInstancePickerReady = (entry: ProviderInstanceEntry): boolean => entry.enabled && entry.isAvailable && entry.status === "ready";
