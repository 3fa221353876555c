// The picker's display texts: model names with the vendor prefix removed, and the rail's unavailable reasons.
import type { ProviderInstanceEntry } from "./providerInstanceEntries.ts";

export interface ModelEsque {
  readonly slug: string;
  readonly name: string;
  readonly shortName?: string | undefined;
  readonly subProvider?: string | undefined;
  readonly isLegacy?: boolean | undefined;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/gu, "\\$&");

// One pattern per sub-provider, not one per name shown: a keystroke rewrites the names of every row in view.
const prefixPatterns = new Map<string, RegExp>();
const prefixPattern = (subProvider: string): RegExp => {
  let pattern = prefixPatterns.get(subProvider);
  if (pattern === undefined) prefixPatterns.set(subProvider, (pattern = new RegExp(`^${escapeRegExp(subProvider)}(?:\\s*[.:/-]\\s*|\\s+)`, "iu")));
  return pattern;
};

/** The (short) name without a leading sub-provider such as "Meta: " or "Meta "; the full name when nothing is left. */
export function getDisplayModelName(option: ModelEsque, preferShortName = false): string {
  const base = preferShortName && option.shortName ? option.shortName : option.name;
  if (!option.subProvider) return base;
  const stripped = base.replace(prefixPattern(option.subProvider), "").trim();
  return stripped === "" ? option.name : stripped;
}

export const getTriggerDisplayModelName = (option: ModelEsque): string => getDisplayModelName(option, true);
export const getTriggerDisplayModelLabel = (option: ModelEsque): string => getDisplayModelName(option, true);

export function describeUnavailableInstance(entry: Pick<ProviderInstanceEntry, "displayName" | "enabled" | "status" | "message">): string {
  if (!entry.enabled || entry.status === "disabled") return `${entry.displayName}: Disabled in settings.`;
  const kind = entry.status === "error" ? "Unavailable" : entry.status === "warning" ? "Limited" : "Not ready";
  const message = entry.message?.trim();
  return `${entry.displayName}: ${kind}.${message ? ` ${message}` : ""}`;
}
