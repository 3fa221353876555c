// The page's first thread list runs the list's code for the first time: compiled as it goes, several times slower
// than later runs, and inside the frames that build the list (the reading of the shells, their sort and the first
// rows). A hidden sample of each kind of row (cards at rest, working, failed and done; one-line settled and snoozed
// rows) is read, sorted, built in a window in the sidebar's scroll area and thrown away once while the page is idle
// and no list has built rows yet, so the first real list runs warm code.
import type { EnvironmentThreadShell } from "@kavri/client-runtime";
import { DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS } from "@kavri/contracts";
import { render } from "solid-js/web";
import { SidebarContent } from "../../ui/sidebar/sidebarLayout.tsx";
import { SidebarWindow } from "./SidebarWindow.tsx";
import { partitionThreadList, prepareThreadListSlice } from "./threadList.logic.ts";
import { ThreadRow, type ThreadRowHandlers, type ThreadRowProps } from "./ThreadRow.tsx";

// The idle moment must hold the whole sample (it cannot be split): shorter moments wait for a longer one.
const MIN_IDLE_MS = 12;
// A page that is never idle that long goes without: its rows build cold as they would have.
const MAX_TRIES = 20;

const HOUR_MS = 3_600_000;

/** A thread shell's state when it asks nothing of the user and is neither settled, archived, snoozed nor pinned. */
export const RESTING_SHELL_STATE = {
  hasPendingApprovals: false,
  hasPendingUserInput: false,
  settledOverride: null,
  settledAt: null,
  archivedAt: null,
  snoozedUntil: null,
  snoozedAt: null,
  pinnedAt: null,
  pinOrderKey: null,
} as const;

type SampleRow = Pick<ThreadRowProps, "thread" | "variant" | "variantAction" | "isPinned" | "snoozeWakeLabelText">;

const sampleRows = (nowMs: number): ReadonlyArray<SampleRow> => {
  const iso = (offsetMs: number) => new Date(nowMs + offsetMs).toISOString();
  const shell = (index: number, overrides: Record<string, unknown>) =>
    ({
      id: `row-sample-${index}`,
      environmentId: "row-sample",
      projectId: "row-sample",
      title: "Sample thread",
      modelSelection: { instanceId: "claude", model: "sonnet" },
      branch: "main",
      worktreePath: null,
      createdAt: iso(-3 * HOUR_MS),
      updatedAt: iso(-HOUR_MS),
      latestUserMessageAt: iso(-HOUR_MS),
      latestTurn: { turnId: "t", state: "completed", requestedAt: iso(-HOUR_MS), startedAt: iso(-HOUR_MS), completedAt: iso(-HOUR_MS + 60_000) },
      session: { threadId: `row-sample-${index}`, status: "ready", updatedAt: iso(-HOUR_MS), lastError: null },
      ...RESTING_SHELL_STATE,
      hasActionableProposedPlan: false,
      ...overrides,
    }) as unknown as EnvironmentThreadShell;
  const card = (thread: EnvironmentThreadShell, isPinned = false): SampleRow => ({ thread, variant: "card", variantAction: "settle", isPinned, snoozeWakeLabelText: null });
  return [
    card(shell(0, {})),
    card(shell(1, { pinnedAt: iso(-HOUR_MS) }), true),
    card(
      shell(2, {
        latestTurn: { turnId: "t", state: "running", requestedAt: iso(-60_000), startedAt: iso(-60_000), completedAt: null },
        session: { threadId: "row-sample-2", status: "running", updatedAt: iso(-60_000), lastError: null },
      }),
    ),
    card(shell(3, { session: { threadId: "row-sample-3", status: "error", updatedAt: iso(-HOUR_MS), lastError: null } })),
    card(shell(4, { hasPendingApprovals: true })),
    { thread: shell(5, { settledOverride: "settled", settledAt: iso(-HOUR_MS) }), variant: "slim", variantAction: "unsettle", isPinned: false, snoozeWakeLabelText: null },
    { thread: shell(6, { snoozedUntil: iso(4 * HOUR_MS), snoozedAt: iso(-HOUR_MS) }), variant: "slim", variantAction: "unsnooze", isPinned: false, snoozeWakeLabelText: "in 4h" },
  ];
};

/** A row's props that say it is at rest: not selected, renamed, jumped to or visited, with every action supported. */
export const RESTING_THREAD_ROW_PROPS = {
  settlementSupported: true,
  snoozeSupported: true,
  pinningSupported: true,
  wokeAt: null,
  lastVisitedAt: null,
  isSelected: false,
  isActive: false,
  jumpLabel: null,
  environmentLabel: null,
  projectCwd: null,
  isRenaming: false,
  renamingTitle: "",
} as const satisfies Partial<ThreadRowProps>;

const noop = () => undefined;
const handlers = new Proxy({}, { get: () => noop }) as unknown as ThreadRowHandlers;

/** Reads and sorts the sample shells, builds their rows into a hidden box, lays them out and removes them again. */
export function buildSampleRows(nowMs: number): void {
  const rows = sampleRows(nowMs);
  const threads = rows.map((row) => row.thread);
  const minuteNow = `${new Date(nowMs).toISOString().slice(0, 16)}:00.000Z`;
  prepareThreadListSlice({ threads, from: 0, minuteNow, autoSettleAfterDays: DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS, budgetMs: Number.POSITIVE_INFINITY });
  partitionThreadList({ threads, scopeProjectKeys: null, supports: () => true, minuteNow, snoozeNow: new Date(nowMs).toISOString(), autoSettleAfterDays: DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS });
  const byKey = new Map<string, SampleRow>(rows.map((row) => [row.thread.id, row]));
  const box = document.createElement("div");
  box.setAttribute("aria-hidden", "true");
  box.style.cssText = "position: fixed; top: 0; left: 0; width: 16rem; height: 40rem; display: flex; flex-direction: column; visibility: hidden; pointer-events: none; contain: strict";
  document.body.append(box);
  const nowMinute = new Date(nowMs).toISOString().slice(0, 16);
  const dispose = render(
    () => (
      <SidebarContent>
        <SidebarWindow
          keys={[...byKey.keys()]}
          estimate={() => 60}
          initialView={{ scrollTop: 0, height: 1_000 }}
          renderEntry={(key) => (
            <ul>
              <ThreadRow
                {...byKey.get(key)!}
                {...RESTING_THREAD_ROW_PROPS}
                // a project's folder, as listed rows have: its icon is built with the rest
                projectCwd="/row-sample"
                currentEnvironmentId="row-sample"
                projectTitle="Sample"
                timestampFormat="locale"
                nowMinute={nowMinute}
                handlers={handlers}
              />
            </ul>
          )}
        />
      </SidebarContent>
    ),
    box,
  );
  try {
    void box.offsetHeight;
  } finally {
    dispose();
    box.remove();
  }
}

/** The sample rows, in the first long enough idle moment, unless a thread row is on the page by then. */
export function warmUpThreadRowsWhenIdle(): void {
  if (typeof requestIdleCallback !== "function" || typeof document === "undefined") return;
  let tries = 0;
  const attempt = (deadline: IdleDeadline) => {
    if (document.querySelector('[data-slot="thread-row"]')) return;
    if (deadline.timeRemaining() < MIN_IDLE_MS) {
      tries += 1;
      if (tries < MAX_TRIES) requestIdleCallback(attempt);
      return;
    }
    buildSampleRows(Date.now());
  };
  requestIdleCallback(attempt);
}
