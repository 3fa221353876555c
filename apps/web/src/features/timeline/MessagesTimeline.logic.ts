// Turns the ordered timeline entries into the rows the virtual list renders: settled turns fold behind one
// "Worked for …" row, runs of tool rows show their last entry behind a toggle, and rows that did not change keep
// their objects so the list re-renders only what moved.
import type {
  OrchestrationCheckpointSummary,
  OrchestrationLatestTurn,
  OrchestrationMessage,
  OrchestrationProposedPlan,
  TurnId,
} from "@kavri/contracts";
import { formatDuration, type TurnPlanEntry } from "./activity/activityState.ts";
import type { TimelineEntry } from "./activity/timelineEntries.ts";
import { noteSharedPrefix, sharedPrefix } from "@kavri/shared/sharedPrefix";
import { workEntryIndicatesToolNeutralStatus, workLogEntryIsToolLike, type WorkLogEntry } from "./activity/workLog.ts";

export type TurnDiffSummary = OrchestrationCheckpointSummary;

export type MessagesTimelineRow =
  | { readonly kind: "work"; readonly id: string; readonly createdAt: string; readonly groupedEntries: ReadonlyArray<WorkLogEntry> }
  | {
      readonly kind: "work-toggle";
      readonly id: string;
      readonly createdAt: string;
      readonly groupId: string;
      readonly hiddenCount: number;
      readonly expanded: boolean;
      readonly onlyToolEntries: boolean;
    }
  | {
      readonly kind: "turn-fold";
      readonly id: string;
      readonly createdAt: string;
      readonly turnId: TurnId;
      readonly label: string;
      readonly expanded: boolean;
    }
  | {
      readonly kind: "message";
      readonly id: string;
      readonly createdAt: string;
      readonly message: OrchestrationMessage;
      readonly durationStart: string;
      readonly showAssistantMeta: boolean;
      readonly showAssistantCopyButton: boolean;
      readonly assistantCopyStreaming: boolean;
      readonly assistantTurnDiffSummary?: TurnDiffSummary;
      readonly revertTurnCount?: number;
    }
  | { readonly kind: "proposed-plan"; readonly id: string; readonly createdAt: string; readonly proposedPlan: OrchestrationProposedPlan }
  | { readonly kind: "turn-plan"; readonly id: string; readonly createdAt: string; readonly turnPlan: TurnPlanEntry }
  | { readonly kind: "working"; readonly id: "working-indicator-row"; readonly createdAt: string | null };

export interface ExpansionState {
  readonly expandedIds: ReadonlySet<string>;
  readonly collapsedIds: ReadonlySet<string>;
  readonly expandedByDefault: boolean;
}

/** A hand collapse wins over a hand expand, which wins over the default. */
const resolveExpanded = (state: ExpansionState, id: string): boolean =>
  state.collapsedIds.has(id) ? false : state.expandedIds.has(id) ? true : state.expandedByDefault;

export const resolveTurnFoldExpanded = (state: ExpansionState, turnId: string): boolean => resolveExpanded(state, turnId);
export const resolveWorkGroupExpanded = (state: ExpansionState, groupId: string): boolean => resolveExpanded(state, groupId);

export const resolveAssistantMessageCopyState = (input: {
  readonly text: string;
  readonly showCopyButton: boolean;
  readonly streaming: boolean;
}): { readonly text: string | null; readonly visible: boolean } => {
  const blank = input.text.trim().length === 0;
  return { text: blank ? null : input.text, visible: input.showCopyButton && !blank && !input.streaming };
};

export const computeMessageDurationStart = (messages: ReadonlyArray<OrchestrationMessage>): Map<string, string> => {
  const starts = new Map<string, string>();
  let boundary: string | null = null;
  for (const message of messages) {
    if (message.role === "user") boundary = message.createdAt;
    starts.set(message.id, boundary ?? message.createdAt);
    if (message.role === "assistant" && !message.streaming) boundary = message.updatedAt;
  }
  return starts;
};

