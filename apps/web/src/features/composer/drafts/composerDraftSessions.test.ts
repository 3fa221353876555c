import { describe, expect, it } from "vitest";
import { createMemoryStorage } from "../../../lib/storage.ts";
import { COMPOSER_DRAFT_STORAGE_KEY } from "./composerDraftPersistence.ts";
import { createComposerDraftStore } from "./composerDraftStore.ts";
import type { ComposerImageAttachment } from "./composerDraftState.ts";

const setup = () => {
  const revoked: string[] = [];
  const store = createComposerDraftStore(undefined, {
    revokeObjectUrl: (url) => revoked.push(url),
    now: () => new Date("2026-12-14T12:00:00.000Z"),
    newElementContextId: () => "element-0",
  });
  return { store, revoked };
};

const project = (environmentId: string, projectId: string) => ({ environmentId, projectId });
const image = (id: string): ComposerImageAttachment => ({
  type: "image",
  id,
  name: `${id}.png`,
  mimeType: "image/png",
  sizeBytes: 1,
  previewUrl: `blob:${id}`,
  file: new Blob(["x"]),
});

describe("draft sessions", () => {
  it("creates a session with defaults and maps the project to it; setting it unchanged keeps the state", () => {
    const { store } = setup();
    store.setProjectDraftThreadId(project("e1", "p1"), "d1", { worktreePath: "/wt" });
    expect(store.getDraftSession("d1")).toEqual({
      threadId: "d1",
      environmentId: "e1",
      projectId: "p1",
      logicalProjectKey: "e1:p1",
      createdAt: "2026-12-14T12:00:00.000Z",
      runtimeMode: "full-access",
      interactionMode: "default",
      branch: null,
      worktreePath: "/wt",
      envMode: "worktree",
      startFromOrigin: false,
      promotedTo: null,
    });
    const before = store.getState();
    store.setProjectDraftThreadId(project("e1", "p1"), "d1");
    expect(store.getState()).toBe(before);
    expect(store.getDraftSessionByProjectRef(project("e1", "p1"))?.draftId).toBe("d1");
    expect(store.listDraftThreadKeys()).toEqual(["e1:d1"]);
    expect([store.hasDraftThreadsInEnvironment("e1"), store.hasDraftThreadsInEnvironment("e2")]).toEqual([true, false]);
  });

  it("moving a session to another environment drops branch and worktree but keeps envMode and startFromOrigin", () => {
    const { store } = setup();
    store.setLogicalProjectDraftThreadId("repo", project("e1", "p1"), "d1", { branch: "main", worktreePath: "/wt", startFromOrigin: true });
    store.setLogicalProjectDraftThreadId("repo", project("e2", "p1"), "d1");
    expect(store.getDraftSession("d1")).toMatchObject({ environmentId: "e2", branch: null, worktreePath: null, envMode: "worktree", startFromOrigin: true });
    store.setDraftThreadContext("d1", { projectRef: project("e3", "p3"), branch: "dev" });
    expect(store.getDraftSession("d1")).toMatchObject({ environmentId: "e3", projectId: "p3", branch: "dev", worktreePath: null, logicalProjectKey: "repo" });
  });

  it("mapping a key to a new draft deletes the previous draft and its content, unless promoting or still mapped", () => {
    const { store, revoked } = setup();
    store.setLogicalProjectDraftThreadId("repo", project("e1", "p1"), "d1");
    store.setPrompt("d1", "old words");
    store.addImage("d1", image("i1"));
    store.setLogicalProjectDraftThreadId("repo", project("e1", "p1"), "d2");
    expect(store.getDraftSession("d1")).toBeNull();
    expect(store.getComposerDraft("d1")).toBeNull();
    expect(revoked).toEqual(["blob:i1"]);

    store.setLogicalProjectDraftThreadId("other", project("e1", "p1"), "d2");
    store.setLogicalProjectDraftThreadId("repo", project("e1", "p1"), "d3");
    expect(store.getDraftSession("d2")).not.toBeNull();

    store.markDraftThreadPromoting("d3");
    store.setLogicalProjectDraftThreadId("repo", project("e1", "p1"), "d4");
    expect(store.getDraftSession("d3")?.promotedTo).toEqual({ environmentId: "e1", threadId: "d3" });
  });

  it("a promoting session leaves the project lookups but stays readable, and is finalized only while promoting", () => {
    const { store } = setup();
    store.setLogicalProjectDraftThreadId("repo", project("e1", "p1"), "d1", { threadId: "t1" });
    store.finalizePromotedDraftThread("d1");
    expect(store.getDraftSession("d1")).not.toBeNull();
    store.markPromotedDraftThread("t1");
    expect(store.getDraftSessionByLogicalProjectKey("repo")).toBeNull();
    expect(store.getDraftSessionByProjectRef(project("e1", "p1"))).toBeNull();
    expect(store.getDraftSession("d1")?.promotedTo).toEqual({ environmentId: "e1", threadId: "t1" });
    expect(store.getDraftThreadByRef({ environmentId: "e1", threadId: "t1" })).not.toBeNull();
    store.finalizePromotedDraftThread("d1");
    expect(store.getDraftSession("d1")).toBeNull();
    expect(store.getState().logicalProjectDraftThreadKeyByLogicalProjectKey).toEqual({});
  });

  it("marks sessions promoting by bare thread id in every environment, and finalizes an open one by its ref", () => {
    const { store } = setup();
    store.setProjectDraftThreadId(project("e1", "p1"), "d1", { threadId: "t1" });
    store.setProjectDraftThreadId(project("e2", "p2"), "d2", { threadId: "t1" });
    store.setProjectDraftThreadId(project("e3", "p3"), "d3", { threadId: "t3" });
    store.markPromotedDraftThread("t1");
    expect([store.getDraftSession("d1")?.promotedTo, store.getDraftSession("d2")?.promotedTo]).toEqual([
      { environmentId: "e1", threadId: "t1" },
      { environmentId: "e2", threadId: "t1" },
    ]);
    store.finalizePromotedDraftThreadByRef({ environmentId: "e3", threadId: "t3" });
    expect(store.getDraftSession("d3")).toBeNull();
  });

  it("forgetting an environment removes its sessions, server-thread drafts and project mappings, then writes at once", () => {
    const storage = createMemoryStorage();
    const store = createComposerDraftStore(undefined, undefined, { storage });
    store.setProjectDraftThreadId(project("e1", "p1"), "d1");
    store.setProjectDraftThreadId(project("e2", "p2"), "d2");
    store.setPrompt("d1", "draft of e1");
    store.setPrompt("d2", "draft of e2");
    store.setPrompt({ environmentId: "e1", threadId: "t9" }, "server thread of e1");
    store.setPrompt({ environmentId: "e2", threadId: "t9" }, "server thread of e2");
    expect(storage.getItem(COMPOSER_DRAFT_STORAGE_KEY)).toBeNull();
    store.clearComposerDraftsEnvironment("e1");
    const state = store.getState();
    expect(Object.keys(state.draftsByThreadKey).sort()).toEqual(["d2", "e2:t9"]);
    expect(Object.keys(state.draftThreadsByThreadKey)).toEqual(["d2"]);
    expect(state.logicalProjectDraftThreadKeyByLogicalProjectKey).toEqual({ "e2:p2": "d2" });
    const stored = JSON.parse(storage.getItem(COMPOSER_DRAFT_STORAGE_KEY)!);
    expect(Object.keys(stored.state.draftsByThreadKey).sort()).toEqual(["d2", "e2:t9"]);
  });

  it("clears a session with everything that refers to it, and a project's session by id only when it is that project's", () => {
    const { store } = setup();
    store.setProjectDraftThreadId(project("e1", "p1"), "d1");
    store.setPrompt("d1", "words");
    store.clearProjectDraftThreadById(project("e1", "other"), "d1");
    expect(store.getDraftSession("d1")).not.toBeNull();
    store.clearDraftThread("d1");
    expect(store.getState().draftThreadsByThreadKey).toEqual({});
    expect(store.getState().draftsByThreadKey).toEqual({});
    expect(store.getState().logicalProjectDraftThreadKeyByLogicalProjectKey).toEqual({});
  });
});
