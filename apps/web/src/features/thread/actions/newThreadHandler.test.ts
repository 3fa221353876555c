import type { EnvironmentProject, EnvironmentThreadShell } from "@kavri/client-runtime";
import { describe, expect, test, vi } from "vitest";
import { legacyProjectCwdPreferenceKey } from "../../../state/uiStateStore.ts";
import { createComposerDraftStore } from "../../composer/drafts/composerDraftStore.ts";
import { createNewThreadHandler, resolveDefaultProject, type ThreadRouteTarget } from "./newThreadHandler.ts";

const ENV = "env-1";
const projectOf = (id: string, workspaceRoot: string): EnvironmentProject =>
  ({ environmentId: ENV, id, title: id, workspaceRoot, repositoryIdentity: null }) as unknown as EnvironmentProject;
const APP = projectOf("p1", "/repo/app");
const SONNET = { instanceId: "claudeAgent", model: "claude-sonnet-4-5" };
const OPUS_HIGH = { instanceId: "claudeAgent", model: "claude-opus-4", options: [{ id: "effort", value: "high" }] };

const setup = (options: { route?: ThreadRouteTarget | null; shells?: ReadonlyArray<EnvironmentThreadShell>; envMode?: "local" | "worktree" } = {}) => {
  const drafts = createComposerDraftStore(undefined, {
    revokeObjectUrl: () => undefined,
    now: () => new Date("2026-03-02T10:00:00.000Z"),
    newElementContextId: () => "element-0",
  });
  let route: ThreadRouteTarget | null = options.route ?? null;
  let counter = 0;
  const navigateToDraft = vi.fn(async (draftId: string, _replace: boolean) => {
    route = { kind: "draft", draftId };
  });
  const shells = new Map<string, EnvironmentThreadShell>((options.shells ?? []).map((shell) => [shell.id, shell]));
  const handle = createNewThreadHandler(
    { getCurrentRouteTarget: () => route, navigateToDraft },
    {
      readProjects: () => [APP],
      readPrimaryServerSettings: () => ({ defaultThreadEnvMode: options.envMode ?? "local", newWorktreesStartFromOrigin: true }),
      readProjectGroupingSettings: () => ({ sidebarProjectGroupingMode: "separate", sidebarProjectGroupingOverrides: {} }),
      readThreadShell: (ref) => shells.get(ref.threadId) ?? null,
      drafts,
      newDraftId: () => `draft-${++counter}`,
      newThreadId: () => `thread-${counter}`,
      now: () => new Date("2026-03-02T10:00:00.000Z"),
    },
  );
  return { drafts, handle, navigateToDraft, shells, setRoute: (next: ThreadRouteTarget | null) => (route = next) };
};
const APP_REF = { environmentId: ENV, projectId: "p1" };

describe("new thread handler", () => {
  test("from the home page a fresh draft gets full access, the default mode and the sticky model", async () => {
    const h = setup({ envMode: "worktree" });
    h.drafts.setStickyModelSelection(SONNET);
    await h.handle(APP_REF);
    expect(h.navigateToDraft).toHaveBeenCalledWith("draft-1", false);
    expect(h.drafts.getDraftSession("draft-1")).toMatchObject({
      threadId: "thread-1",
      projectId: "p1",
      runtimeMode: "full-access",
      interactionMode: "default",
      envMode: "worktree",
      startFromOrigin: true,
      branch: null,
      worktreePath: null,
    });
    expect(h.drafts.getComposerDraft("draft-1")?.modelSelectionByProvider["claudeAgent"]?.model).toBe("claude-sonnet-4-5");
  });

  test("two requests without a send open the same draft and keep its text", async () => {
    const h = setup();
    await h.handle(APP_REF);
    h.drafts.setPrompt("draft-1", "half-written idea");
    h.setRoute(null);
    await h.handle(APP_REF, { replace: true });
    expect(h.navigateToDraft.mock.calls).toEqual([
      ["draft-1", false],
      ["draft-1", true],
    ]);
    expect(h.drafts.getComposerDraft("draft-1")?.prompt).toBe("half-written idea");
  });

  test("a stored draft whose thread exists on the server is marked promoted and a fresh draft opens", async () => {
    const h = setup();
    await h.handle(APP_REF);
    h.shells.set("thread-1", { id: "thread-1", environmentId: ENV } as EnvironmentThreadShell);
    h.setRoute(null);
    await h.handle(APP_REF);
    expect(h.drafts.getDraftSession("draft-1")?.promotedTo).toEqual({ environmentId: ENV, threadId: "thread-1" });
    expect(h.navigateToDraft).toHaveBeenLastCalledWith("draft-2", false);
  });

  test("reopening with no options resets the branch and worktree to the defaults", async () => {
    const h = setup({ envMode: "worktree" });
    await h.handle(APP_REF, { branch: "feature", worktreePath: "/trees/feature", envMode: "local", startFromOrigin: false });
    expect(h.drafts.getDraftSession("draft-1")).toMatchObject({ branch: "feature", worktreePath: "/trees/feature" });
    h.setRoute(null);
    await h.handle(APP_REF);
    expect(h.drafts.getDraftSession("draft-1")).toMatchObject({ branch: null, worktreePath: null, envMode: "worktree", startFromOrigin: true });
  });

  test("asking again on the open draft keeps its workspace and does not navigate; an explicit null clears the branch", async () => {
    const h = setup();
    await h.handle(APP_REF, { branch: "feature", envMode: "local" });
    await h.handle(APP_REF);
    expect(h.navigateToDraft).toHaveBeenCalledTimes(1);
    expect(h.drafts.getDraftSession("draft-1")?.branch).toBe("feature");
    await h.handle(APP_REF, { branch: null });
    expect(h.drafts.getDraftSession("draft-1")?.branch).toBeNull();
  });

  test("a new thread from a viewed thread carries the composer's model and modes, not the thread's workspace", async () => {
    const viewed = { environmentId: ENV, threadId: "viewed" };
    const h = setup({
      envMode: "local",
      route: { kind: "server", threadRef: viewed },
      shells: [
        {
          id: "viewed",
          environmentId: ENV,
          modelSelection: SONNET,
          runtimeMode: "approval-required",
          interactionMode: "plan",
          branch: "old",
          worktreePath: "/trees/old",
        } as unknown as EnvironmentThreadShell,
      ],
    });
    h.drafts.setModelSelection(viewed, OPUS_HIGH, true);
    await h.handle(APP_REF);
    expect(h.drafts.getDraftSession("draft-1")).toMatchObject({ runtimeMode: "approval-required", interactionMode: "plan", branch: null, worktreePath: null });
    expect(h.drafts.getComposerDraft("draft-1")?.modelSelectionByProvider["claudeAgent"]).toEqual(OPUS_HIGH);
  });
});

test.each([
  ["an empty order keeps the list order", [], "p-a"],
  ["an order key names the project", [`${ENV}:/repo/b`], "p-b"],
  ["a legacy preference key names the project", [legacyProjectCwdPreferenceKey("/repo/c")], "p-c"],
])("default project: %s", (_name, order, expected) => {
  const projects = [projectOf("p-a", "/repo/a"), projectOf("p-b", "/repo/b"), projectOf("p-c", "/repo/c")];
  expect(resolveDefaultProject(projects, order)?.id).toBe(expected);
  expect(resolveDefaultProject([], order)).toBeNull();
});