export interface MessagesTimelineRowsInput {
  readonly entries: ReadonlyArray<TimelineEntry>;
  readonly latestTurn: Pick<OrchestrationLatestTurn, "turnId" | "state" | "startedAt" | "completedAt"> | null;
  readonly runningTurnId: TurnId | null;
  readonly expandedTurnIds: ReadonlySet<string>;
  readonly collapsedTurnIds: ReadonlySet<string>;
  readonly expandedWorkGroupIds: ReadonlySet<string>;
  readonly collapsedWorkGroupIds: ReadonlySet<string>;
  readonly turnFoldsExpandedByDefault: boolean;
  readonly workGroupsExpandedByDefault: boolean;
  readonly isWorking: boolean;
  readonly workingStartedAt: string | null;
  readonly turnDiffSummaryByAssistantMessageId: ReadonlyMap<string, TurnDiffSummary>;
  readonly revertTurnCountByUserMessageId: ReadonlyMap<string, number>;
}

interface TurnGroup {
  readonly turnId: TurnId;
  readonly firstIndex: number;
  readonly start: string | null;
  readonly entries: Array<TimelineEntry>;
  terminal: OrchestrationMessage | null;
  streaming: boolean;
}

interface TurnFold {
  readonly row: Extract<MessagesTimelineRow, { kind: "turn-fold" }>;
  readonly hidden: ReadonlyArray<TimelineEntry>;
}

const entryTurnId = (entry: TimelineEntry): TurnId | null => {
  if (entry.kind === "message") return entry.message.role === "assistant" ? entry.message.turnId : null;
  if (entry.kind === "work") return entry.entry.turnId ?? null;
  return null;
};

const entryEnd = (entry: TimelineEntry): string => (entry.kind === "message" ? entry.message.updatedAt : entry.createdAt);

const isSpawnEntry = (entry: TimelineEntry): boolean => entry.kind === "work" && entry.entry.agentSpawn !== undefined;

/** The row the server writes into a turn that something other than the user cut off ("Interrupted by a server restart"). */
const isCutOffEntry = (entry: TimelineEntry): entry is Extract<TimelineEntry, { kind: "work" }> =>
  entry.kind === "work" && entry.entry.sourceActivityKind === "turn.aborted";

const elapsedMs = (from: string, to: string): number | null => {
  const start = Date.parse(from);
  const end = Date.parse(to);
  if (Number.isNaN(start) || Number.isNaN(end)) return null;
  return Math.max(0, end - start);
};

/** One walk over `entries` from `start`, which is 0 or the index of a user message. */
interface RowsPass {
  readonly rows: Array<MessagesTimelineRow>;
  /** The turns the walk met, each with the index of its first entry. */
  readonly groups: ReadonlyMap<TurnId, { readonly firstIndex: number }>;
  /** The last user message at or after `start` (-1 without one), and how many rows came before it. */
  readonly lastUserIndex: number;
  readonly rowsBeforeLastUser: number;
}

export const deriveMessagesTimelineRows = (input: MessagesTimelineRowsInput): Array<MessagesTimelineRow> =>
  deriveRowsPass(input, 0).rows;

