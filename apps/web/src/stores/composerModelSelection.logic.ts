// Normalizing model choices that reach the draft store from the picker or from storage.
import type { ModelSelection, ProviderOptionSelection } from "@kavri/contracts";
import { createModelSelection, normalizeModelSlug } from "@kavri/shared/modelOptions";

const INSTANCE_ID_PATTERN = /^[A-Za-z][A-Za-z0-9_-]{0,63}$/u;

/** A provider instance id: a letter, then up to 63 letters, digits, "-" or "_". */
export function isProviderInstanceId(value: unknown): value is string {
  return typeof value === "string" && INSTANCE_ID_PATTERN.test(value);
}

/** Keeps the entries with a non-empty text id and a text or boolean value; none left gives undefined. */
export function normalizeProviderOptionSelections(value: unknown): ProviderOptionSelection[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: ProviderOptionSelection[] = [];
  for (const entry of value as unknown[]) {
    if (typeof entry !== "object" || entry === null) continue;
    const { id, value: optionValue } = entry as { id?: unknown; value?: unknown };
    if (typeof id !== "string" || id === "") continue;
    if (typeof optionValue !== "string" && typeof optionValue !== "boolean") continue;
    out.push({ id, value: optionValue } as ProviderOptionSelection);
  }
  return out.length > 0 ? out : undefined;
}

export interface ModelSelectionFallbacks {
  readonly provider?: string;
  readonly model?: string;
}

/** The selection in its stored form, or null when it names no valid instance or no model. */
export function normalizeComposerModelSelection(candidate: unknown, fallbacks: ModelSelectionFallbacks = {}): ModelSelection | null {
  const raw = typeof candidate === "object" && candidate !== null ? (candidate as Record<string, unknown>) : {};
  const instanceId = raw.instanceId ?? raw.provider ?? fallbacks.provider;
  if (!isProviderInstanceId(instanceId)) return null;
  const rawModel = raw.model ?? fallbacks.model;
  if (typeof rawModel !== "string") return null;
  // Aliases belong to a driver kind; an instance that is not a known kind reads them as Codex's.
  const driver = typeof raw.provider === "string" && isProviderInstanceId(raw.provider) ? raw.provider : "codex";
  const model = normalizeModelSlug(rawModel, driver);
  if (model === undefined || model === "") return null;
  return createModelSelection(instanceId, model, normalizeProviderOptionSelections(raw.options));
}
