// Cold start from the device cache: opening the IndexedDB snapshot cache and reading and decoding the cached shell
// of an environment with 2,000 threads, the work before the first view can render from cache. Node with
// fake-indexeddb stands in for the web view's IndexedDB, so figures are relative. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts shellCache
import "fake-indexeddb/auto";
import { OrchestrationShellSnapshot } from "@kavri/contracts";
import { Schema } from "effect";
import { bench, describe } from "vitest";
import { createSnapshotCache, openConnectionRuntimeDatabase } from "../../apps/web/src/platform/snapshotCache.ts";

const THREADS = 2_000;
const PROJECTS = 40;
const iso = (ms: number) => new Date(Date.UTC(2026, 0, 1) + ms).toISOString();

const shell = Schema.decodeUnknownSync(OrchestrationShellSnapshot)({
  snapshotSequence: 90_000,
  projects: Array.from({ length: PROJECTS }, (_, index) => ({
    id: `project-${index}`,
    title: `Project ${index}`,
    workspaceRoot: `/home/me/src/project-${index}`,
    defaultModelSelection: null,
    scripts: [],
    createdAt: iso(index),
    updatedAt: iso(index),
  })),
  threads: Array.from({ length: THREADS }, (_, index) => ({
    id: `thread-${index}`,
    projectId: `project-${index % PROJECTS}`,
    title: `Thread ${index}: refactor the connection layer and its tests`,
    modelSelection: { instanceId: "claude", model: "sonnet" },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: `feature/${index}`,
    worktreePath: `/home/me/worktrees/${index}`,
    latestTurn: null,
    createdAt: iso(index * 1000),
    updatedAt: iso(index * 1000),
    archivedAt: null,
    settledOverride: null,
    settledAt: null,
    session: null,
    latestUserMessageAt: iso(index * 1000),
    hasPendingApprovals: false,
    hasPendingUserInput: false,
    hasActionableProposedPlan: false,
  })),
  updatedAt: iso(0),
});

const seeded = (async () => {
  const cache = createSnapshotCache(await openConnectionRuntimeDatabase());
  await cache.saveShell("env", shell);
  cache.close();
})();

describe(`cached shell of ${THREADS} threads`, () => {
  bench(
    "cold start: open the database, read and decode the shell",
    async () => {
      await seeded;
      const cache = createSnapshotCache(await openConnectionRuntimeDatabase());
      const loaded = await cache.loadShell("env");
      if (loaded?.threads.length !== THREADS) throw new Error("the cached shell did not load");
      cache.close();
    },
    { iterations: 30 },
  );
});