const deriveRowsPass = (input: MessagesTimelineRowsInput, start: number): RowsPass => {
  const { entries, latestTurn } = input;

  // The session's running turn wins when the latest turn lags behind it.
  const unsettledTurnId: TurnId | null =
    input.runningTurnId ??
    (latestTurn && !(latestTurn.completedAt !== null && latestTurn.state !== "running") ? latestTurn.turnId : null);

  // Turn groups and terminal replies in one pass: a turn's terminal reply is its last assistant message; a reply
  // without a turn is terminal when it is the last one after the same number of user messages.
  const groups = new Map<TurnId, TurnGroup>();
  const unkeyedTerminal = new Map<number, OrchestrationMessage>();
  let pendingStart: string | null = null;
  let users = 0;
  for (let position = start; position < entries.length; position += 1) {
    const entry = entries[position]!;
    if (entry.kind === "message") {
      const message = entry.message;
      if (message.role === "user") {
        pendingStart = entry.createdAt;
        users += 1;
        continue;
      }
      if (message.role === "assistant" && message.turnId === null) unkeyedTerminal.set(users, message);
    }
    const turnId = entryTurnId(entry);
    if (turnId === null) continue;
    let group = groups.get(turnId);
    if (!group) {
      group = { turnId, firstIndex: position, start: pendingStart, entries: [], terminal: null, streaming: false };
      pendingStart = null;
      groups.set(turnId, group);
    }
    group.entries.push(entry);
    if (entry.kind === "message") {
      if (entry.message.streaming) group.streaming = true;
      group.terminal = entry.message;
    }
  }

  const turnExpansion: ExpansionState = {
    expandedIds: input.expandedTurnIds,
    collapsedIds: input.collapsedTurnIds,
    expandedByDefault: input.turnFoldsExpandedByDefault,
  };
  const foldByAnchor = new Map<TimelineEntry, TurnFold>();
  const hiddenEntries = new Set<TimelineEntry>();
  for (const group of groups.values()) {
    if (group.turnId === unsettledTurnId || group.streaming) continue;
    const hidden = group.entries.filter(
      (entry) => !(entry.kind === "message" && entry.message === group.terminal) && !isSpawnEntry(entry),
    );
    if (hidden.length === 0) continue;
    const first = group.entries[0]!;
    const isLatest = latestTurn !== null && group.turnId === latestTurn.turnId;
    // Every settled turn is measured from its entries, the latest one too: the latest turn's own span starts when
    // the agent took the prompt up and ends when its checkpoint was captured, so a label read from it would change
    // when the checkpoint lands and again once a later turn starts (or after a revert, which rebuilds the span at
    // the checkpoint's time).
    const lastEnd = entryEnd(group.entries[group.entries.length - 1]!);
    const terminalEnd = group.terminal?.updatedAt;
    const end = terminalEnd !== undefined && terminalEnd > lastEnd ? terminalEnd : lastEnd;
    const elapsed = elapsedMs(group.start ?? first.createdAt, end);
    const duration = elapsed === null ? null : formatDuration(elapsed);
    const cutOff = group.entries.find(isCutOffEntry);
    const label = cutOff
      ? duration === null
        ? cutOff.entry.label
        : `${cutOff.entry.label} after ${duration}`
      : isLatest && latestTurn.state === "interrupted"
        ? duration === null
          ? "You stopped this response"
          : `You stopped after ${duration}`
        : duration === null
          ? "Worked"
          : `Worked for ${duration}`;
    const expanded = resolveTurnFoldExpanded(turnExpansion, group.turnId);
    foldByAnchor.set(first, {
      row: { kind: "turn-fold", id: `turn-fold:${group.turnId}`, createdAt: first.createdAt, turnId: group.turnId, label, expanded },
      hidden,
    });
    if (!expanded) for (const entry of hidden) hiddenEntries.add(entry);
  }

  // Rows ----------------------------------------------------------------------------------------------------
  const workExpansion: ExpansionState = {
    expandedIds: input.expandedWorkGroupIds,
    collapsedIds: input.collapsedWorkGroupIds,
    expandedByDefault: input.workGroupsExpandedByDefault,
  };
  const rows: Array<MessagesTimelineRow> = [];
  // Duration starts are walked inline (as computeMessageDurationStart does), hidden messages included.
  let boundary: string | null = null;
  users = 0;
  let lastUserIndex = -1;
  let rowsBeforeLastUser = 0;
  let index = start;
  while (index < entries.length) {
    const entry = entries[index]!;
    const fold = foldByAnchor.get(entry);
    if (fold) rows.push(fold.row);
    if (entry.kind === "message") {
      const message = entry.message;
      if (message.role === "user") {
        boundary = message.createdAt;
        users += 1;
        lastUserIndex = index;
        rowsBeforeLastUser = rows.length;
      }
      const durationStart = boundary ?? message.createdAt;
      if (message.role === "assistant" && !message.streaming) boundary = message.updatedAt;
      index += 1;
      if (hiddenEntries.has(entry)) continue;
      const isAssistant = message.role === "assistant";
      const isTerminal =
        isAssistant &&
        (message.turnId === null ? unkeyedTerminal.get(users) === message : groups.get(message.turnId)?.terminal === message);
      const inProgress = isAssistant && unsettledTurnId !== null && message.turnId === unsettledTurnId;
      const showMeta = isTerminal && !inProgress;
      const row: {
        -readonly [K in keyof Extract<MessagesTimelineRow, { kind: "message" }>]: Extract<MessagesTimelineRow, { kind: "message" }>[K];
      } = {
        kind: "message",
        id: message.id,
        createdAt: message.createdAt,
        message,
        durationStart,
        showAssistantMeta: showMeta,
        showAssistantCopyButton: showMeta,
        assistantCopyStreaming: message.streaming || inProgress,
      };
      if (isAssistant) {
        const summary = input.turnDiffSummaryByAssistantMessageId.get(message.id);
        if (summary !== undefined) row.assistantTurnDiffSummary = summary;
      } else if (message.role === "user") {
        const count = input.revertTurnCountByUserMessageId.get(message.id);
        if (count !== undefined) row.revertTurnCount = count;
      }
      rows.push(row);
      continue;
    }
    if (hiddenEntries.has(entry)) {
      index += 1;
      continue;
    }
    if (entry.kind === "work") {
      const run: Array<WorkLogEntry> = [entry.entry];
      let next = index + 1;
      for (; next < entries.length; next++) {
        const candidate = entries[next]!;
        if (candidate.kind !== "work" || hiddenEntries.has(candidate) || foldByAnchor.has(candidate)) break;
        run.push(candidate.entry);
      }
      index = next;
      const visible = run.filter((work) => !workEntryIndicatesToolNeutralStatus(work));
      const firstId = run[0]!.id;
      if (visible.length === 1) {
        rows.push({ kind: "work", id: firstId, createdAt: visible[0]!.createdAt, groupedEntries: visible });
      } else if (visible.length > 1) {
        const groupId = `work-group:${firstId}`;
        const candidates = visible.filter((work) => work.agentSpawn === undefined);
        const hidden = new Set(candidates.slice(0, -1));
        const expanded = resolveWorkGroupExpanded(workExpansion, groupId);
        for (const work of visible) {
          if (expanded || work.agentSpawn !== undefined || !hidden.has(work)) {
            rows.push({ kind: "work", id: work.id, createdAt: work.createdAt, groupedEntries: [work] });
          }
        }
        if (hidden.size > 0) {
          rows.push({
            kind: "work-toggle",
            id: `work-toggle:${firstId}`,
            createdAt: run[0]!.createdAt,
            groupId,
            hiddenCount: hidden.size,
            expanded,
            onlyToolEntries: visible.every(workLogEntryIsToolLike),
          });
        }
      }
      continue;
    }
    index += 1;
    if (entry.kind === "proposed-plan") {
      rows.push({ kind: "proposed-plan", id: entry.id, createdAt: entry.createdAt, proposedPlan: entry.proposedPlan });
    } else if (entry.kind === "turn-plan") {
      rows.push({ kind: "turn-plan", id: entry.id, createdAt: entry.createdAt, turnPlan: entry.turnPlan });
    }
  }
  if (input.isWorking) rows.push({ kind: "working", id: "working-indicator-row", createdAt: input.workingStartedAt });
  return { rows, groups, lastUserIndex, rowsBeforeLastUser };
};

