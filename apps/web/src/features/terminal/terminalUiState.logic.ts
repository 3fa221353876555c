// One thread's drawer layout (open flag, height, terminal ids, split groups, active terminal and group) and the pure
// operations on it. Every operation returns its input object when nothing changed, so the store can skip writes.
import {
  DEFAULT_THREAD_TERMINAL_HEIGHT,
  DEFAULT_THREAD_TERMINAL_ID,
  MAX_TERMINALS_PER_GROUP,
  type ThreadTerminalGroup,
} from "../../lib/types.ts";
import { claimUniqueGroupId, collectTerminalGroups, normalizeTerminalIds, resolveActiveTerminalId } from "./ThreadTerminalDrawer.logic.ts";

export interface ThreadTerminalUiState {
  readonly terminalOpen: boolean;
  readonly terminalHeight: number;
  readonly terminalIds: ReadonlyArray<string>;
  readonly activeTerminalId: string;
  readonly terminalGroups: ReadonlyArray<ThreadTerminalGroup>;
  readonly activeTerminalGroupId: string;
}

export const DEFAULT_THREAD_TERMINAL_UI_STATE: ThreadTerminalUiState = Object.freeze({
  terminalOpen: false,
  terminalHeight: DEFAULT_THREAD_TERMINAL_HEIGHT,
  terminalIds: Object.freeze([]) as ReadonlyArray<string>,
  activeTerminalId: "",
  terminalGroups: Object.freeze([]) as ReadonlyArray<ThreadTerminalGroup>,
  activeTerminalGroupId: "",
});

const sameList = (left: ReadonlyArray<string>, right: ReadonlyArray<string>): boolean =>
  left.length === right.length && left.every((item, index) => item === right[index]);

const sameGroups = (left: ReadonlyArray<ThreadTerminalGroup>, right: ReadonlyArray<ThreadTerminalGroup>): boolean =>
  left.length === right.length &&
  left.every((group, index) => {
    const other = right[index]!;
    return (
      group.id === other.id &&
      (group.splitDirection ?? "horizontal") === (other.splitDirection ?? "horizontal") &&
      sameList(group.terminalIds, other.terminalIds)
    );
  });

const sameState = (left: ThreadTerminalUiState, right: ThreadTerminalUiState): boolean =>
  left.terminalOpen === right.terminalOpen &&
  left.terminalHeight === right.terminalHeight &&
  left.activeTerminalId === right.activeTerminalId &&
  left.activeTerminalGroupId === right.activeTerminalGroupId &&
  sameList(left.terminalIds, right.terminalIds) &&
  sameGroups(left.terminalGroups, right.terminalGroups);

export const isDefaultThreadTerminalUiState = (state: ThreadTerminalUiState): boolean =>
  sameState(state, DEFAULT_THREAD_TERMINAL_UI_STATE);

const activeGroupFor = (groups: ReadonlyArray<ThreadTerminalGroup>, activeId: string): string =>
  groups.find((group) => group.terminalIds.includes(activeId))?.id ?? groups[0]?.id ?? "";

/** The normal form: unique trimmed ids, an active id among them, every id in exactly one group, a usable height. */
export const normalizeThreadTerminalUiState = (state: ThreadTerminalUiState): ThreadTerminalUiState => {
  const terminalIds = normalizeTerminalIds(state.terminalIds);
  const activeTerminalId = resolveActiveTerminalId(terminalIds, state.activeTerminalId);
  const terminalGroups = collectTerminalGroups(state.terminalGroups, terminalIds);
  const activeTerminalGroupId = terminalGroups.some((group) => group.id === state.activeTerminalGroupId)
    ? state.activeTerminalGroupId
    : activeGroupFor(terminalGroups, activeTerminalId);
  const height = state.terminalHeight;
  const next: ThreadTerminalUiState = {
    terminalOpen: state.terminalOpen === true,
    terminalHeight: Number.isFinite(height) && height > 0 ? height : DEFAULT_THREAD_TERMINAL_HEIGHT,
    terminalIds,
    activeTerminalId,
    terminalGroups,
    activeTerminalGroupId,
  };
  return sameState(next, state) ? state : next;
};

export type TerminalUpsertMode = "split" | "new";
export type TerminalSplitDirection = "horizontal" | "vertical";

/** Places a terminal: in a new group of its own, or split into the active group after the active terminal. */
export const upsertTerminalIntoGroups = (
  state: ThreadTerminalUiState,
  rawId: string,
  requestedMode: TerminalUpsertMode,
  direction: TerminalSplitDirection = "horizontal",
): ThreadTerminalUiState => {
  const current = normalizeThreadTerminalUiState(state);
  const id = rawId.trim();
  if (id === "") return state;
  const mode = requestedMode === "split" && current.terminalIds.length === 0 ? "new" : requestedMode;
  const isNew = !current.terminalIds.includes(id);
  const terminalIds = isNew ? [...current.terminalIds, id] : [...current.terminalIds];
  const groups: Array<ThreadTerminalGroup> = current.terminalGroups
    .map((group) => ({ ...group, terminalIds: group.terminalIds.filter((member) => member !== id) }))
    .filter((group) => group.terminalIds.length > 0);
  const usedGroupIds = new Set(groups.map((group) => group.id));

  if (mode === "new") {
    const groupId = claimUniqueGroupId(`group-${id}`, usedGroupIds);
    return normalizeThreadTerminalUiState({
      ...current,
      terminalOpen: true,
      terminalIds,
      activeTerminalId: id,
      terminalGroups: [...groups, { id: groupId, terminalIds: [id] }],
      activeTerminalGroupId: groupId,
    });
  }

  const activeId = current.activeTerminalId;
  let destinationIndex = groups.findIndex((group) => group.id === current.activeTerminalGroupId);
  if (destinationIndex < 0) destinationIndex = groups.findIndex((group) => group.terminalIds.includes(activeId));
  if (destinationIndex < 0) {
    groups.push({ id: claimUniqueGroupId(`group-${activeId}`, usedGroupIds), terminalIds: [activeId] });
    destinationIndex = groups.length - 1;
  }
  const destination = groups[destinationIndex]!;
  const members = [...destination.terminalIds];
  if (!members.includes(id)) {
    if (isNew && members.length >= MAX_TERMINALS_PER_GROUP) return state;
    const at = members.indexOf(activeId);
    members.splice(at < 0 ? members.length : at + 1, 0, id);
  }
  groups[destinationIndex] =
    direction === "vertical" ? { id: destination.id, terminalIds: members, splitDirection: "vertical" } : { id: destination.id, terminalIds: members };
  return normalizeThreadTerminalUiState({
    ...current,
    terminalOpen: true,
    terminalIds,
    activeTerminalId: id,
    terminalGroups: groups,
    activeTerminalGroupId: destination.id,
  });
};

