// The model picker's rules: flattening every ready instance's models into one list, filtering by search, rail
// choice and lock, the legacy section, jump numbers, row keys and the translation of a pick back to a slug.
import { MODEL_PICKER_JUMP_KEYBINDING_COMMANDS, type ResolvedKeybindingRule } from "@kavri/contracts";
import { currentPlatform, resolveShortcutCommand, shortcutLabelForCommand, type KeybindingContext, type KeybindingKeyEvent } from "@kavri/shared/keybindings";
import { resolveSelectableModel } from "@kavri/shared/modelOptions";
import { normalizeSearchQuery, scoreQueryMatch } from "@kavri/shared/searchRanking";
import { providerModelKey, sortProviderModelItems } from "./modelOrdering.ts";
import type { AppModelOption } from "./providerModels.ts";
import { isProviderInstancePickerReady, isProviderInstancePickerVisible, type ProviderInstanceEntry } from "./providerInstanceEntries.ts";

export interface ModelPickerItem {
  readonly slug: string;
  readonly name: string;
  readonly shortName?: string;
  readonly subProvider?: string;
  readonly isLegacy?: boolean;
  readonly instanceId: string;
  readonly driverKind: string;
  readonly instanceDisplayName: string;
  readonly instanceAccentColor?: string;
  readonly continuationGroupKey?: string;
}

export const FAVORITES_SELECTION = "favorites";
/** The rail choice: an instance id or the favourites view. */
export type ModelPickerSelection = string;

export interface ModelFavoriteRecord {
  readonly provider: string;
  readonly model: string;
}

export interface ModelPickerLockedProvider {
  readonly lockedProvider: string | null;
  readonly lockedContinuationGroupKey?: string | null;
}

export interface ModelPickerLegacySection {
  readonly key: string;
  readonly currentModels: readonly ModelPickerItem[];
  readonly legacyModels: readonly ModelPickerItem[];
  readonly isExpanded: boolean;
}

export type ModelDisabledReason = (instanceId: string, slug: string) => string | null | undefined;
export type ModelOptionsByInstance = ReadonlyMap<string, readonly AppModelOption[]>;

export const MODEL_PICKER_FAVORITE_BOOST = 24;
const LEGACY_KEY_PREFIX = "legacy-models:";
const MODEL_KEY_PREFIX = "model:";

/** Rows that show the "New" chip, keyed by driver kind and slug. */
const MODEL_PICKER_NEW_MODELS: ReadonlySet<string> = new Set<string>();
// asked for every row drawn: with no new models, no key is built
export const isModelPickerNewModel = (driverKind: string, slug: string): boolean => MODEL_PICKER_NEW_MODELS.size > 0 && MODEL_PICKER_NEW_MODELS.has(`${driverKind}:${slug}`);

// Each opening of the picker builds its rows again from the same lists: the steps from the lists to the rows keep
// their last answer, given again while every input is the same object, so reopening over unchanged models,
// favourites and order neither sorts nor allocates, and the rows keep their identity.
/** `compute`, answering its last result again while every argument is the same (`Object.is`). */
export function lastOf<A extends readonly unknown[], R>(compute: (...args: A) => R): (...args: A) => R {
  let last: { readonly args: A; readonly result: R } | undefined;
  return (...args) => {
    if (last !== undefined && last.args.every((arg, index) => Object.is(arg, args[index]))) return last.result;
    const result = compute(...args);
    last = { args, result };
    return result;
  };
}

// -- Keys -------------------------------------------------------------------------------------------------------------

/** The instance id's length keeps an instance id and a slug apart even when the slug holds a colon. */
export const modelPickerModelKey = (instanceId: string, slug: string): string => `${MODEL_KEY_PREFIX}${instanceId.length}:${instanceId}${slug}`;
export const modelPickerLegacySectionKey = (instanceId: string): string => `${LEGACY_KEY_PREFIX}${instanceId}`;

export type ParsedModelPickerKey =
  | { readonly kind: "legacy"; readonly instanceId: string }
  | { readonly kind: "model"; readonly instanceId: string; readonly slug: string };

export function parseModelPickerKey(key: string): ParsedModelPickerKey | null {
  if (key.startsWith(LEGACY_KEY_PREFIX)) {
    const instanceId = key.slice(LEGACY_KEY_PREFIX.length);
    return instanceId === "" ? null : { kind: "legacy", instanceId };
  }
  const match = /^model:(\d+):/u.exec(key);
  if (match === null) return null;
  const length = Number(match[1]);
  const rest = key.slice(match[0].length);
  if (!Number.isSafeInteger(length) || length > rest.length) return null;
  return { kind: "model", instanceId: rest.slice(0, length), slug: rest.slice(length) };
}

