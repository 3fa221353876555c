// The order in which one instance's models, or the models of several instances, are listed.

/** The key of one model of one instance: favourites and sort ranks are keyed by it. */
export const providerModelKey = (instanceId: string, slug: string): string => `${instanceId}:${slug}`;

export interface InstanceModelSortOptions {
  readonly modelOrder?: readonly string[];
  readonly favoriteModels?: ReadonlySet<string> | readonly string[];
  readonly groupFavorites?: boolean;
}

const asSet = (values: ReadonlySet<string> | readonly string[] | undefined): ReadonlySet<string> =>
  values === undefined ? new Set() : values instanceof Set ? values : new Set(values as readonly string[]);

/** A rank table: listed values by position, everything else after all of them. */
const rankOf = (order: readonly string[] | undefined): ((value: string) => number) => {
  const ranks = new Map<string, number>();
  (order ?? []).forEach((value, index) => {
    if (!ranks.has(value)) ranks.set(value, index);
  });
  return (value) => ranks.get(value) ?? Number.MAX_SAFE_INTEGER;
};

const stableSort = <T>(items: readonly T[], compare: (a: T, b: T) => number): T[] =>
  items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => compare(a.item, b.item) || a.index - b.index)
    .map((entry) => entry.item);

/** Favourites first (when grouped), then by position in `modelOrder`, then as given. */
export function sortModelsForProviderInstance<T extends { readonly slug: string }>(models: readonly T[], options: InstanceModelSortOptions = {}): T[] {
  const favorites = asSet(options.favoriteModels);
  const rank = rankOf(options.modelOrder);
  const favoriteRank = (model: T) => (options.groupFavorites === true && favorites.has(model.slug) ? 0 : 1);
  return stableSort(models, (a, b) => favoriteRank(a) - favoriteRank(b) || rank(a.slug) - rank(b.slug));
}

export interface ProviderModelSortOptions {
  readonly favoriteModelKeys?: ReadonlySet<string> | readonly string[];
  readonly groupFavorites?: boolean;
  readonly instanceOrder?: readonly string[];
}

/** Models of several instances: favourites first (when grouped), then by the instance's position, then as given. */
export function sortProviderModelItems<T extends { readonly instanceId: string; readonly slug: string }>(
  items: readonly T[],
  options: ProviderModelSortOptions = {},
): T[] {
  const favorites = asSet(options.favoriteModelKeys);
  const rank = rankOf(options.instanceOrder);
  const favoriteRank = (item: T) => (options.groupFavorites === true && favorites.has(providerModelKey(item.instanceId, item.slug)) ? 0 : 1);
  return stableSort(items, (a, b) => favoriteRank(a) - favoriteRank(b) || rank(a.instanceId) - rank(b.instanceId));
}
