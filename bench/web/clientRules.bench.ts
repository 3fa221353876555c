// Client rules over a large sidebar and a busy thread: the lifecycle partition of 2,000 thread shells into the inbox,
// settled and snoozed lists (run on every shell change and every minute tick), their sort, and the agent roster fold
// of a thread whose agents wrote 6,000 activity rows (run on every activity of an open thread). Prints figures,
// asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts bench/web/clientRules.bench.ts
import type { OrchestrationThreadActivity } from "@kavri/contracts";
import {
  effectiveSettled,
  effectiveSnoozed,
  foldSubagentActivities,
  sortThreads,
  type ThreadLifecycleInput,
} from "@kavri/client-runtime";
import { bench, describe } from "vitest";

const BASE = Date.UTC(2026, 2, 10, 12);
const iso = (offsetMs: number) => new Date(BASE + offsetMs).toISOString();
const NOW = iso(0);
const HOUR = 3_600_000;

type Shell = ThreadLifecycleInput & { id: string; createdAt: string; updatedAt: string };

const shells: Array<Shell> = Array.from({ length: 2_000 }, (_, index) => {
  const age = (index % 400) * 6 * HOUR;
  const kind = index % 10;
  return {
    id: `thread-${index}`,
    createdAt: iso(-age - HOUR),
    updatedAt: iso(-age),
    latestUserMessageAt: kind === 0 ? iso(-30_000) : iso(-age),
    latestTurn: { state: "completed", requestedAt: iso(-age), startedAt: iso(-age + 1_000), completedAt: iso(-age + 60_000) },
    session: { status: kind === 1 ? "running" : kind === 2 ? "error" : "ready", updatedAt: iso(-age + 60_000) },
    hasPendingApprovals: kind === 3,
    hasPendingUserInput: false,
    settledOverride: kind === 4 ? "settled" : kind === 5 ? "active" : null,
    settledAt: kind === 4 ? iso(-age + 120_000) : null,
    archivedAt: null,
    snoozedUntil: kind === 6 ? iso(4 * HOUR) : kind === 7 ? iso(-HOUR) : null,
    snoozedAt: kind === 6 || kind === 7 ? iso(-2 * HOUR) : null,
  };
});

const partition = () => {
  const inbox: Array<Shell> = [];
  const settled: Array<Shell> = [];
  const snoozed: Array<Shell> = [];
  for (const shell of shells) {
    if (effectiveSnoozed(shell, { now: NOW })) snoozed.push(shell);
    else if (effectiveSettled(shell, { now: NOW, autoSettleAfterDays: 7, changeRequestState: null })) settled.push(shell);
    else inbox.push(shell);
  }
  return { inbox, settled, snoozed };
};

const AGENTS = 100;
const rows: Array<OrchestrationThreadActivity> = [];
for (let index = 0; rows.length < 6_000; index++) {
  const taskId = `task-${index % AGENTS}`;
  const at = iso(index * 500);
  const base = { id: `a${index}`, tone: "info", turnId: "turn-1", createdAt: at };
  const step = Math.floor(index / AGENTS);
  const payload =
    step === 0
      ? { taskId, agentKind: "agent", title: `Agent ${index % AGENTS}`, model: "claude-sonnet-4-20250514" }
      : step % 3 === 0
        ? { agentId: taskId, text: `Thinking about step ${step} `.repeat(4), streaming: step % 2 === 0 }
        : { taskId, agentKind: "agent", summary: `Step ${step}: reading files`, lastToolName: "Read", typedUsage: { totalTokens: step * 1_000 } };
  const kind = step === 0 ? "task.started" : step % 3 === 0 ? "agent.message" : "task.progress";
  rows.push({ ...base, kind, summary: "", payload } as unknown as OrchestrationThreadActivity);
}

describe("thread lifecycle over 2,000 shells", () => {
  bench("partition into inbox, settled and snoozed", () => {
    partition();
  });
  bench("sort by last user message", () => {
    sortThreads(shells, "updated_at");
  });
});

describe("agent roster", () => {
  bench("fold 6,000 rows of 100 agents", () => {
    foldSubagentActivities(rows, { sessionLive: true });
  });
});