// -- Opening state ----------------------------------------------------------------------------------------------------

export const initialModelPickerSelection = (lockedDriver: string | null, favoriteCount: number, activeInstanceId: string): ModelPickerSelection =>
  lockedDriver === null && favoriteCount > 0 ? FAVORITES_SELECTION : activeInstanceId;

export function initialExpandedLegacyInstances(options: ModelOptionsByInstance, activeInstanceId: string, activeModel: string): ReadonlySet<string> {
  const legacy = options.get(activeInstanceId)?.some((option) => option.slug === activeModel && option.isLegacy === true) === true;
  return legacy ? new Set([activeInstanceId]) : new Set();
}

export const toggleExpandedLegacyInstance = (expanded: ReadonlySet<string>, instanceId: string): ReadonlySet<string> => {
  const next = new Set(expanded);
  if (!next.delete(instanceId)) next.add(instanceId);
  return next;
};

// -- Favourites -------------------------------------------------------------------------------------------------------

export const buildModelPickerFavoritesSet: (favorites: readonly ModelFavoriteRecord[]) => ReadonlySet<string> = lastOf(
  (favorites: readonly ModelFavoriteRecord[]) => new Set(favorites.map((favorite) => providerModelKey(favorite.provider, favorite.model))),
);

export function toggleModelPickerFavorite(favorites: readonly ModelFavoriteRecord[], instanceId: string, slug: string): ModelFavoriteRecord[] {
  const at = favorites.findIndex((favorite) => favorite.provider === instanceId && favorite.model === slug);
  return at >= 0 ? favorites.filter((_, index) => index !== at) : [...favorites, { provider: instanceId, model: slug }];
}

// -- Rows and the rail ------------------------------------------------------------------------------------------------

export function buildModelPickerItems(options: ModelOptionsByInstance, entries: readonly ProviderInstanceEntry[]): ModelPickerItem[] {
  const byId = new Map(entries.map((entry) => [entry.instanceId, entry] as const));
  const items: ModelPickerItem[] = [];
  for (const [instanceId, list] of options) {
    const entry = byId.get(instanceId);
    if (entry === undefined || !isProviderInstancePickerReady(entry)) continue;
    for (const option of list) {
      items.push({
        slug: option.slug,
        name: option.name,
        ...(option.shortName ? { shortName: option.shortName } : {}),
        ...(option.subProvider ? { subProvider: option.subProvider } : {}),
        ...(option.isLegacy === true ? { isLegacy: true } : {}),
        instanceId,
        driverKind: entry.driverKind,
        instanceDisplayName: entry.displayName,
        ...(entry.accentColor !== undefined ? { instanceAccentColor: entry.accentColor } : {}),
        ...(entry.continuationGroupKey !== undefined ? { continuationGroupKey: entry.continuationGroupKey } : {}),
      });
    }
  }
  return items;
}

// A picker opened again over the same provider answers (the lists are replaced, never changed in place) takes the
// rows of the last opening: no thousand objects to build, and their row keys and search texts are already known.
let lastItems: { readonly options: ModelOptionsByInstance; readonly entries: readonly ProviderInstanceEntry[]; readonly items: readonly ModelPickerItem[] } | undefined;

/** `buildModelPickerItems`, reusing the last result for the same options and entries. */
export function modelPickerItemsOf(options: ModelOptionsByInstance, entries: readonly ProviderInstanceEntry[]): readonly ModelPickerItem[] {
  if (lastItems !== undefined && lastItems.options === options && lastItems.entries === entries) return lastItems.items;
  const items = buildModelPickerItems(options, entries);
  lastItems = { options, entries, items };
  return items;
}

const matchesLock = (item: { readonly driverKind: string; readonly continuationGroupKey?: string | undefined }, lock: ModelPickerLockedProvider | null | undefined): boolean => {
  if (lock == null || lock.lockedProvider === null) return true;
  if (item.driverKind !== lock.lockedProvider) return false;
  return lock.lockedContinuationGroupKey == null || item.continuationGroupKey === lock.lockedContinuationGroupKey;
};

