export interface RankedSearchResult<T> {
  readonly item: T;
  readonly score: number;
  readonly tieBreaker: string;
}

export interface QueryMatchInput {
  readonly value: string;
  readonly query: string;
  readonly exactBase: number;
  readonly prefixBase?: number;
  readonly boundaryBase?: number;
  readonly includesBase?: number;
  readonly fuzzyBase?: number;
  readonly boundaryMarkers?: ReadonlyArray<string>;
}

const DEFAULT_BOUNDARY_MARKERS: ReadonlyArray<string> = [" ", "-", "_", "/"];
const MAX_LENGTH_PENALTY = 64;

export const normalizeSearchQuery = (input: string, leadingPattern?: RegExp): string => {
  const trimmed = input.trim();
  if (trimmed === "") return "";
  const withoutLeading = leadingPattern ? trimmed.replace(leadingPattern, "") : trimmed;
  return withoutLeading.toLowerCase();
};

const lengthPenalty = (value: string, query: string): number =>
  Math.min(MAX_LENGTH_PENALTY, Math.max(0, value.length - query.length));

export const scoreSubsequenceMatch = (value: string, query: string): number | undefined => {
  if (query.length === 0) return 0;
  let matched = 0;
  let first = -1;
  let previous = -1;
  let gaps = 0;
  for (let index = 0; index < value.length; index++) {
    if (value[index] !== query[matched]) continue;
    if (first < 0) first = index;
    else gaps += index - previous - 1;
    previous = index;
    matched++;
    if (matched === query.length) {
      const span = previous - first + 1 - query.length;
      return first * 2 + gaps * 3 + span + lengthPenalty(value, query);
    }
  }
  return undefined;
};

/** The first place in `value` where `query` starts right after one of `markers`. */
const boundaryPosition = (value: string, query: string, markers: ReadonlyArray<string>): number | undefined => {
  // Markers of one character (the usual ones) are read in place at each occurrence of the query: a search scores
  // thousands of values per keystroke, and joining each marker to the query built a string per marker and value.
  if (markers.every((marker) => marker.length === 1)) {
    for (let at = value.indexOf(query, 1); at > 0; at = value.indexOf(query, at + 1)) if (markers.includes(value[at - 1]!)) return at;
    return undefined;
  }
  let best: number | undefined;
  for (const marker of markers) {
    const at = value.indexOf(marker + query);
    if (at >= 0) {
      const position = at + marker.length;
      if (best === undefined || position < best) best = position;
    }
  }
  return best;
};

export const scoreQueryMatch = (input: QueryMatchInput): number | undefined => {
  const { value, query } = input;
  if (value === "" || query === "") return undefined;
  if (value === query) return input.exactBase;
  const penalty = lengthPenalty(value, query);
  if (input.prefixBase !== undefined && value.startsWith(query)) return input.prefixBase + penalty;
  if (input.boundaryBase !== undefined) {
    const best = boundaryPosition(value, query, input.boundaryMarkers ?? DEFAULT_BOUNDARY_MARKERS);
    if (best !== undefined) return input.boundaryBase + 2 * best + penalty;
  }
  if (input.includesBase !== undefined) {
    const at = value.indexOf(query);
    if (at >= 0) return input.includesBase + 2 * at + penalty;
  }
  if (input.fuzzyBase !== undefined) {
    const fuzzy = scoreSubsequenceMatch(value, query);
    if (fuzzy !== undefined) return input.fuzzyBase + fuzzy;
  }
  return undefined;
};

export const compareRankedSearchResults = <T>(left: RankedSearchResult<T>, right: RankedSearchResult<T>): number =>
  left.score - right.score || left.tieBreaker.localeCompare(right.tieBreaker);

/** Keeps `list` sorted and at most `limit` long; equal candidates go after the ones already there. */
export const insertRankedSearchResult = <T>(
  list: Array<RankedSearchResult<T>>,
  candidate: RankedSearchResult<T>,
  limit: number,
): void => {
  if (limit <= 0) return;
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (compareRankedSearchResults(list[middle]!, candidate) > 0) high = middle;
    else low = middle + 1;
  }
  if (list.length < limit) {
    list.splice(low, 0, candidate);
    return;
  }
  if (low >= limit) return;
  list.splice(low, 0, candidate);
  list.pop();
};
