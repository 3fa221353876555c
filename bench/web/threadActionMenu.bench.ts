// The thread action menu over a large sidebar: classifying 2,000 thread shells (settled at the shared minute,
// snoozed, snooze allowed) and building each one's menu entries, as a sidebar that offers every row's menu does;
// and one opening of the header menu (snooze presets in the user's time format, classification, entries), which
// has to fit well inside one 16 ms frame. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts bench/web/threadActionMenu.bench.ts
import type { EnvironmentThreadShell } from "@kavri/client-runtime";
import { bench, describe } from "vitest";
import { resolveSnoozePresets } from "../../apps/web/src/features/thread/actions/threadSnooze.ts";
import { buildThreadActionMenuItems, readThreadActionMenuState } from "../../apps/web/src/features/thread/actions/threadActionMenu.ts";

const BASE = Date.UTC(2026, 2, 10, 12);
const iso = (offsetMs: number) => new Date(BASE + offsetMs).toISOString();
const NOW = iso(0);
const HOUR = 3_600_000;
const SUPPORTS = { settlement: true, snooze: true, pinning: true, titleRegeneration: true };

const shells = Array.from({ length: 2_000 }, (_, index): EnvironmentThreadShell => {
  const age = (index % 400) * 6 * HOUR;
  const kind = index % 10;
  return {
    environmentId: "env-1",
    id: `thread-${index}`,
    projectId: `project-${index % 40}`,
    title: `Thread ${index}`,
    branch: kind % 2 === 0 ? `feature/${index}` : null,
    worktreePath: kind === 8 ? `/trees/feature-${index}` : null,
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
    pinnedAt: kind === 9 ? iso(-HOUR) : null,
    pinOrderKey: kind === 9 ? "n" : null,
  } as unknown as EnvironmentThreadShell;
});

const presets = resolveSnoozePresets(NOW, "24-hour");
let sink = 0;

describe("thread action menu", () => {
  bench("classify and build the menu of 2,000 thread shells", () => {
    for (const shell of shells) {
      const state = readThreadActionMenuState(shell, {
        now: NOW,
        supports: SUPPORTS,
        autoSettleAfterDays: 7,
        changeRequestState: null,
        snoozePresets: presets,
      });
      sink += buildThreadActionMenuItems(state).length;
    }
  });

  bench("open the header menu of one thread (presets, classification, entries)", () => {
    const now = new Date(BASE + (sink % 60) * 1_000);
    const state = readThreadActionMenuState(shells[sink % shells.length]!, {
      now: now.toISOString(),
      supports: SUPPORTS,
      autoSettleAfterDays: 7,
      changeRequestState: null,
      snoozePresets: resolveSnoozePresets(now, "12-hour"),
    });
    sink += buildThreadActionMenuItems(state).length;
  });
});