/** The instances the lock rules out, or null when unlocked. */
export function buildLockedDisabledInstanceIds(entries: readonly ProviderInstanceEntry[], lock: ModelPickerLockedProvider | null | undefined): ReadonlySet<string> | null {
  if (lock == null || lock.lockedProvider === null) return null;
  return new Set(entries.filter((entry) => !matchesLock(entry, lock)).map((entry) => entry.instanceId));
}

export function buildModelPickerSidebarEntries(entries: readonly ProviderInstanceEntry[], lock: ModelPickerLockedProvider | null | undefined): ProviderInstanceEntry[] {
  const visible = entries.filter(isProviderInstancePickerVisible);
  if (lock == null || lock.lockedProvider === null) return visible;
  return [...visible.filter((entry) => matchesLock(entry, lock)), ...visible.filter((entry) => !matchesLock(entry, lock))];
}

export const describeLockedInstance = (entry: Pick<ProviderInstanceEntry, "displayName">): string =>
  `${entry.displayName} is unavailable in this thread. Start a new thread to switch providers.`;

// -- Search -----------------------------------------------------------------------------------------------------------

export type ModelPickerSearchFields = Pick<ModelPickerItem, "name" | "shortName" | "subProvider" | "driverKind" | "instanceDisplayName">;

export const buildModelPickerSearchText = (fields: ModelPickerSearchFields): string =>
  normalizeSearchQuery(
    [fields.name, fields.shortName, fields.subProvider, fields.driverKind, fields.instanceDisplayName].filter((part): part is string => part !== undefined && part !== "").join(" "),
  );

// The normalised fields of a row, kept per row object: rows are rebuilt only when the model lists change, so a
// keystroke scores against texts already prepared.
const searchValuesCache = new WeakMap<ModelPickerSearchFields, readonly string[]>();
const searchValues = (fields: ModelPickerSearchFields): readonly string[] => {
  const cached = searchValuesCache.get(fields);
  if (cached !== undefined) return cached;
  const values = [fields.name, fields.shortName, fields.subProvider, fields.driverKind, fields.instanceDisplayName]
    .filter((value): value is string => value !== undefined && value !== "")
    .concat(buildModelPickerSearchText(fields))
    .map((value) => normalizeSearchQuery(value));
  searchValuesCache.set(fields, values);
  return values;
};

const searchTokens = (query: string): string[] => normalizeSearchQuery(query).split(/\s+/u).filter((token) => token !== "");

// Whether `token`'s characters appear in `text` in order.
const hasInOrder = (text: string, token: string): boolean => {
  let at = 0;
  for (let index = 0; index < text.length && at < token.length; index++) if (text[index] === token[at]) at++;
  return at === token.length;
};

/** One token of a query and the match inputs of each field's place, made once per keystroke and reused per row. */
interface PreparedToken {
  readonly token: string;
  // In-order character matching finds too much for one or two letters.
  readonly fuzzy: boolean;
  readonly inputs: { value: string; query: string; exactBase: number; prefixBase: number; boundaryBase: number; includesBase: number; fuzzyBase?: number }[];
}

// Tokens this long or longer also match their characters in order.
const FUZZY_TOKEN_LENGTH = 3;
// A field's scores start at its place times this (an exact match), the better tiers of a later place after it.
const FIELD_SCORE_STEP = 10;

const prepareTokens = (tokens: readonly string[]): PreparedToken[] =>
  tokens.map((token) => {
    const fuzzy = token.length >= FUZZY_TOKEN_LENGTH;
    // a row has at most six fields (five and all of them joined)
    const inputs = Array.from({ length: 6 }, (_, index) => {
      const base = index * FIELD_SCORE_STEP;
      return { value: "", query: token, exactBase: base, prefixBase: base + 2, boundaryBase: base + 4, includesBase: base + 6, ...(fuzzy ? { fuzzyBase: base + 100 } : {}) };
    });
    return { token, fuzzy, inputs };
  });

