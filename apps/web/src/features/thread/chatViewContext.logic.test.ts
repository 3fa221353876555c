import type { ProjectGroupingSettings } from "@kavri/client-runtime";
import { describe, expect, it, vi } from "vitest";
import {
  buildLoadingThreadFromShell,
  deriveLockedProvider,
  deriveLogicalProjectEnvironments,
  resolveDraftEnvironmentChange,
  startNewThreadForProject,
  threadHasStarted,
} from "./chatViewContext.logic.ts";

describe("thread started and locked provider", () => {
  it.each([
    [null, false],
    [{ latestTurn: null, messages: [], session: null }, false],
    [{ latestTurn: { turnId: "t" }, messages: [], session: null }, true],
    [{ latestTurn: null, messages: [{}], session: null }, true],
    [{ latestTurn: null, messages: [], session: { providerName: "codex" } }, true],
  ])("%o started: %s", (thread, started) => expect(threadHasStarted(thread)).toBe(started));

  it("a thread without turns, messages or session has no locked provider whatever is selected", () => {
    expect(deriveLockedProvider({ thread: { latestTurn: null, messages: [], session: null }, selectedProvider: "claudeAgent", threadProvider: "codex" })).toBeNull();
  });

  it.each([
    ["session first", "claudeAgent", "codex", "x", "claudeAgent"],
    ["an invalid session slug falls to the thread's", "9bad", "codex", "claudeAgent", "codex"],
    ["then the selection", null, "has space", "claudeAgent", "claudeAgent"],
    ["nothing valid", "", "", "-", null],
  ])("%s", (_name, session, threadProvider, selected, expected) => {
    expect(
      deriveLockedProvider({ thread: { latestTurn: {}, messages: [], session: { providerName: session } }, selectedProvider: selected, threadProvider }),
    ).toBe(expected);
  });
});

describe("loading stand-in and new thread", () => {
  it("keeps the shell and empties the history", () => {
    const thread = buildLoadingThreadFromShell({ id: "t", title: "Shell", deletedAt: "x" });
    expect(thread).toMatchObject({ id: "t", title: "Shell", messages: [], activities: [], checkpoints: [], proposedPlans: [], deletedAt: null });
  });

  it("starts the handler only with a project", () => {
    const handler = vi.fn(async () => undefined);
    expect(startNewThreadForProject(null, handler)).toBe(false);
    expect(startNewThreadForProject({ projectId: "p" }, handler)).toBe(true);
    expect(handler).toHaveBeenCalledOnce();
  });
});

describe("the environments of the active logical project", () => {
  const repo = (environmentId: string, id: string, canonicalKey = "github.com/acme/app") => ({
    environmentId,
    id,
    title: id,
    workspaceRoot: `/src/${id}`,
    repositoryIdentity: { canonicalKey, rootPath: `/src/${id}` } as never,
  });
  const grouping: ProjectGroupingSettings = { sidebarProjectGroupingMode: "repository", sidebarProjectGroupingOverrides: {} };
  const labels = new Map([
    ["local", { label: "This device" }],
    ["zeta", { label: "Zeta box" }],
    ["alpha", { label: "  " }],
  ]);
  const derive = (activeProject: ReturnType<typeof repo> | null, allProjects: ReadonlyArray<ReturnType<typeof repo>>, projectGroupingSettings = grouping) =>
    deriveLogicalProjectEnvironments({ activeProject, allProjects, projectGroupingSettings, primaryEnvironmentId: "local", environmentById: labels });

  it("lists each environment once (its first project), the primary first, an unlabelled one under its id, other repositories left out", () => {
    const active = repo("zeta", "app-z");
    const all = [repo("zeta", "app-z"), repo("zeta", "app-z2"), repo("alpha", "app-a"), repo("local", "other", "github.com/acme/other"), repo("local", "app-l")];
    expect(derive(active, all)).toEqual([
      { environmentId: "local", projectId: "app-l", label: "This device", isPrimary: true },
      { environmentId: "alpha", projectId: "app-a", label: "alpha", isPrimary: false },
      { environmentId: "zeta", projectId: "app-z", label: "Zeta box", isPrimary: false },
    ]);
  });

  it("follows the grouping: kept separate, only the project itself is listed", () => {
    const active = repo("zeta", "app-z");
    const separate = { sidebarProjectGroupingMode: "separate" as const, sidebarProjectGroupingOverrides: {} };
    expect(derive(active, [repo("local", "app-l"), active], separate).map((option) => option.projectId)).toEqual(["app-z"]);
  });

  it("is empty without an active project", () => expect(derive(null, [repo("local", "app-l")])).toEqual([]));

  it.each([
    ["a draft moves to the chosen environment's project", true, false, "zeta", { environmentId: "zeta", projectId: "app-z" }],
    ["a server thread stays", false, false, "zeta", null],
    ["a draft with messages or a live session stays", true, true, "zeta", null],
    ["an environment not listed changes nothing", true, false, "gone", null],
  ])("%s", (_name, isDraftRoute, envLocked, environmentId, expected) => {
    const options = [
      { environmentId: "local", projectId: "app-l", label: "This device", isPrimary: true },
      { environmentId: "zeta", projectId: "app-z", label: "Zeta box", isPrimary: false },
    ];
    expect(resolveDraftEnvironmentChange({ isDraftRoute, envLocked, options, environmentId })).toEqual(expected);
  });
});
