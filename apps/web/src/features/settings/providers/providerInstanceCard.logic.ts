// One provider instance card's rules: its status summary and version offer, the whole-config edits it hands to
// its owner (a key is dropped rather than stored empty), the environment-variable draft rows and when they may be
// published, and the look-alike shown in place of a redacted email.
import type { ProviderInstanceConfig, ProviderInstanceEnvironmentVariable, ServerProvider } from "@kavri/contracts";
import { normalizeProviderAccentColor } from "../../modelPicker/index.ts";

export interface ProviderSummary {
  readonly headline: string;
  readonly detail?: string;
}

/**
 * The card's status line. `reported`: the server's provider list has arrived, so a missing snapshot is no longer on
 * its way; the server leaves a provider whose CLI it cannot find in a form this interface does not read.
 */
export function getProviderSummary(snapshot: ServerProvider | undefined, reported = false): ProviderSummary {
  if (!snapshot && reported) return { headline: "Not found", detail: "The server reports no usable CLI for this provider: install it on the server's PATH." };
  if (!snapshot) return { headline: "Checking provider status", detail: "Waiting for the server to report installation and authentication details." };
  const withDetail = (headline: string, fallback?: string): ProviderSummary => {
    const detail = snapshot.message ?? fallback;
    return detail ? { headline, detail } : { headline };
  };
  if (!snapshot.enabled) return withDetail("Disabled", "This provider is installed but disabled for new sessions in KavriCode.");
  if (!snapshot.installed) return withDetail("Not found", "CLI not detected on PATH.");
  if (snapshot.auth.status === "authenticated") {
    const label = snapshot.auth.label ?? snapshot.auth.type;
    return withDetail(label ? `Authenticated · ${label}` : "Authenticated");
  }
  if (snapshot.auth.status === "unauthenticated") return withDetail("Not authenticated");
  if (snapshot.status === "warning") return withDetail("Needs attention", "The provider is installed, but the server could not fully verify it.");
  if (snapshot.status === "error") return withDetail("Unavailable", "The provider failed its startup checks.");
  return withDetail("Available", "Installed and ready, but authentication could not be verified.");
}

export const versionLabel = (version: string | null | undefined): string | undefined =>
  version ? (version.startsWith("v") ? version : `v${version}`) : undefined;

export function getProviderVersionAdvisoryPresentation(
  advisory: ServerProvider["versionAdvisory"],
): { readonly detail: string; readonly updateCommand: string | null } | undefined {
  if (!advisory || advisory.status === "current" || advisory.status === "unknown") return undefined;
  const latest = versionLabel(advisory.latestVersion);
  const detail = advisory.message ?? (latest ? `Update available: install ${latest}.` : "Update available: install the latest provider version.");
  return { detail, updateCommand: advisory.updateCommand };
}

export type StatusTone = "ready" | "warning" | "error" | "disabled";
export const statusTone = (snapshot: ServerProvider | undefined, enabled: boolean): StatusTone =>
  snapshot ? snapshot.status : enabled ? "warning" : "disabled";

const without = <K extends keyof ProviderInstanceConfig>(instance: ProviderInstanceConfig, key: K): ProviderInstanceConfig => {
  const next = { ...instance };
  delete next[key];
  return next;
};

export const withDisplayName = (instance: ProviderInstanceConfig, name: string): ProviderInstanceConfig =>
  name.trim() ? { ...instance, displayName: name.trim() } : without(instance, "displayName");

export const withAccentColor = (instance: ProviderInstanceConfig, color: string | null | undefined): ProviderInstanceConfig => {
  const normalized = normalizeProviderAccentColor(color);
  return normalized ? { ...instance, accentColor: normalized } : without(instance, "accentColor");
};

export const withConfig = (instance: ProviderInstanceConfig, config: Record<string, unknown> | undefined): ProviderInstanceConfig =>
  config ? { ...instance, config } : without(instance, "config");