/** A token's best score over a row's fields, or undefined when no field holds it. */
function scoreToken(values: readonly string[], { token, fuzzy, inputs }: PreparedToken): number | undefined {
  // The last value joins every field: a token it cannot match matches no field, and most rows of a search end here.
  const joined = values.at(-1) ?? "";
  if (fuzzy ? !hasInOrder(joined, token) : !joined.includes(token)) return undefined;
  let best: number | undefined;
  for (let index = 0; index < values.length; index++) {
    // a field scores at least its place's exact score, which grows with the place: none after this one can do better
    if (best !== undefined && best <= index * FIELD_SCORE_STEP) break;
    const value = values[index]!;
    // a field holding neither the token nor (in order) its characters scores nothing: it is not asked
    if (fuzzy ? !hasInOrder(value, token) : !value.includes(token)) continue;
    const input = inputs[index]!;
    input.value = value;
    const score = scoreQueryMatch(input);
    if (score !== undefined && (best === undefined || score < best)) best = score;
  }
  return best;
}

function scoreSearchTokens(values: readonly string[], tokens: readonly PreparedToken[], isFavorite: boolean): number | null {
  if (tokens.length === 0) return 0;
  let total = 0;
  for (const token of tokens) {
    const best = scoreToken(values, token);
    if (best === undefined) return null;
    total += best;
  }
  return isFavorite ? total - MODEL_PICKER_FAVORITE_BOOST : total;
}

/** Lower is better; null when a token matches no field. A favourite scores 24 lower. */
export function scoreModelPickerSearch(fields: ModelPickerSearchFields, query: string, isFavorite = false): number | null {
  return scoreSearchTokens(searchValues(fields), prepareTokens(searchTokens(query)), isFavorite);
}

export interface ModelPickerFilterInput {
  readonly items: readonly ModelPickerItem[];
  readonly searchText: string;
  readonly lock?: ModelPickerLockedProvider | null;
  readonly selection: ModelPickerSelection;
  readonly favorites: ReadonlySet<string>;
  readonly instanceOrder: readonly string[];
}

// An item's two keys, made once per item rather than once per keystroke (the items live as long as their list).
const favoriteKeyCache = new WeakMap<ModelPickerItem, string>();
export const favoriteKeyOf = (item: ModelPickerItem): string => {
  let key = favoriteKeyCache.get(item);
  if (key === undefined) favoriteKeyCache.set(item, (key = providerModelKey(item.instanceId, item.slug)));
  return key;
};

// The same order as `localeCompare`, without building the comparison anew for each of a search's many ties.
const compareText = new Intl.Collator().compare;

/**
 * What a search reads of a list, made once per list (in idle time, when the picker prepares its opening): each
 * row's normalised fields, the rows in text order (rows whose texts compare equal in their order in the list), and
 * each row's place in that order (rows whose texts compare equal share one), so a keystroke's ties compare numbers.
 */
const searchIndexOf = lastOf((items: readonly ModelPickerItem[]) => {
  const values = items.map(searchValues);
  const byText = items.map((_, index) => index).sort((a, b) => compareText(values[a]!.at(-1)!, values[b]!.at(-1)!));
  const textRank = new Int32Array(items.length);
  byText.forEach((at, place) => {
    const before = byText[place - 1];
    textRank[at] = before !== undefined && compareText(values[before]!.at(-1)!, values[at]!.at(-1)!) === 0 ? textRank[before]! : place;
  });
  return { values, byText, textRank };
});

/** Prepares what the first keystroke over `items` would otherwise build. */
export const prepareModelPickerSearch = (items: readonly ModelPickerItem[]): void => void searchIndexOf(items);

/**
 * Whether every row matching the query of `next` tokens matches that of `previous`: the same tokens, the last one
 * perhaps typed further, and perhaps more tokens after it. A token growing to the length where in-order matching
 * starts matches rows the shorter one did not ("mod" in order in "m-o-d", where "mo" is not).
 */
export function searchNarrows(previous: readonly string[], next: readonly string[]): boolean {
  if (previous.length === 0 || next.length < previous.length) return false;
  const last = previous.length - 1;
  for (let at = 0; at <= last; at++) {
    const before = previous[at]!;
    const after = next[at]!;
    if (after === before) continue;
    if (at !== last || !after.startsWith(before) || (before.length < FUZZY_TOKEN_LENGTH && after.length >= FUZZY_TOKEN_LENGTH)) return false;
  }
  return true;
}

// A token's best score per row as far as searches over the list have asked (NaN: not asked yet, Infinity: no field
// holds it), kept per list for the tokens searched lately: typing a query scores only the token being typed, the
// tokens before it come from here, and so does a token searched again after others (the field cleared and typed
// again, a character erased).
const NOT_SCORED = Number.NaN;
const NO_MATCH = Number.POSITIVE_INFINITY;
// a row's score per token costs 8 bytes: 1,000 rows keep 8 KB per token
const TOKENS_KEPT = 32;
let tokenScoresKept: { readonly items: readonly ModelPickerItem[]; readonly byToken: Map<string, Float64Array> } | undefined;

