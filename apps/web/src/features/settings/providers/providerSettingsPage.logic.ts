// The providers page's rules: which device it shows and what this session may do there, the rows of that
// device's instances (default slots first), and the settings patches each card action writes.
import {
  DEFAULT_SERVER_SETTINGS,
  type ProviderInstanceConfig,
  type ServerProvider,
  type UnifiedSettings,
} from "@kavri/contracts";
import { buildProviderInstanceUpdatePatch } from "../providerInstancePatch.ts";
import { DRIVER_OPTIONS } from "../../modelPicker/index.ts";

export const OPERATE_SCOPE = "orchestration:operate";

export interface ProviderDevice {
  readonly environmentId: string;
  readonly label: string;
}

export function buildProviderEnvironmentOptions<T extends ProviderDevice>(devices: readonly T[], primaryId: string | null): T[] {
  const collator = new Intl.Collator();
  return [...devices].sort(
    (a, b) =>
      Number(b.environmentId === primaryId) - Number(a.environmentId === primaryId) ||
      collator.compare(a.label, b.label) ||
      (a.environmentId < b.environmentId ? -1 : a.environmentId > b.environmentId ? 1 : 0),
  );
}

/** The picked device while present (the pick is kept while it is absent), else the primary, else the first. */
export function resolveSelectedProviderEnvironmentId(devices: readonly ProviderDevice[], picked: string | null, primaryId: string | null): string | null {
  if (picked !== null && devices.some((device) => device.environmentId === picked)) return picked;
  if (primaryId !== null && devices.some((device) => device.environmentId === primaryId)) return primaryId;
  return devices[0]?.environmentId ?? null;
}

export type ProviderOperateAccess = "granted" | "denied" | "pending";

export interface SessionStateView {
  readonly authenticated: boolean;
  readonly scopes?: readonly string[] | undefined;
  readonly expiresAt?: unknown;
  readonly ownerDevice?: boolean | undefined;
}

/**
 * Whether the credential acts as the server's owner: the owner's own token never expires, while a paired session
 * always does, unless the server marks it as the owner's own device (the desktop that reached the machine over SSH).
 */
export const sessionActsAsOwner = (session: SessionStateView): boolean =>
  session.authenticated && (session.ownerDevice === true || session.expiresAt === undefined || session.expiresAt === null);

/**
 * What a remote device's credential allows. A failed session fetch is a transport problem, not a refusal: the page
 * stays editable and the server still refuses what the credential may not do. A server too old to report scopes
 * is taken as allowing.
 *
 * With `ownerOnly`, for the changes the server takes only from its owner whatever the scopes (which programs it
 * runs and how), a session that does not act as the owner is denied, rather than offered controls whose every save
 * would be refused.
 */
export function resolveRemoteOperateAccess(
  session: SessionStateView | null,
  pending: boolean,
  failed: boolean,
  ownerOnly = false,
): ProviderOperateAccess {
  if (!session) return pending ? "pending" : failed ? "granted" : "denied";
  if (!session.authenticated) return "denied";
  if (ownerOnly && !sessionActsAsOwner(session)) return "denied";
  if (session.scopes === undefined) return "granted";
  return session.scopes.includes(OPERATE_SCOPE) ? "granted" : "denied";
}

export type ProviderEnvironmentAccess =
  | { readonly kind: "editable" }
  | { readonly kind: "read-only" }
  | { readonly kind: "loading"; readonly reason: "config" | "permissions" }
  | { readonly kind: "unavailable" }
  | { readonly kind: "error" };

export function classifyProviderEnvironmentAccess(phase: string, hasConfig: boolean, operate: ProviderOperateAccess): ProviderEnvironmentAccess {
  if (phase === "error") return { kind: "error" };
  if (phase !== "connected") return { kind: "unavailable" };
  if (!hasConfig) return { kind: "loading", reason: "config" };
  if (operate === "pending") return { kind: "loading", reason: "permissions" };
  if (operate === "denied") return { kind: "read-only" };
  return { kind: "editable" };
}

export interface ProviderInstanceRow {
  readonly instanceId: string;
  readonly instance: ProviderInstanceConfig;
  readonly driver: string;
  readonly isDefault: boolean;
  readonly isDirty?: boolean;
}

