// The sidebar's rules over 2,000 thread shells, the work every shell change and every minute tick repeats: status
// classification (with the unread check and the top status word of each row), the lifecycle partition into pinned,
// live, snoozed and settled lists, and their sorts. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts bench/web/sidebarRules.bench.ts
import { effectiveSettled, effectiveSnoozed, type EnvironmentThreadShell } from "@kavri/client-runtime";
import { bench, describe } from "vitest";
import {
  resolveSidebarV2Status,
  resolveThreadStatusPill,
  searchSidebarThreadsByTitle,
  sortPinnedThreadsForSidebarV2,
  sortSettledThreadsForSidebarV2,
  sortThreadsForSidebarV2,
} from "../../apps/web/src/features/sidebar/Sidebar.logic.ts";
import { deriveRowState } from "../../apps/web/src/features/sidebar/ThreadRow.logic.ts";

const BASE = Date.UTC(2026, 2, 10, 12);
const iso = (offsetMs: number) => new Date(BASE + offsetMs).toISOString();
const NOW = iso(0);
const HOUR = 3_600_000;

const threads = Array.from({ length: 2_000 }, (_, index) => {
  const age = (index % 400) * 6 * HOUR;
  const kind = index % 10;
  return {
    id: `thread-${index}`,
    environmentId: index % 3 === 0 ? "env-remote" : "env-local",
    projectId: `project-${index % 40}`,
    title: `Thread ${index} about the ${["parser", "ledger", "cache", "login"][index % 4]}`,
    createdAt: iso(-age - HOUR),
    updatedAt: iso(-age),
    latestUserMessageAt: iso(-age),
    latestTurn: { turnId: "t", state: "completed", requestedAt: iso(-age), startedAt: iso(-age + 1_000), completedAt: iso(-age + 60_000) },
    session: { status: kind === 1 ? "running" : kind === 2 ? "error" : "ready", updatedAt: iso(-age + 60_000) },
    hasPendingApprovals: kind === 3,
    hasPendingUserInput: kind === 8,
    backgroundLiveness: kind === 9 ? "monitoring" : null,
    settledOverride: kind === 4 ? "settled" : null,
    settledAt: kind === 4 ? iso(-age + 120_000) : null,
    archivedAt: null,
    snoozedUntil: kind === 6 ? iso(4 * HOUR) : null,
    snoozedAt: kind === 6 ? iso(-2 * HOUR) : null,
    pinnedAt: index % 50 === 0 ? iso(-age) : null,
    pinOrderKey: index % 100 === 0 ? `m${index % 7}` : null,
  } as unknown as EnvironmentThreadShell;
});
const visits = new Map(threads.map((thread, index) => [thread.id, index % 2 === 0 ? iso(-HOUR * 10) : null]));
// What the palette passes: the shell with this device's visit time.
const visited = threads.map((thread) => ({ ...thread, lastVisitedAt: visits.get(thread.id) ?? null }));

const partition = () => {
  const pinned = [];
  const live = [];
  const snoozed = [];
  const settled = [];
  for (const thread of threads) {
    if (effectiveSettled(thread, { now: NOW, autoSettleAfterDays: 3, changeRequestState: null })) settled.push(thread);
    else if (effectiveSnoozed(thread, { now: NOW })) snoozed.push(thread);
    else if (thread.pinnedAt) pinned.push(thread);
    else live.push(thread);
  }
  return { pinned, live, snoozed, settled };
};
const lists = partition();

describe("sidebar rules over 2,000 threads", () => {
  bench("classify: status, pill and row state of every thread", () => {
    for (const thread of visited) {
      resolveSidebarV2Status(thread);
      resolveThreadStatusPill({ thread });
      deriveRowState({ thread, lastVisitedAt: thread.lastVisitedAt, wokeAt: null, isActive: false, isSelected: false });
    }
  });

  bench("partition into pinned, live, snoozed and settled", () => {
    partition();
  });

  bench("sort the four lists", () => {
    sortPinnedThreadsForSidebarV2(lists.pinned);
    sortThreadsForSidebarV2(lists.live);
    sortThreadsForSidebarV2(lists.snoozed);
    sortSettledThreadsForSidebarV2(lists.settled);
  });

  bench("title search keystroke", () => {
    searchSidebarThreadsByTitle(threads, "LEDG");
  });
});