/** The kept scores of `token` over `items`, the token counted as the one searched last. */
function tokenScoresOf(items: readonly ModelPickerItem[], token: string): Float64Array {
  if (tokenScoresKept?.items !== items) tokenScoresKept = { items, byToken: new Map() };
  const { byToken } = tokenScoresKept;
  let scores = byToken.get(token);
  if (scores !== undefined) byToken.delete(token);
  else scores = new Float64Array(items.length).fill(NOT_SCORED);
  byToken.set(token, scores);
  // the map keeps its insertion order: the first token is the one searched longest ago
  if (byToken.size > TOKENS_KEPT) byToken.delete(byToken.keys().next().value!);
  return scores;
}

// The last search's matching rows: a keystroke that narrows it scores those alone, not the whole list.
let lastSearch:
  | {
      readonly items: readonly ModelPickerItem[];
      readonly lock: string;
      readonly tokens: readonly string[];
      readonly matched: readonly number[];
    }
  | undefined;

// Beyond this many places of score and favourite, the matches are sorted through a comparator.
const MAX_COUNTED_PLACES = 1 << 16;

/**
 * `matched` in the search's order: score, favourites first among equals, the rows' text order, then their place in
 * the list. While the scores are whole and few apart, the list's text order is walked once and the matches counted
 * into their score's place (a counting sort, which keeps that order among equals), with no comparison at all.
 */
function sortMatched(matched: number[], scores: Float64Array, favorite: Uint8Array, index: { readonly byText: readonly number[]; readonly textRank: Int32Array }): number[] {
  if (matched.length < 2) return matched;
  let low = Number.POSITIVE_INFINITY;
  let high = Number.NEGATIVE_INFINITY;
  let whole = true;
  for (const at of matched) {
    const score = scores[at]!;
    if (!Number.isInteger(score)) whole = false;
    if (score < low) low = score;
    if (score > high) high = score;
  }
  const places = (high - low + 1) * 2;
  const { byText, textRank } = index;
  if (!whole || !(places <= MAX_COUNTED_PLACES)) {
    return matched.sort((a, b) => scores[a]! - scores[b]! || favorite[b]! - favorite[a]! || textRank[a]! - textRank[b]! || a - b);
  }
  // each match's place, one past it (0: not matched), and where each place starts in the result
  const placeOf = new Int32Array(byText.length);
  const starts = new Int32Array(places + 1);
  for (const at of matched) {
    const place = (scores[at]! - low) * 2 + 1 - favorite[at]!;
    placeOf[at] = place + 1;
    starts[place + 1]! += 1;
  }
  for (let place = 1; place <= places; place++) starts[place]! += starts[place - 1]!;
  for (const at of byText) {
    const place = placeOf[at]!;
    if (place !== 0) matched[starts[place - 1]!++] = at;
  }
  return matched;
}

export function filterModelPickerItems(input: ModelPickerFilterInput): readonly ModelPickerItem[] {
  const { items, favorites } = input;
  if (input.searchText.trim() === "") {
    const order = input.selection === FAVORITES_SELECTION ? input.instanceOrder.join("\u0000") : "";
    return browseView(items, input.lock?.lockedProvider ?? null, input.lock?.lockedContinuationGroupKey ?? null, input.selection, favorites, order);
  }
  // the query is split once per keystroke, not once per row
  const words = searchTokens(input.searchText);
  const lock = input.lock == null || input.lock.lockedProvider === null ? "" : `${input.lock.lockedProvider}\u0000${input.lock.lockedContinuationGroupKey ?? ""}`;
  const previous = lastSearch !== undefined && lastSearch.items === items ? lastSearch : undefined;
  const candidates = previous !== undefined && previous.lock === lock && searchNarrows(previous.tokens, words) ? previous.matched : null;
  const tokenScores = words.map((word) => tokenScoresOf(items, word));
  const ordered = searchMatches(items, words, input.lock, favorites, tokenScores, candidates);
  lastSearch = { items, lock, tokens: words, matched: ordered };
  return ordered.map((index) => items[index]!);
}

/**
 * The positions in `items` of the rows matching every one of `words`, in the search's order: only `candidates`
 * when given, each token's score per row read from (and, where not scored yet, written to) `tokenScores`.
 */
