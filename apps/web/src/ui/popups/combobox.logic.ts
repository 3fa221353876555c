/** The combobox engine's pure part: item text, filtering, highlight moves and highlight reporting. */

export type ComboboxChangeReason =
  | "trigger-press"
  | "input-change"
  | "input-clear"
  | "item-press"
  | "list-navigation"
  | "clear-press"
  | "escape-key"
  | "outside-press"
  | "focus-out"
  | "none";

export type HighlightReason = "keyboard" | "pointer" | "none";

export interface ComboboxChangeDetails {
  reason: ComboboxChangeReason;
  event?: Event | undefined;
}

export interface HighlightDetails {
  reason: HighlightReason;
  index: number;
}

export type AutoHighlight = boolean | "always";

export type ItemToString = (item: unknown) => string;
export type ComboboxFilter = (item: unknown, query: string, itemToString: ItemToString) => boolean;

/** Empty for nothing, the `label` of an object that has one, else the value as text. */
export function defaultItemToString(item: unknown): string {
  if (item === null || item === undefined) return "";
  if (typeof item === "object" && "label" in item) return String((item as { label: unknown }).label ?? "");
  return String(item);
}

const COMBINING_MARKS = /\p{M}/gu;

/** Case and accents folded away, so "Cafe" and "café" compare equal. */
export function foldText(text: string): string {
  return text.normalize("NFD").replace(COMBINING_MARKS, "").toLocaleLowerCase();
}

// Item texts fold once; a list filtered on every keystroke then costs one substring search per item.
const foldedStrings = new Map<string, string>();
const FOLD_CACHE_LIMIT = 50_000;

function foldCached(text: string): string {
  let folded = foldedStrings.get(text);
  if (folded === undefined) {
    folded = foldText(text);
    if (foldedStrings.size >= FOLD_CACHE_LIMIT) foldedStrings.clear();
    foldedStrings.set(text, folded);
  }
  return folded;
}

/** True for an empty query, or when the folded item text contains the folded query. */
export const defaultFilter: ComboboxFilter = (item, query, itemToString) => {
  if (query === "") return true;
  return foldCached(itemToString(item)).includes(foldCached(query));
};

export interface FilterInput {
  items?: readonly unknown[] | undefined;
  filteredItems?: readonly unknown[] | undefined;
  /** Undefined: the default filter; null: no filtering. */
  filter?: ComboboxFilter | null | undefined;
  itemToString?: ItemToString | undefined;
  inputValue: string;
}

/** The caller's filtered items, else the items passing the filter with the trimmed text. */
export function filterItems(input: FilterInput): readonly unknown[] {
  if (input.filteredItems) return input.filteredItems;
  if (!input.items) return [];
  const query = input.inputValue.trim();
  if (input.filter === null || query === "") return input.items;
  const filter = input.filter ?? defaultFilter;
  const toString = input.itemToString ?? defaultItemToString;
  return input.items.filter((item) => filter(item, query, toString));
}

export interface MoveOptions {
  loop: boolean;
  autoHighlight: AutoHighlight;
}

/**
 * The highlight after ArrowDown or ArrowUp from `current` (−1 for none) in a list of `count`; −1 is none.
 * With looping and no auto highlight the cycle passes through none between the ends.
 */
export function moveHighlight(key: "ArrowDown" | "ArrowUp", current: number, count: number, options: MoveOptions): number {
  const last = count - 1;
  const escape = options.loop && options.autoHighlight === false;
  let next: number;
  if (key === "ArrowDown") {
    if (!options.loop) next = Math.min(last, current + 1);
    else if (current === last || (current === -1 && count === 0)) next = escape ? -1 : 0;
    else next = current + 1;
  } else if (!options.loop) next = Math.max(0, current - 1);
  else if (current === 0) next = escape ? -1 : last;
  else if (current === -1) next = last;
  else next = current - 1;
  return next >= 0 && next < count ? next : -1;
}

export interface HighlightReport {
  value: unknown;
  details: HighlightDetails;
}

/**
 * The highlight and what has been reported of it. Every change is reported once: clearing only when the last
 * report wasn't already none, and an index whose item changed under it (new filtered items) again.
 */
export class HighlightTracker {
  active = -1;
  private lastIndex = -1;
  private lastValue: unknown = undefined;

  /** Sets the highlight (−1 clears) and returns the report to emit, if any. */
  highlight(index: number, reason: HighlightReason, valueAt: (index: number) => unknown): HighlightReport | undefined {
    this.active = index;
    return this.report(reason, valueAt);
  }

  private report(reason: HighlightReason, valueAt: (index: number) => unknown): HighlightReport | undefined {
    if (this.active < 0) {
      if (this.lastIndex === -1) return undefined;
      this.lastIndex = -1;
      this.lastValue = undefined;
      return { value: undefined, details: { reason, index: -1 } };
    }
    const value = valueAt(this.active);
    this.lastIndex = this.active;
    this.lastValue = value;
    return { value, details: { reason, index: this.active } };
  }

  /** Brings the highlight in line with a changed list while open; returns the report to emit, if any. */
  settle(count: number, autoHighlight: AutoHighlight, valueAt: (index: number) => unknown): HighlightReport | undefined {
    if (this.active < 0) {
      if (autoHighlight === "always" && count > 0) return this.highlight(0, "none", valueAt);
      return this.report("none", valueAt);
    }
    if (this.active >= count || (autoHighlight !== false && count === 0)) return this.highlight(-1, "none", valueAt);
    if (this.active !== this.lastIndex || !Object.is(valueAt(this.active), this.lastValue)) {
      return this.report("none", valueAt);
    }
    return undefined;
  }

  /** Forgets the reported state without reporting (the list closed and its highlight was cleared). */
  reset(): void {
    this.active = -1;
    this.lastIndex = -1;
    this.lastValue = undefined;
  }
}

/** A typed change counts when it ends a composition or has a real input type (autocorrect replacements don't). */
export function isTypedChange(inputType: string | undefined, endsComposition: boolean): boolean {
  return endsComposition || (inputType !== undefined && inputType !== "" && inputType !== "insertReplacementText");
}

/** The highlight a typed change leaves: the first item with auto highlight, otherwise none. */
export function highlightAfterTyping(text: string, autoHighlight: AutoHighlight, current: number): number | undefined {
  if (autoHighlight === "always" || (autoHighlight === true && text.trim() !== "")) return 0;
  if (autoHighlight === true) return undefined;
  return current >= 0 ? -1 : undefined;
}

/** The index of `value` in `values` compared by identity, −1 when absent or null. */
export function selectedIndex(value: unknown, values: readonly unknown[]): number {
  if (value === null || value === undefined) return -1;
  return values.findIndex((candidate) => Object.is(candidate, value));
}