// Opening a long thread ------------------------------------------------------------------------------------

/** Entries a thread needs before opening it shows its last turns first. */
export const OPENING_TAIL_MIN_ENTRIES = 600;
/** How many of the last entries opening derives first, at least: many screens beyond the viewport. */
export const OPENING_TAIL_ENTRIES = 240;

/**
 * The rows of a long thread's last turns, from the first user message at least `OPENING_TAIL_ENTRIES` from the
 * end: what a thread opened at its live edge shows before its whole rows are derived. They equal the end of the
 * whole derivation; null when the thread is short, or a turn reaches back across that user message.
 */
export const deriveOpeningTailRows = (input: MessagesTimelineRowsInput): Array<MessagesTimelineRow> | null => {
  const { entries } = input;
  if (entries.length < OPENING_TAIL_MIN_ENTRIES) return null;
  let start = entries.length - OPENING_TAIL_ENTRIES;
  while (start > 0 && !(entries[start]!.kind === "message" && (entries[start] as { message: OrchestrationMessage }).message.role === "user")) start -= 1;
  if (start === 0) return null;
  const pass = deriveRowsPass(input, start);
  for (let index = 0; index < start; index += 1) {
    const turnId = entryTurnId(entries[index]!);
    if (turnId !== null && pass.groups.has(turnId)) return null;
  }
  return pass.rows;
};