function searchMatches(
  items: readonly ModelPickerItem[],
  words: readonly string[],
  lock: ModelPickerLockedProvider | null | undefined,
  favorites: ReadonlySet<string>,
  tokenScores: readonly Float64Array[],
  candidates: readonly number[] | null,
): number[] {
  const tokens = prepareTokens(words);
  const prepared = searchIndexOf(items);
  const { values } = prepared;
  // the matching rows by position in `items`, with their scores: no object per row
  const matched: number[] = [];
  const scores = new Float64Array(items.length);
  const favorite = new Uint8Array(items.length);
  const count = candidates === null ? items.length : candidates.length;
  rows: for (let at = 0; at < count; at++) {
    const index = candidates === null ? at : candidates[at]!;
    const item = items[index]!;
    if (!matchesLock(item, lock)) continue;
    let total = 0;
    for (let which = 0; which < tokens.length; which++) {
      const known = tokenScores[which]!;
      let best = known[index]!;
      if (Number.isNaN(best)) known[index] = best = scoreToken(values[index]!, tokens[which]!) ?? NO_MATCH;
      if (best === NO_MATCH) continue rows;
      total += best;
    }
    const isFavorite = favorites.size > 0 && favorites.has(favoriteKeyOf(item));
    scores[index] = isFavorite ? total - MODEL_PICKER_FAVORITE_BOOST : total;
    favorite[index] = isFavorite ? 1 : 0;
    matched.push(index);
  }
  return sortMatched(matched, scores, favorite, prepared);
}

/**
 * Runs a search over `items` and drops its answer, keeping no score and leaving the last search as it was: the
 * first keystroke after an opening then runs the search's code compiled, not for the first time (which cost it
 * about as much again as the search itself). Its tokens come from the first row's text, one shorter than in-order
 * matching needs and one long enough, so both ways of matching run.
 */
export function warmModelPickerSearch(items: readonly ModelPickerItem[]): void {
  const first = items.length === 0 ? undefined : searchIndexOf(items).values[0]?.at(-1)?.split(/\s+/u)[0];
  if (first === undefined || first === "") return;
  const words = [first.slice(0, 1), first.slice(0, FUZZY_TOKEN_LENGTH)];
  searchNarrows(words.slice(0, 1), words);
  searchMatches(items, words, null, new Set([favoriteKeyOf(items[0]!)]), words.map(() => new Float64Array(items.length).fill(NOT_SCORED)), null);
}

// The rows without a search (what every opening shows): the rail's choice, favourites first. `order` is the
// instance order joined, compared as one string.
const browseView = lastOf(
  (
    items: readonly ModelPickerItem[],
    lockedProvider: string | null,
    lockedContinuationGroupKey: string | null,
    selection: ModelPickerSelection,
    favorites: ReadonlySet<string>,
    order: string,
  ): readonly ModelPickerItem[] => {
    const lock = { lockedProvider, lockedContinuationGroupKey };
    if (selection === FAVORITES_SELECTION) {
      const instanceOrder = order === "" ? [] : order.split("\u0000");
      return sortProviderModelItems(
        items.filter((item) => matchesLock(item, lock) && favorites.has(favoriteKeyOf(item))),
        { instanceOrder },
      );
    }
    return sortProviderModelItems(
      items.filter((item) => item.instanceId === selection && matchesLock(item, lock)),
      { favoriteModelKeys: favorites, groupFavorites: true },
    );
  },
);

// -- Legacy section and visible rows -----------------------------------------------------------------------------------

export function buildModelPickerLegacySection(
  filtered: readonly ModelPickerItem[],
  searching: boolean,
  selection: ModelPickerSelection,
  expanded: ReadonlySet<string>,
): ModelPickerLegacySection | null {
  if (searching || selection === FAVORITES_SELECTION) return null;
  return legacySection(filtered, selection, expanded.has(selection));
}

const legacySection = lastOf((filtered: readonly ModelPickerItem[], selection: ModelPickerSelection, isExpanded: boolean): ModelPickerLegacySection | null => {
  const legacyModels = filtered.filter((item) => item.isLegacy === true);
  if (legacyModels.length === 0) return null;
  return {
    key: modelPickerLegacySectionKey(selection),
    currentModels: filtered.filter((item) => item.isLegacy !== true),
    legacyModels,
    isExpanded,
  };
});

