// A thread shell for the thread-action tests: an idle, unpinned, never-snoozed thread of project p1.
import type { EnvironmentThreadShell } from "@kavri/client-runtime";

export const shellOf = (id: string, overrides: Partial<EnvironmentThreadShell> = {}): EnvironmentThreadShell =>
  ({
    environmentId: "env-1",
    id,
    projectId: "p1",
    title: `Thread ${id}`,
    modelSelection: { instanceId: "claudeAgent", model: "claude-sonnet-4-5" },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: null,
    worktreePath: null,
    latestTurn: null,
    createdAt: "2026-03-01T09:00:00.000Z",
    updatedAt: "2026-03-01T09:00:00.000Z",
    archivedAt: null,
    settledOverride: null,
    settledAt: null,
    session: null,
    latestUserMessageAt: null,
    hasPendingApprovals: false,
    hasPendingUserInput: false,
    hasActionableProposedPlan: false,
    ...overrides,
  }) as EnvironmentThreadShell;

