// Layout rules of a thread's terminal drawer: height limits, id lists, split groups and the action labels.
import { DEFAULT_THREAD_TERMINAL_HEIGHT, MAX_TERMINALS_PER_GROUP, type ThreadTerminalGroup } from "../../lib/types.ts";

export const MIN_DRAWER_HEIGHT = 180;
const MAX_DRAWER_HEIGHT_SHARE = 0.75;

/** The tallest drawer for a window of this height (280 without a window: null). */
export const maxDrawerHeight = (windowHeight: number | null): number =>
  windowHeight === null || !Number.isFinite(windowHeight)
    ? DEFAULT_THREAD_TERMINAL_HEIGHT
    : Math.max(MIN_DRAWER_HEIGHT, Math.floor(windowHeight * MAX_DRAWER_HEIGHT_SHARE));

const currentWindowHeight = (): number | null => (typeof window === "undefined" ? null : window.innerHeight);

/** A drawer height as shown: a non-finite one counts as the default, then rounded and kept within the limits. */
export const clampDrawerHeight = (height: number, windowHeight: number | null = currentWindowHeight()): number => {
  const wanted = Number.isFinite(height) ? Math.round(height) : DEFAULT_THREAD_TERMINAL_HEIGHT;
  return Math.min(maxDrawerHeight(windowHeight), Math.max(MIN_DRAWER_HEIGHT, wanted));
};

/** Ids trimmed, empty ones dropped, first occurrences kept in order. */
export const normalizeTerminalIds = (ids: ReadonlyArray<string>): Array<string> => {
  const seen = new Set<string>();
  for (const raw of ids) {
    if (typeof raw !== "string") continue;
    const id = raw.trim();
    if (id !== "") seen.add(id);
  }
  return [...seen];
};

export const resolveActiveTerminalId = (ids: ReadonlyArray<string>, requested: string): string =>
  ids.includes(requested) ? requested : (ids[0] ?? "");

/** `base`, or `base` with a hyphen and the first free number from 2 upward; the result is marked used. */
export const claimUniqueGroupId = (base: string, used: Set<string>): string => {
  let id = base;
  for (let suffix = 2; used.has(id); suffix++) id = `${base}-${suffix}`;
  used.add(id);
  return id;
};

/**
 * Groups over the known ids in their stored order: each keeps its known ids not claimed by an earlier group, empty
 * ones drop out, ids are made unique, and every id left over gets a group of its own.
 */
export const collectTerminalGroups = (
  groups: ReadonlyArray<ThreadTerminalGroup>,
  ids: ReadonlyArray<string>,
): Array<ThreadTerminalGroup> => {
  if (ids.length === 0) return [];
  const known = new Set(ids);
  const assigned = new Set<string>();
  const usedGroupIds = new Set<string>();
  const out: Array<ThreadTerminalGroup> = [];
  for (const group of groups) {
    const kept: Array<string> = [];
    for (const raw of Array.isArray(group?.terminalIds) ? group.terminalIds : []) {
      const id = typeof raw === "string" ? raw.trim() : "";
      if (id === "" || !known.has(id) || assigned.has(id)) continue;
      assigned.add(id);
      kept.push(id);
    }
    if (kept.length === 0) continue;
    const storedId = typeof group.id === "string" ? group.id.trim() : "";
    const id = claimUniqueGroupId(storedId === "" ? `group-${kept[0]}` : storedId, usedGroupIds);
    out.push(group.splitDirection === "vertical" ? { id, terminalIds: kept, splitDirection: "vertical" } : { id, terminalIds: kept });
  }
  for (const id of ids) {
    if (assigned.has(id)) continue;
    out.push({ id: claimUniqueGroupId(`group-${id}`, usedGroupIds), terminalIds: [id] });
  }
  return out;
};

/** The drawer's groups, ordered by the first position any of their terminals holds in the id list. */
export const resolveTerminalGroups = (
  ids: ReadonlyArray<string>,
  groups: ReadonlyArray<ThreadTerminalGroup>,
): Array<ThreadTerminalGroup> => {
  const normalized = normalizeTerminalIds(ids);
  const position = new Map(normalized.map((id, index) => [id, index]));
  const first = (group: ThreadTerminalGroup) => Math.min(...group.terminalIds.map((id) => position.get(id) ?? Infinity));
  return collectTerminalGroups(groups, normalized).sort((left, right) => first(left) - first(right));
};

export const resolveActiveGroupIndex = (
  groups: ReadonlyArray<ThreadTerminalGroup>,
  activeGroupId: string,
  activeTerminalId: string,
): number => {
  const byId = groups.findIndex((group) => group.id === activeGroupId);
  if (byId >= 0) return byId;
  const holding = groups.findIndex((group) => group.terminalIds.includes(activeTerminalId));
  return holding >= 0 ? holding : 0;
};

export interface TerminalActionLabels {
  readonly split: string;
  readonly splitVertical: string;
  readonly newTerminal: string;
  readonly close: string;
}

const withNote = (label: string, note: string | null | undefined): string => (note ? `${label} (${note})` : label);

/** Tooltip and accessible labels of the drawer's buttons; at the split limit both split labels carry the limit note. */
export const terminalActionLabels = (input: {
  readonly splitLimitReached: boolean;
  readonly splitShortcutLabel?: string | null | undefined;
  readonly splitVerticalShortcutLabel?: string | null | undefined;
  readonly newShortcutLabel?: string | null | undefined;
  readonly closeShortcutLabel?: string | null | undefined;
}): TerminalActionLabels => {
  const limitNote = `max ${MAX_TERMINALS_PER_GROUP} per group`;
  return {
    split: withNote("Split Terminal Horizontally", input.splitLimitReached ? limitNote : input.splitShortcutLabel),
    splitVertical: withNote("Split Terminal Vertically", input.splitLimitReached ? limitNote : input.splitVerticalShortcutLabel),
    newTerminal: withNote("New Terminal", input.newShortcutLabel),
    close: withNote("Close Terminal", input.closeShortcutLabel),
  };
};
