// What a sidebar row says about its thread: the top status word, whether it recedes, and its time labels. Every
// input comes from the thread shell, the device's visit times and the shared minute clock.
import { knownTerminalSessionOf, selectRunningSubprocessTerminalIds } from "@kavri/client-runtime";
import type { TerminalSummary } from "@kavri/contracts";
import { formatRelativeTimeLabel } from "../../lib/timestampFormat";
import { completionUnseenSince, resolveSettledTimestamp, resolveSidebarV2Status, type SidebarThreadLike, type SidebarV2Status } from "./Sidebar.logic";

export type RowTopStatusKind = "working" | "monitoring" | "approval" | "input" | "failed" | "woke" | "done";

export interface RowTopStatus {
  readonly kind: RowTopStatusKind;
  readonly label: string;
  readonly colorClass: string;
}

export interface RowThreadInput extends SidebarThreadLike {
  readonly workingPhase?: { readonly phase: string; readonly label: string; readonly detail?: string | null } | null;
}

const parse = (iso: string | null | undefined): number | null => {
  if (typeof iso !== "string") return null;
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? ms : null;
};

/** Woke and not visited since (an unreadable visit time never eats the wake signal). */
export const isThreadWoke = (wokeAt: string | null | undefined, lastVisitedAt: string | null | undefined): boolean => {
  const woke = parse(wokeAt);
  if (woke === null) return false;
  const visited = parse(lastVisitedAt);
  return visited === null || visited < woke;
};

export interface RowState {
  readonly status: SidebarV2Status;
  readonly isUnread: boolean;
  readonly isWoke: boolean;
  readonly isInFlight: boolean;
  readonly shouldRecede: boolean;
  readonly top: RowTopStatus | null;
}

export const deriveRowState = (input: {
  readonly thread: RowThreadInput;
  readonly lastVisitedAt: string | null | undefined;
  readonly wokeAt: string | null | undefined;
  readonly isActive: boolean;
  readonly isSelected: boolean;
}): RowState => {
  const { thread } = input;
  const status = resolveSidebarV2Status(thread);
  const isUnread = completionUnseenSince(thread.latestTurn?.completedAt, input.lastVisitedAt);
  const isWoke = isThreadWoke(input.wokeAt, input.lastVisitedAt);
  const isInFlight = status === "working" || status === "monitoring" || status === "approval" || status === "input";
  const shouldRecede = (status === "ready" || isInFlight) && !isUnread && !isWoke && !input.isActive && !input.isSelected;
  let top: RowTopStatus | null = null;
  switch (status) {
    case "working":
      top = { kind: "working", label: thread.workingPhase?.label ?? "Working", colorClass: "text-sky-600 dark:text-sky-300/80" };
      break;
    case "monitoring":
      top = { kind: "monitoring", label: "Monitoring", colorClass: "text-sky-600 dark:text-sky-300/80" };
      break;
    case "approval":
      top = { kind: "approval", label: "Approval", colorClass: "text-amber-600 dark:text-amber-300/90" };
      break;
    case "input":
      top = { kind: "input", label: "Input", colorClass: "text-indigo-600 dark:text-indigo-300/90" };
      break;
    case "failed":
      top = { kind: "failed", label: "Failed", colorClass: "text-red-600 dark:text-red-400" };
      break;
    default:
      if (isWoke) top = { kind: "woke", label: "Woke", colorClass: "text-amber-600 dark:text-amber-300/90" };
      else if (isUnread) top = { kind: "done", label: "Done", colorClass: "text-emerald-600 dark:text-emerald-300/90" };
  }
  return { status, isUnread, isWoke, isInFlight, shouldRecede, top };
};

export const sameRowTopStatus = (a: RowTopStatus | null, b: RowTopStatus | null): boolean =>
  a === b || (a !== null && b !== null && a.kind === b.kind && a.label === b.label && a.colorClass === b.colorClass);

/** The same state word for word: a row's parts redraw only for a change they show. */
export const sameRowState = (a: RowState, b: RowState): boolean =>
  a.status === b.status &&
  a.isUnread === b.isUnread &&
  a.isWoke === b.isWoke &&
  a.isInFlight === b.isInFlight &&
  a.shouldRecede === b.shouldRecede &&
  sameRowTopStatus(a.top, b.top);

/** "now", "5m", "3h", "2d"; "" for a time that does not parse. */
export const compactRelativeTime = (iso: string | null | undefined, nowMs: number): string => {
  if (typeof iso !== "string") return "";
  const label = formatRelativeTimeLabel(iso, nowMs);
  if (label === "just now") return "now";
  return label.endsWith(" ago") ? label.slice(0, -4) : label;
};

export const threadTimeLabel = (thread: SidebarThreadLike, nowMs: number): string =>
  compactRelativeTime(thread.latestUserMessageAt ?? thread.updatedAt, nowMs);

export const settledTimeLabel = (thread: SidebarThreadLike, nowMs: number): string =>
  compactRelativeTime(resolveSettledTimestamp(thread), nowMs);

export const threadOriginLabel = (origin: { readonly kind: string; readonly label?: string | null } | null | undefined): string | null => {
  if (!origin) return null;
  if (origin.label) return origin.label;
  if (origin.kind === "tamberlyn") return "Tamberlyn";
  return origin.kind;
};

export const terminalRunningText = (count: number): string =>
  `${count} terminal ${count === 1 ? "process" : "processes"} running`;

/** The minute clock's "YYYY-MM-DDTHH:MM" as milliseconds (the labels move once a minute, with every other label). */
export const nowMinuteMs = (nowMinute: string): number => {
  const ms = Date.parse(`${nowMinute}:00.000Z`);
  return Number.isFinite(ms) ? ms : Date.now();
};

/** The account-pool account that serves (or is pinned to) a thread. */
export interface QlixThreadAccountEntry {
  readonly accountId: string;
  readonly label: string;
  readonly plan: string | null;
  readonly source: "pinned" | "serving" | "active";
}

/** The thread's terminals that run a subprocess, in the order the server lists them. */
export const runningTerminalIdsOf = (environmentId: string, terminals: ReadonlyArray<TerminalSummary>, threadId: string): Array<string> =>
  selectRunningSubprocessTerminalIds(
    terminals.filter((terminal) => terminal.threadId === threadId).map((terminal) => knownTerminalSessionOf(environmentId, terminal)),
  );

export const sameStrings = (a: ReadonlyArray<string>, b: ReadonlyArray<string>): boolean =>
  a === b || (a.length === b.length && a.every((value, index) => value === b[index]));
