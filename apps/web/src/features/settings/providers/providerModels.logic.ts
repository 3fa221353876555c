// The "Models" block of a provider instance card: which rows it lists (built-in models from the live snapshot,
// custom ones from the instance's own config, which is the authority while the server's list lags a write), the
// custom-slug edit and its checks, and the capability tags of a row.
import type { ProviderInstanceConfig, ServerProviderModel } from "@kavri/contracts";
import { MAX_CUSTOM_MODEL_LENGTH } from "../../modelPicker/index.ts";

export type DisplayModel = Pick<ServerProviderModel, "slug" | "name" | "isCustom"> & { readonly capabilities: ServerProviderModel["capabilities"] };

export function deriveProviderModelsForDisplay(live: readonly ServerProviderModel[] | undefined, customSlugs: readonly string[]): DisplayModel[] {
  const models = live ?? [];
  return [
    ...models.filter((model) => !model.isCustom),
    ...customSlugs.map(
      (slug): DisplayModel => models.find((model) => model.isCustom && model.slug === slug) ?? { slug, name: slug, isCustom: true, capabilities: null },
    ),
  ];
}

/** An explicitly empty list is kept: it is the user's choice, not the driver's default. */
export function withCustomModels(instance: ProviderInstanceConfig, slugs: readonly string[]): ProviderInstanceConfig {
  const config = typeof instance.config === "object" && instance.config !== null && !Array.isArray(instance.config) ? instance.config : {};
  return { ...instance, config: { ...config, customModels: [...slugs] } };
}

/** The error of adding `input` as a custom model, or null with the trimmed slug to append. */
export function validateCustomModel(input: string, display: readonly DisplayModel[], customSlugs: readonly string[]): { readonly error: string } | { readonly slug: string } {
  const slug = input.trim();
  if (!slug) return { error: "Enter a model slug." };
  if (display.some((model) => !model.isCustom && model.slug === slug)) return { error: "That model is already built in." };
  if (slug.length > MAX_CUSTOM_MODEL_LENGTH) return { error: `Model slugs must be ${MAX_CUSTOM_MODEL_LENGTH} characters or less.` };
  if (customSlugs.includes(slug)) return { error: "That custom model is already saved." };
  return { slug };
}

export function modelCapabilityTags(model: DisplayModel): string[] {
  const descriptors = model.capabilities?.optionDescriptors ?? [];
  const tags: string[] = [];
  if (descriptors.some((descriptor) => descriptor.id === "fastMode")) tags.push("Fast mode");
  if (descriptors.some((descriptor) => descriptor.id === "thinking")) tags.push("Thinking");
  if (descriptors.some((descriptor) => descriptor.type === "select" && ["reasoningEffort", "effort", "reasoning", "variant"].includes(descriptor.id))) tags.push("Reasoning");
  return tags;
}

export const customModelPlaceholder = (driverKind: string | undefined): string =>
  driverKind === "codex" ? "gpt-6.7-codex-ultra-preview" : driverKind === "claudeAgent" ? "claude-sonnet-5-5" : "model-slug";

/** A move swaps with the neighbour only inside the same favourite group; the whole shown order is what gets stored. */
export function moveModel(order: readonly string[], favorites: ReadonlySet<string>, slug: string, direction: -1 | 1): string[] | null {
  const index = order.indexOf(slug);
  const target = index + direction;
  if (index < 0 || target < 0 || target >= order.length) return null;
  if (favorites.has(order[target]!) !== favorites.has(slug)) return null;
  const next = [...order];
  [next[index], next[target]] = [next[target]!, next[index]!];
  return next;
}

export const modelCountLabel = (count: number): string => `${count} ${count === 1 ? "model" : "models"} available.`;