// Incremental rows -------------------------------------------------------------------------------------------

const sameTurn = (a: MessagesTimelineRowsInput["latestTurn"], b: MessagesTimelineRowsInput["latestTurn"]): boolean =>
  a === b ||
  (a !== null && b !== null && a.turnId === b.turnId && a.state === b.state && a.startedAt === b.startedAt && a.completedAt === b.completedAt);

const sameMap = <V>(a: ReadonlyMap<string, V>, b: ReadonlyMap<string, V>): boolean => {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const [key, value] of a) if (b.get(key) !== value || (value === undefined && !b.has(key))) return false;
  return true;
};

/** Whether two inputs agree on everything but their entries. */
const sameSettings = (a: MessagesTimelineRowsInput, b: MessagesTimelineRowsInput): boolean =>
  a.runningTurnId === b.runningTurnId &&
  a.expandedTurnIds === b.expandedTurnIds &&
  a.collapsedTurnIds === b.collapsedTurnIds &&
  a.expandedWorkGroupIds === b.expandedWorkGroupIds &&
  a.collapsedWorkGroupIds === b.collapsedWorkGroupIds &&
  a.turnFoldsExpandedByDefault === b.turnFoldsExpandedByDefault &&
  a.workGroupsExpandedByDefault === b.workGroupsExpandedByDefault &&
  a.isWorking === b.isWorking &&
  a.workingStartedAt === b.workingStartedAt &&
  sameTurn(a.latestTurn, b.latestTurn) &&
  sameMap(a.turnDiffSummaryByAssistantMessageId, b.turnDiffSummaryByAssistantMessageId) &&
  sameMap(a.revertTurnCountByUserMessageId, b.revertTurnCountByUserMessageId);

interface DeriverState {
  readonly input: MessagesTimelineRowsInput;
  readonly rows: Array<MessagesTimelineRow>;
  /** The last user message; rows before it depend on nothing at or after it. */
  readonly tailStart: number;
  readonly rowsBeforeTail: number;
  /** Turns with the index of their first entry: those before `tailStart` have an entry before the tail. */
  readonly turns: ReadonlyMap<TurnId, { readonly firstIndex: number }>;
}

/**
 * `deriveMessagesTimelineRows` with memory of its last call. Rows before the last user message depend only on the
 * entries before it, unless a turn reaches across it: when only entries from there on changed (a streamed token,
 * a new tool row, a new turn) and nothing else did, only the rows of that tail are derived again.
 */
export interface MessagesTimelineRowsDeriver {
  (input: MessagesTimelineRowsInput): Array<MessagesTimelineRow>;
  /**
   * Takes the caller's stable copy of the rows it was last given (row for row equal, see
   * `computeStableMessagesTimelineRows`): later calls build on those objects, so rows before the live turn come back
   * as the very objects shown and keeping them costs no comparison.
   */
  adopt(rows: ReadonlyArray<MessagesTimelineRow>): void;
}

export const createMessagesTimelineRowsDeriver = (): MessagesTimelineRowsDeriver => {
  let state: DeriverState | null = null;
  const derive = (input: MessagesTimelineRowsInput): Array<MessagesTimelineRow> => {
    const previous = state;
    if (previous && previous.tailStart >= 0 && input.entries.length > previous.tailStart && sameSettings(previous.input, input)) {
      if (sharedPrefix(input.entries, previous.input.entries) > previous.tailStart) {
        const pass = deriveRowsPass(input, previous.tailStart);
        let crosses = false;
        for (const turnId of pass.groups.keys()) {
          const known = previous.turns.get(turnId);
          if (known !== undefined && known.firstIndex < previous.tailStart) {
            crosses = true;
            break;
          }
        }
        if (!crosses) {
          // One copy (pushing thousands of rows onto a copy grew it over and over: a millisecond per token).
          const rows = previous.rows.slice(0, previous.rowsBeforeTail).concat(pass.rows);
          noteSharedPrefix(rows, previous.rows, previous.rowsBeforeTail);
          if (pass.lastUserIndex === previous.tailStart) {
            state = { ...previous, input, rows };
          } else {
            // A new turn began: the tail moves to its user message (one copy of the turn index per turn).
            const turns = new Map(previous.turns);
            for (const [turnId, group] of pass.groups) turns.set(turnId, group);
            state = { input, rows, tailStart: pass.lastUserIndex, rowsBeforeTail: previous.rowsBeforeTail + pass.rowsBeforeLastUser, turns };
          }
          return rows;
        }
      }
    }
    const pass = deriveRowsPass(input, 0);
    state = { input, rows: pass.rows, tailStart: pass.lastUserIndex, rowsBeforeTail: pass.rowsBeforeLastUser, turns: pass.groups };
    return pass.rows;
  };
  const adopt = (rows: ReadonlyArray<MessagesTimelineRow>) => {
    if (state && rows !== state.rows && rows.length === state.rows.length) state = { ...state, rows: rows as Array<MessagesTimelineRow> };
  };
  return Object.assign(derive, { adopt });
};