type ProviderSettingsView = Pick<UnifiedSettings, "providers" | "providerInstances">;

const structurallyEqual = (a: unknown, b: unknown): boolean => {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null || Array.isArray(a) !== Array.isArray(b)) return false;
  const ak = Object.keys(a);
  const bk = Object.keys(b);
  return ak.length === bk.length && ak.every((key) => structurallyEqual((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
};

const factoryLegacy = (driver: string): unknown => (DEFAULT_SERVER_SETTINGS.providers as Record<string, unknown>)[driver];

export function buildProviderInstanceRows(settings: ProviderSettingsView): ProviderInstanceRow[] {
  const instances = Object.entries(settings.providerInstances ?? {}) as Array<[string, ProviderInstanceConfig]>;
  const legacy = (settings.providers ?? {}) as Record<string, { readonly enabled?: boolean } | undefined>;
  const byDriver = new Map<string, Array<[string, ProviderInstanceConfig]>>();
  for (const entry of instances) {
    const list = byDriver.get(entry[1].driver) ?? [];
    list.push(entry);
    byDriver.set(entry[1].driver, list);
  }
  const rows: ProviderInstanceRow[] = [];
  const shipped = DRIVER_OPTIONS.map((option) => option.value);
  for (const driver of shipped) {
    const explicit = instances.find(([id]) => id === driver)?.[1];
    const legacyRecord = legacy[driver];
    if (explicit) rows.push({ instanceId: driver, instance: explicit, driver, isDefault: true, isDirty: true });
    else if (legacyRecord !== undefined) {
      rows.push({
        instanceId: driver,
        instance: { driver: driver as ProviderInstanceConfig["driver"], enabled: legacyRecord.enabled ?? true, config: legacyRecord },
        driver,
        isDefault: true,
        isDirty: !structurallyEqual(legacyRecord, factoryLegacy(driver)),
      });
    }
    for (const [id, instance] of byDriver.get(driver) ?? []) if (id !== driver) rows.push({ instanceId: id, instance, driver, isDefault: false });
  }
  for (const [driver, list] of byDriver) {
    if (shipped.includes(driver)) continue;
    for (const [id, instance] of list) rows.push({ instanceId: id, instance, driver, isDefault: shipped.includes(id) });
  }
  return rows;
}

/** The patch of one card edit; turning off the instance that serves text generation resets that selection too. */
export function providerInstanceEditPatch(
  settings: ProviderSettingsView,
  row: ProviderInstanceRow,
  next: ProviderInstanceConfig,
  textGenerationInstanceId: string | null,
): Partial<UnifiedSettings> {
  const wasEnabled = row.instance.enabled !== false;
  const turnsOff = wasEnabled && next.enabled === false && row.instanceId === textGenerationInstanceId;
  return buildProviderInstanceUpdatePatch({
    settings,
    instanceId: row.instanceId,
    instance: next,
    driver: row.driver,
    isDefault: row.isDefault,
    ...(turnsOff ? { textGenerationModelSelection: DEFAULT_SERVER_SETTINGS.textGenerationModelSelection } : {}),
  });
}

export function deleteProviderInstancePatch(settings: ProviderSettingsView, id: string): Partial<UnifiedSettings> {
  const next = { ...settings.providerInstances } as Record<string, ProviderInstanceConfig>;
  delete next[id];
  return { providerInstances: next as UnifiedSettings["providerInstances"] };
}

export function resetDefaultProviderInstancePatch(settings: ProviderSettingsView, driver: string): Partial<UnifiedSettings> | null {
  const factory = factoryLegacy(driver);
  if (factory === undefined) return null;
  const next = { ...settings.providerInstances } as Record<string, ProviderInstanceConfig>;
  delete next[driver];
  return {
    providers: { ...settings.providers, [driver]: factory } as UnifiedSettings["providers"],
    providerInstances: next as UnifiedSettings["providerInstances"],
  };
}

const cleanSlugs = (slugs: readonly string[]): string[] => [...new Set(slugs.map((slug) => slug.trim()).filter((slug) => slug !== ""))];

export interface ModelPreferences {
  readonly hiddenModels: readonly string[];
  readonly modelOrder: readonly string[];
}

export function providerModelPreferencesFor(settings: Pick<UnifiedSettings, "providerModelPreferences">, id: string): ModelPreferences {
  const entry = (settings.providerModelPreferences as Record<string, Partial<ModelPreferences> | undefined>)[id];
  return { hiddenModels: entry?.hiddenModels ?? [], modelOrder: entry?.modelOrder ?? [] };
}

export function providerModelPreferencesPatch(settings: Pick<UnifiedSettings, "providerModelPreferences">, id: string, next: ModelPreferences): Partial<UnifiedSettings> {
  const all = { ...(settings.providerModelPreferences as Record<string, ModelPreferences>) };
  const hiddenModels = cleanSlugs(next.hiddenModels);
  const modelOrder = cleanSlugs(next.modelOrder);
  if (hiddenModels.length === 0 && modelOrder.length === 0) delete all[id];
  else all[id] = { hiddenModels, modelOrder };
  return { providerModelPreferences: all as UnifiedSettings["providerModelPreferences"] };
}

export const providerFavoriteModelsFor = (settings: Pick<UnifiedSettings, "favorites">, id: string): string[] =>
  settings.favorites.filter((favorite) => favorite.provider === id).map((favorite) => favorite.model);

export function providerFavoriteModelsPatch(settings: Pick<UnifiedSettings, "favorites">, id: string, slugs: readonly string[]): Partial<UnifiedSettings> {
  const others = settings.favorites.filter((favorite) => favorite.provider !== id);
  const mine = cleanSlugs(slugs).map((model) => ({ provider: id, model }));
  return { favorites: [...others, ...mine] as unknown as UnifiedSettings["favorites"] };
}

export function latestProviderCheckedAt(providers: readonly Pick<ServerProvider, "checkedAt">[]): string | null {
  let latest: string | null = null;
  for (const provider of providers) if (latest === null || provider.checkedAt > latest) latest = provider.checkedAt;
  return latest;
}

/**
 * The instance of each driver whose card offers "Update now": among enabled snapshots behind the latest version,
 * the default instance's, else the latest checked; offered only when every such snapshot of the driver allows a
 * one-click update with the same command.
 */
export function resolveProviderUpdateRepresentatives(providers: readonly ServerProvider[]): Map<string, { readonly instanceId: string; readonly oneClick: boolean }> {
  const candidates = new Map<string, ServerProvider[]>();
  for (const provider of providers) {
    const advisory = provider.versionAdvisory;
    if (!provider.enabled || advisory?.status !== "behind_latest" || !advisory.latestVersion) continue;
    candidates.set(provider.driver, [...(candidates.get(provider.driver) ?? []), provider]);
  }
  const out = new Map<string, { instanceId: string; oneClick: boolean }>();
  for (const [driver, list] of candidates) {
    const representative =
      list.find((provider) => (provider.instanceId as string) === driver) ?? list.reduce((best, provider) => (provider.checkedAt > best.checkedAt ? provider : best));
    const command = list[0]!.versionAdvisory!.updateCommand;
    const oneClick = command !== null && list.every((provider) => provider.versionAdvisory!.canUpdate && provider.versionAdvisory!.updateCommand === command);
    out.set(driver, { instanceId: representative.instanceId, oneClick });
  }
  return out;
}

/** "Checked 5m ago", "Checked just now" reads "Checked" with the value only. */
export function probeTimeLabel(checkedAt: string | null, now: number): string | null {
  if (checkedAt === null) return null;
  const at = Date.parse(checkedAt);
  if (Number.isNaN(at)) return "Checked unavailable";
  const seconds = Math.max(0, Math.floor((now - at) / 1000));
  if (seconds < 5) return "Checked just now";
  if (seconds < 60) return `Checked ${seconds}s ago`;
  if (seconds < 3600) return `Checked ${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86_400) return `Checked ${Math.floor(seconds / 3600)}h ago`;
  return `Checked ${Math.floor(seconds / 86_400)}d ago`;
}