export const visibleModelPickerItems: (filtered: readonly ModelPickerItem[], section: ModelPickerLegacySection | null) => readonly ModelPickerItem[] = lastOf(
  (filtered: readonly ModelPickerItem[], section: ModelPickerLegacySection | null): readonly ModelPickerItem[] =>
    section === null ? filtered : section.isExpanded ? [...section.currentModels, ...section.legacyModels] : section.currentModels,
);

const rowKeyCache = new WeakMap<ModelPickerItem, string>();
const itemKey = (item: ModelPickerItem): string => {
  let key = rowKeyCache.get(item);
  if (key === undefined) rowKeyCache.set(item, (key = modelPickerModelKey(item.instanceId, item.slug)));
  return key;
};

export const buildModelPickerFilteredItemKeys: (visible: readonly ModelPickerItem[], section: ModelPickerLegacySection | null) => readonly string[] = lastOf(
  (visible: readonly ModelPickerItem[], section: ModelPickerLegacySection | null): readonly string[] => {
    if (section === null) return visible.map(itemKey);
    const keys = section.currentModels.map(itemKey);
    keys.push(section.key);
    if (section.isExpanded) for (const item of section.legacyModels) keys.push(itemKey(item));
    return keys;
  },
);

export function buildModelPickerAllItemKeys(items: readonly ModelPickerItem[]): string[] {
  const keys = new Set(items.map(itemKey));
  for (const item of items) if (item.isLegacy === true) keys.add(modelPickerLegacySectionKey(item.instanceId));
  return [...keys];
}

// -- Jump shortcuts ---------------------------------------------------------------------------------------------------

export function buildModelJumpCommandByKey(visible: readonly ModelPickerItem[], disabledReason?: ModelDisabledReason): ReadonlyMap<string, string> {
  const commands = new Map<string, string>();
  for (const item of visible) {
    if (commands.size >= MODEL_PICKER_JUMP_KEYBINDING_COMMANDS.length) break;
    const reason = disabledReason?.(item.instanceId, item.slug);
    if (reason != null && reason !== "") continue;
    commands.set(itemKey(item), MODEL_PICKER_JUMP_KEYBINDING_COMMANDS[commands.size]!);
  }
  return commands;
}

export const modelJumpShortcutContext = (terminalOpen: boolean): KeybindingContext => ({ terminalFocus: false, terminalOpen, modelPickerOpen: true });

export function buildModelJumpLabelByKey(
  keybindings: readonly ResolvedKeybindingRule[],
  jumpCommands: ReadonlyMap<string, string>,
  context: KeybindingContext,
  platform?: string,
): ReadonlyMap<string, string> {
  const labels = new Map<string, string>();
  // the platform is read once for the nine labels, not once each
  const options = { context, platform: platform ?? currentPlatform() };
  for (const [key, command] of jumpCommands) {
    const label = shortcutLabelForCommand(keybindings, command, options);
    if (label !== null) labels.set(key, label);
  }
  return labels;
}

export function resolveModelJumpTarget(
  event: KeybindingKeyEvent,
  keybindings: readonly ResolvedKeybindingRule[],
  context: KeybindingContext,
  platform: string | undefined,
  jumpRowKeys: readonly string[],
): { readonly instanceId: string; readonly slug: string } | null {
  const command = resolveShortcutCommand(event, keybindings, { context, ...(platform !== undefined ? { platform } : {}) });
  const index = command === null ? -1 : (MODEL_PICKER_JUMP_KEYBINDING_COMMANDS as readonly string[]).indexOf(command);
  const key = index < 0 ? undefined : jumpRowKeys[index];
  const parsed = key === undefined ? null : parseModelPickerKey(key);
  return parsed?.kind === "model" ? { instanceId: parsed.instanceId, slug: parsed.slug } : null;
}

// -- Committing a pick ------------------------------------------------------------------------------------------------

export function resolveModelPickerSelection(
  instanceId: string,
  slug: string,
  entries: readonly ProviderInstanceEntry[],
  options: ModelOptionsByInstance,
  disabledReason?: ModelDisabledReason,
): string | null {
  const reason = disabledReason?.(instanceId, slug);
  if (reason != null && reason !== "") return null;
  const list = options.get(instanceId);
  const entry = entries.find((candidate) => candidate.instanceId === instanceId);
  if (list === undefined || entry === undefined) return null;
  return resolveSelectableModel(entry.driverKind, slug, list) ?? null;
}