// Stable rows ----------------------------------------------------------------------------------------------------

export interface StableMessagesTimelineRowsState {
  readonly byId: ReadonlyMap<string, MessagesTimelineRow>;
  readonly result: ReadonlyArray<MessagesTimelineRow>;
}

export const EMPTY_STABLE_ROWS_STATE: StableMessagesTimelineRowsState = { byId: new Map(), result: [] };

const deepEqual = (a: unknown, b: unknown): boolean => {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  return keysA.every(
    (key) => Object.hasOwn(b, key) && deepEqual((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
};

const sameEntries = (a: ReadonlyArray<WorkLogEntry>, b: ReadonlyArray<WorkLogEntry>): boolean =>
  a.length === b.length && a.every((entry, index) => entry === b[index] || deepEqual(entry, b[index]));

const rowUnchanged = (previous: MessagesTimelineRow, next: MessagesTimelineRow): boolean => {
  if (previous.kind !== next.kind || previous.id !== next.id) return false;
  switch (next.kind) {
    case "working":
      return previous.createdAt === next.createdAt;
    case "turn-fold": {
      const p = previous as typeof next;
      return p.createdAt === next.createdAt && p.label === next.label && p.expanded === next.expanded;
    }
    case "proposed-plan":
      return (previous as typeof next).proposedPlan === next.proposedPlan;
    case "turn-plan": {
      const p = previous as typeof next;
      return p.createdAt === next.createdAt && p.turnPlan.plan === next.turnPlan.plan;
    }
    case "work":
      return sameEntries((previous as typeof next).groupedEntries, next.groupedEntries);
    case "work-toggle": {
      const p = previous as typeof next;
      return (
        p.createdAt === next.createdAt &&
        p.groupId === next.groupId &&
        p.hiddenCount === next.hiddenCount &&
        p.expanded === next.expanded &&
        p.onlyToolEntries === next.onlyToolEntries
      );
    }
    case "message": {
      const p = previous as typeof next;
      return (
        p.message === next.message &&
        p.durationStart === next.durationStart &&
        p.showAssistantMeta === next.showAssistantMeta &&
        p.showAssistantCopyButton === next.showAssistantCopyButton &&
        p.assistantCopyStreaming === next.assistantCopyStreaming &&
        p.assistantTurnDiffSummary === next.assistantTurnDiffSummary &&
        p.revertTurnCount === next.revertTurnCount
      );
    }
  }
};

// The id index is built only when asked for: while streaming, rows keep their positions and the positional check
// below never needs it.
const stableState = (result: ReadonlyArray<MessagesTimelineRow>): StableMessagesTimelineRowsState => {
  let byId: Map<string, MessagesTimelineRow> | null = null;
  return {
    result,
    get byId() {
      byId ??= new Map(result.map((row) => [row.id, row]));
      return byId;
    },
  };
};

export const computeStableMessagesTimelineRows = (
  rows: ReadonlyArray<MessagesTimelineRow>,
  previous: StableMessagesTimelineRowsState,
): StableMessagesTimelineRowsState => {
  const previousRows = previous.result;
  // nothing to keep on a first derivation (opening a thread)
  if (previousRows.length === 0) return rows.length === 0 ? previous : stableState(rows);
  // Rows the deriver built on the kept ones are those very objects: only the rows after them are compared.
  const kept = sharedPrefix(rows, previousRows);
  if (kept === rows.length) return rows.length === previousRows.length ? previous : stableState(rows);
  let samePositions = rows.length === previousRows.length;
  // Every row past the kept ones taken as derived (a streamed token's new row): the derived list is already the
  // stable one, and a copy of thousands of rows per token is saved.
  let asDerived = true;
  const rest = new Array<MessagesTimelineRow>(rows.length - kept);
  for (let index = kept; index < rows.length; index += 1) {
    const row = rows[index]!;
    let old = previousRows[index];
    if (old === undefined || old.id !== row.id) old = previous.byId.get(row.id);
    const stable = old !== undefined && (old === row || rowUnchanged(old, row)) ? old : row;
    if (stable !== previousRows[index]) samePositions = false;
    if (stable !== row) asDerived = false;
    rest[index - kept] = stable;
  }
  if (samePositions) return previous;
  if (asDerived) return stableState(rows);
  if (kept === 0) return stableState(rest);
  const result = previousRows.slice(0, kept).concat(rest);
  noteSharedPrefix(result, previousRows, kept);
  return stableState(result);
};

// Following the live edge --------------------------------------------------------------------------------------

/** Distance from the real content bottom within which the viewport counts as at the end. */
export const TIMELINE_FOLLOW_REARM_THRESHOLD_PX = 48;
/** The list's own at-end band, as a fraction of the viewport height. */
export const TIMELINE_MAINTAIN_SCROLL_AT_END_THRESHOLD = 0.05;
export const TIMELINE_FOLLOW_GESTURE_IDLE_MS = 420;
export const SHOW_SCROLL_TO_END_PILL_DELAY_MS = 150;
export const TIMELINE_LIST_MOUNT_RETRY_FRAMES = 12;

interface EndState {
  readonly contentLength: number;
  readonly scroll: number;
  readonly scrollLength: number;
  readonly isAtEnd: boolean;
}

const measured = (state: EndState) =>
  Number.isFinite(state.contentLength) && Number.isFinite(state.scroll) && Number.isFinite(state.scrollLength) && state.scrollLength > 0;

/** Pixels between the viewport bottom and the real content bottom (the end inset excluded); null when unmeasured. */
export const resolveTimelineDistanceFromEnd = (state: EndState, endInset = 0): number | null => {
  if (!measured(state)) return state.isAtEnd ? 0 : null;
  return Math.max(0, state.contentLength - state.scroll - state.scrollLength - endInset);
};

export const resolveTimelineIsAtEnd = (state: EndState, endInset = 0): boolean => {
  if (state.isAtEnd) return true;
  const distance = resolveTimelineDistanceFromEnd(state, endInset);
  return distance === null ? state.isAtEnd : distance <= TIMELINE_FOLLOW_REARM_THRESHOLD_PX;
};

/**
 * Whether a scroll gesture that came to rest here left the end: farther than the band from the real content bottom,
 * or in the upper half of what the list scrolls. Without the second, a conversation that scrolls less than the
 * composer's overlay and the band together could never be read from its top: the real content bottom is in view
 * from anywhere in it, so every gesture, one to the top too, was pinned back to the end. Unmeasured: none.
 */
export const resolveTimelineGestureLeftEnd = (state: EndState, endInset = 0): boolean | null => {
  const distance = resolveTimelineDistanceFromEnd(state, endInset);
  if (distance === null) return null;
  if (!measured(state)) return distance > TIMELINE_FOLLOW_REARM_THRESHOLD_PX;
  const range = Math.max(0, state.contentLength - state.scrollLength);
  return distance > TIMELINE_FOLLOW_REARM_THRESHOLD_PX || range - state.scroll > range / 2;
};

/** Growth inside a row fires no scroll event, so a grown row asks the follower to re-pin. */
export const resolveTimelineGrowthRepin = (input: {
  readonly previous: number;
  readonly size: number;
  readonly liveFollowEnabled: boolean;
  readonly suspended: boolean;
}): boolean =>
  input.liveFollowEnabled && !input.suspended && Number.isFinite(input.previous) && Number.isFinite(input.size) && input.size > input.previous;

/** The disclosure key of a toggled row: the fold row of a turn, or the toggle row itself. */
export const turnFoldRowKey = (turnId: string): string => `turn-fold:${turnId}`;
