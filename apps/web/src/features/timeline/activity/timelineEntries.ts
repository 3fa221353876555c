// The timeline's entries: the thread's messages, proposed plans, turn plans and work log rows merged in time order.
// A streamed token replaces one message, so the deriver with memory swaps that one entry into a copy of its last
// result instead of merging every list again.
import type { OrchestrationMessage, OrchestrationProposedPlan } from "@kavri/contracts";
import type { TurnPlanEntry } from "./activityState.ts";
import type { WorkLogEntry } from "./workLog.ts";
import { noteSharedPrefix, sharedPrefix } from "@kavri/shared/sharedPrefix";

export type TimelineEntry =
  | { readonly id: string; readonly kind: "message"; readonly createdAt: string; readonly message: OrchestrationMessage }
  | {
      readonly id: string;
      readonly kind: "proposed-plan";
      readonly createdAt: string;
      readonly proposedPlan: OrchestrationProposedPlan;
    }
  | { readonly id: string; readonly kind: "turn-plan"; readonly createdAt: string; readonly turnPlan: TurnPlanEntry }
  | { readonly id: string; readonly kind: "work"; readonly createdAt: string; readonly entry: WorkLogEntry };

const timelineEntryCache = new WeakMap<object, TimelineEntry>();
const cachedTimelineEntry = <T extends object>(source: T, make: (source: T) => TimelineEntry): TimelineEntry => {
  let entry = timelineEntryCache.get(source);
  if (!entry) {
    entry = make(source);
    timelineEntryCache.set(source, entry);
  }
  return entry;
};

const messageEntry = (message: OrchestrationMessage): TimelineEntry =>
  cachedTimelineEntry(message, (m) => ({ id: m.id, kind: "message", createdAt: m.createdAt, message: m }));

const byTime = (a: TimelineEntry, b: TimelineEntry): number => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0);

const isOrdered = (entries: ReadonlyArray<TimelineEntry>): boolean => {
  for (let i = 1; i < entries.length; i++) if (entries[i - 1]!.createdAt > entries[i]!.createdAt) return false;
  return true;
};

// Each source list is normally ordered by time already; a stable sort per list (only when needed) followed by a
// merge that prefers the earlier list on ties equals one stable sort of the concatenation.
const orderedByTime = (entries: Array<TimelineEntry>): Array<TimelineEntry> => (isOrdered(entries) ? entries : entries.sort(byTime));

interface EntriesState {
  readonly messages: ReadonlyArray<OrchestrationMessage>;
  readonly proposedPlans: ReadonlyArray<OrchestrationProposedPlan>;
  readonly workEntries: ReadonlyArray<WorkLogEntry>;
  readonly turnPlans: ReadonlyArray<TurnPlanEntry>;
  readonly result: Array<TimelineEntry>;
  /** The index in `result` of each message's entry, by the message's index. */
  readonly positions: Int32Array;
}

const deriveEntriesState = (
  messages: ReadonlyArray<OrchestrationMessage>,
  proposedPlans: ReadonlyArray<OrchestrationProposedPlan>,
  workEntries: ReadonlyArray<WorkLogEntry>,
  turnPlans: ReadonlyArray<TurnPlanEntry>,
): EntriesState => {
  const messageEntries = messages.map(messageEntry);
  // Message indices in time order (a stable sort), when the messages are not in order already.
  const order = isOrdered(messageEntries)
    ? null
    : messageEntries.map((_, index) => index).sort((a, b) => byTime(messageEntries[a]!, messageEntries[b]!) || a - b);
  const lists = [
    order ? order.map((index) => messageEntries[index]!) : messageEntries,
    orderedByTime(
      proposedPlans.map((plan) =>
        cachedTimelineEntry(plan, (p) => ({ id: p.id, kind: "proposed-plan", createdAt: p.createdAt, proposedPlan: p })),
      ),
    ),
    orderedByTime(
      turnPlans.map((plan) => cachedTimelineEntry(plan, (p) => ({ id: p.id, kind: "turn-plan", createdAt: p.createdAt, turnPlan: p }))),
    ),
    orderedByTime(workEntries.map((entry) => cachedTimelineEntry(entry, (e) => ({ id: e.id, kind: "work", createdAt: e.createdAt, entry: e })))),
  ];
  const positions = new Int32Array(messages.length);
  const result: Array<TimelineEntry> = [];
  const cursors = [0, 0, 0, 0];
  for (;;) {
    let best = -1;
    for (let i = 0; i < lists.length; i++) {
      const candidate = lists[i]![cursors[i]!];
      if (candidate === undefined) continue;
      if (best < 0 || candidate.createdAt < lists[best]![cursors[best]!]!.createdAt) best = i;
    }
    if (best < 0) break;
    const cursor = cursors[best]!++;
    const entry = lists[best]![cursor]!;
    if (best === 0) positions[order ? order[cursor]! : cursor] = result.length;
    result.push(entry);
  }
  return { messages, proposedPlans, workEntries, turnPlans, result, positions };
};