/** Adds a missing terminal in a group of its own; `active: false` keeps the current active terminal and group. */
export const ensureThreadTerminal = (
  state: ThreadTerminalUiState,
  rawId: string,
  options: { readonly open?: boolean; readonly active?: boolean } = {},
): ThreadTerminalUiState => {
  const current = normalizeThreadTerminalUiState(state);
  const id = rawId.trim();
  if (id === "") return state;
  const makeActive = options.active !== false;
  let next = current.terminalIds.includes(id) ? current : upsertTerminalIntoGroups(current, id, "new");
  next = {
    ...next,
    terminalOpen: options.open === true ? true : current.terminalOpen,
    ...(makeActive
      ? { activeTerminalId: id, activeTerminalGroupId: activeGroupFor(next.terminalGroups, id) }
      : { activeTerminalId: current.activeTerminalId, activeTerminalGroupId: current.activeTerminalGroupId }),
  };
  const normalized = normalizeThreadTerminalUiState(next);
  return sameState(normalized, state) ? state : normalized;
};

export const setThreadTerminalOpen = (state: ThreadTerminalUiState, open: boolean): ThreadTerminalUiState => {
  const current = normalizeThreadTerminalUiState(state);
  if (open && current.terminalIds.length === 0) return upsertTerminalIntoGroups(current, DEFAULT_THREAD_TERMINAL_ID, "new");
  return current.terminalOpen === open ? current : { ...current, terminalOpen: open };
};

export const setThreadTerminalHeight = (state: ThreadTerminalUiState, height: number): ThreadTerminalUiState =>
  Number.isFinite(height) && height > 0 && height !== state.terminalHeight
    ? normalizeThreadTerminalUiState({ ...state, terminalHeight: height })
    : state;

export const setThreadActiveTerminal = (state: ThreadTerminalUiState, rawId: string): ThreadTerminalUiState => {
  const current = normalizeThreadTerminalUiState(state);
  const id = rawId.trim();
  if (!current.terminalIds.includes(id)) return current;
  const groupId = activeGroupFor(current.terminalGroups, id);
  if (current.activeTerminalId === id && current.activeTerminalGroupId === groupId) return current;
  return { ...current, activeTerminalId: id, activeTerminalGroupId: groupId };
};

/** Removes a terminal; the last one returns the thread to the default (closed, default height). */
export const closeThreadTerminal = (state: ThreadTerminalUiState, rawId: string): ThreadTerminalUiState => {
  const current = normalizeThreadTerminalUiState(state);
  const id = rawId.trim();
  const position = current.terminalIds.indexOf(id);
  if (position < 0) return current;
  const remaining = current.terminalIds.filter((member) => member !== id);
  if (remaining.length === 0) return DEFAULT_THREAD_TERMINAL_UI_STATE;
  const activeTerminalId =
    current.activeTerminalId !== id ? current.activeTerminalId : remaining[Math.min(position, remaining.length - 1)]!;
  const terminalGroups = current.terminalGroups
    .map((group) => ({ ...group, terminalIds: group.terminalIds.filter((member) => member !== id) }))
    .filter((group) => group.terminalIds.length > 0);
  const activeTerminalGroupId =
    terminalGroups.find((group) => group.terminalIds.includes(activeTerminalId))?.id ?? terminalGroups[0]?.id ?? `group-${activeTerminalId}`;
  return normalizeThreadTerminalUiState({ ...current, terminalIds: remaining, activeTerminalId, terminalGroups, activeTerminalGroupId });
};

/** Aligns the ids with the server's list (minus the ids the user closed); groups follow, new ids get their own. */
export const reconcileThreadTerminalIds = (
  state: ThreadTerminalUiState,
  serverIds: ReadonlyArray<string>,
  suppressed: ReadonlyArray<string> = [],
): ThreadTerminalUiState => {
  const current = normalizeThreadTerminalUiState(state);
  const hidden = new Set(suppressed);
  const list = normalizeTerminalIds(serverIds).filter((id) => !hidden.has(id));
  if (sameList(current.terminalIds, list)) return current;
  const activeTerminalId = resolveActiveTerminalId(list, current.activeTerminalId);
  const terminalGroups = collectTerminalGroups(current.terminalGroups, list);
  return normalizeThreadTerminalUiState({
    ...current,
    terminalIds: list,
    activeTerminalId,
    terminalGroups,
    activeTerminalGroupId: activeGroupFor(terminalGroups, activeTerminalId),
  });
};
