// The thread inbox's derivation over 2,000 thread shells across 50 projects: the partition with capability checks
// and its sorts, the settled paging and traversal keys, and the same partition scoped to one project.
// Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts bench/web/threadList.bench.ts
import { bench, describe } from "vitest";
import {
  orderedThreadListKeys,
  partitionThreadList,
  settledShelfView,
  type ThreadListThread,
} from "../../apps/web/src/features/sidebar/threadList.logic.ts";

const BASE = Date.UTC(2026, 2, 10, 12);
const iso = (offsetMs: number) => new Date(BASE + offsetMs).toISOString();
const HOUR = 3_600_000;
const threads: Array<ThreadListThread> = Array.from({ length: 2_000 }, (_, index) => {
  const age = (index % 400) * 6 * HOUR;
  const kind = index % 10;
  return {
    id: `thread-${index}`,
    environmentId: "env-local",
    projectId: `project-${index % 50}`,
    title: `Thread ${index}`,
    createdAt: iso(-age - HOUR),
    updatedAt: iso(-age),
    latestUserMessageAt: iso(-age),
    settledOverride: kind === 4 ? "settled" : null,
    settledAt: kind === 4 ? iso(-age + 120_000) : null,
    snoozedUntil: kind === 6 ? iso(4 * HOUR) : null,
    snoozedAt: kind === 6 ? iso(-2 * HOUR) : null,
    pinnedAt: index % 50 === 0 ? iso(-age) : null,
    pinOrderKey: index % 100 === 0 ? `m${index % 7}` : null,
  } as ThreadListThread;
});
const input = { threads, scopeProjectKeys: null, supports: () => true, minuteNow: iso(0), snoozeNow: iso(0), autoSettleAfterDays: 3 };

describe("thread inbox over 2,000 threads", () => {
  bench("partition, paging and traversal keys", () => {
    const sections = partitionThreadList(input);
    const settled = settledShelfView({ settled: sections.settled, count: 10, expanded: true, routeKey: "env-local:thread-1999" });
    orderedThreadListKeys({ pinned: sections.pinned, active: sections.active, shownSnoozed: sections.snoozed, shownSettled: settled.shown });
  });
  bench("partition scoped to one project", () => {
    partitionThreadList({ ...input, scopeProjectKeys: new Set(["env-local:project-7"]) });
  });
});