export const deriveTimelineEntries = (
  messages: ReadonlyArray<OrchestrationMessage>,
  proposedPlans: ReadonlyArray<OrchestrationProposedPlan>,
  workEntries: ReadonlyArray<WorkLogEntry>,
  turnPlans: ReadonlyArray<TurnPlanEntry> = [],
): Array<TimelineEntry> => deriveEntriesState(messages, proposedPlans, workEntries, turnPlans).result;

/**
 * The entries of `messages` when only messages changed since `previous`: replaced in place with their time kept
 * (a streamed token), or appended after every entry. Null when the whole merge is needed.
 */
const followMessages = (previous: EntriesState, messages: ReadonlyArray<OrchestrationMessage>): EntriesState | null => {
  const { positions } = previous;
  const before = previous.messages;
  if (messages.length < before.length) return null;
  let result: Array<TimelineEntry> | null = null;
  // the first entry patched: the entries before it are the previous result's own
  let firstPatched = previous.result.length;
  for (let index = sharedPrefix(messages, before); index < before.length; index++) {
    const message = messages[index]!;
    const old = before[index]!;
    if (message === old) continue;
    if (message.createdAt !== old.createdAt) return null;
    result ??= previous.result.slice();
    const at = positions[index]!;
    result[at] = messageEntry(message);
    firstPatched = Math.min(firstPatched, at);
  }
  if (messages.length === before.length) {
    if (result === null) return previous;
    noteSharedPrefix(result, previous.result, firstPatched);
    return { ...previous, messages, result };
  }
  const grown = new Int32Array(messages.length);
  grown.set(positions);
  const appended: Array<TimelineEntry> = [];
  let last = (result ?? previous.result).at(-1);
  for (let index = before.length; index < messages.length; index++) {
    const message = messages[index]!;
    // After every entry, or tied with a message that is last (messages come first among entries of one time).
    const after = last === undefined || message.createdAt > last.createdAt || (message.createdAt === last.createdAt && last.kind === "message");
    if (!after) return null;
    grown[index] = previous.result.length + appended.length;
    last = messageEntry(message);
    appended.push(last);
  }
  const grownResult = (result ?? previous.result).concat(appended);
  noteSharedPrefix(grownResult, previous.result, firstPatched);
  return { ...previous, messages, result: grownResult, positions: grown };
};

const sameList = (a: ReadonlyArray<unknown>, b: ReadonlyArray<unknown>): boolean => a === b || (a.length === 0 && b.length === 0);

/**
 * `deriveTimelineEntries` with memory of its last call: while the plans and the work log keep their identity and
 * messages are only replaced in place (same time) or appended at the end, the last result is patched; otherwise
 * everything is merged again. Results equal `deriveTimelineEntries` on the same input.
 */
export const createTimelineEntriesDeriver = () => {
  let state: EntriesState | null = null;
  return (
    messages: ReadonlyArray<OrchestrationMessage>,
    proposedPlans: ReadonlyArray<OrchestrationProposedPlan>,
    workEntries: ReadonlyArray<WorkLogEntry>,
    turnPlans: ReadonlyArray<TurnPlanEntry> = [],
  ): Array<TimelineEntry> => {
    const previous = state;
    if (
      previous &&
      sameList(previous.proposedPlans, proposedPlans) &&
      sameList(previous.workEntries, workEntries) &&
      sameList(previous.turnPlans, turnPlans)
    ) {
      const next = followMessages(previous, messages);
      if (next) {
        state = next;
        return next.result;
      }
    }
    state = deriveEntriesState(messages, proposedPlans, workEntries, turnPlans);
    return state.result;
  };
};