export const withEnvironment = (instance: ProviderInstanceConfig, variables: readonly ProviderInstanceEnvironmentVariable[]): ProviderInstanceConfig => {
  const kept = variables.filter((variable) => variable.name.trim() !== "");
  return kept.length > 0 ? { ...instance, environment: kept } : without(instance, "environment");
};

export const withEnabled = (instance: ProviderInstanceConfig, enabled: boolean): ProviderInstanceConfig => ({ ...instance, enabled });

export const readConfigStringArray = (config: unknown, key: string): string[] => {
  const value = typeof config === "object" && config !== null ? (config as Record<string, unknown>)[key] : undefined;
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];
};

export interface EnvironmentDraftRow {
  readonly id: string;
  readonly name: string;
  readonly value: string;
  readonly sensitive: boolean;
  readonly valueRedacted?: boolean;
}

export const makeEnvironmentDraftRow = (variable: ProviderInstanceEnvironmentVariable, position: number): EnvironmentDraftRow => ({
  id: `${position}:${variable.name}`,
  name: variable.name,
  value: variable.value,
  sensitive: variable.sensitive,
  ...(variable.valueRedacted !== undefined ? { valueRedacted: variable.valueRedacted } : {}),
});

let newRowCounter = 0;
export const newEnvironmentDraftRow = (): EnvironmentDraftRow => ({ id: `provider-env-${++newRowCounter}`, name: "", value: "", sensitive: true });

/** A patch that carries a value replaces the hidden stored one. */
export const patchEnvironmentDraftRow = (rows: readonly EnvironmentDraftRow[], id: string, patch: Partial<Pick<EnvironmentDraftRow, "name" | "value">>): EnvironmentDraftRow[] =>
  rows.map((row) => (row.id !== id ? row : { ...row, ...patch, ...(patch.value !== undefined ? { valueRedacted: false } : {}) }));

/**
 * Turning "sensitive" off on a row whose value the server keeps hidden does not forget that value: the row stays
 * redacted (the server keeps its stored secret) until the user types a new one. Publishing it with an empty value
 * and `valueRedacted` false would erase the secret the user never saw.
 */
export const sensitivityPatch = (row: EnvironmentDraftRow, sensitive: boolean): EnvironmentDraftRow => ({ ...row, sensitive });

/** Whether the row still stands for a value the server holds but does not return. */
export const holdsConcealedValue = (row: EnvironmentDraftRow): boolean => row.valueRedacted === true && row.value === "";

const VARIABLE_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/u;

/** The variables to save, or null while a row with content has no valid name (a half-typed row never overwrites what is saved). */
export function publishEnvironmentDraftRows(rows: readonly EnvironmentDraftRow[]): ProviderInstanceEnvironmentVariable[] | null {
  const published: ProviderInstanceEnvironmentVariable[] = [];
  for (const row of rows) {
    const name = row.name.trim();
    if (!VARIABLE_NAME.test(name)) {
      const hasContent = name !== "" || row.value !== "" || !row.sensitive || row.valueRedacted !== undefined;
      if (hasContent) return null;
      continue;
    }
    published.push({ name, value: row.value, sensitive: row.sensitive, ...(row.valueRedacted !== undefined ? { valueRedacted: row.valueRedacted } : {}) });
  }
  return published;
}

// Lower-case letters and digits without the ones easily taken for another (l, 1, o, 0, i).
const PLACEHOLDER_ALPHABET = "abcdefghjkmnpqrstuvwxyz23456789";
const KEPT = new Set(["@", ".", "-", "_"]);

/** A look-alike of the same length that keeps `@ . - _` in place; one value always gives the same look-alike. */
export function redactedPlaceholder(text: string): string {
  let hash = 0x811c9dc5;
  for (const char of text) {
    hash ^= char.codePointAt(0)!;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  let out = "";
  for (const char of text) {
    if (KEPT.has(char)) {
      out += char;
      continue;
    }
    hash ^= hash << 13;
    hash ^= hash >>> 17;
    hash ^= hash << 5;
    hash >>>= 0;
    out += PLACEHOLDER_ALPHABET[hash % PLACEHOLDER_ALPHABET.length];
  }
  return out;
}
