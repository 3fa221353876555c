import { describe, expect, it, vi } from "vitest";
import { createMemoryStorage } from "../../../lib/storage.ts";
import { COMPOSER_DRAFT_STORAGE_KEY } from "./composerDraftPersistence.ts";
import { loadComposerDraftDocument } from "./composerDraftLoad.ts";
import { normalizePersistedComposerDraftState } from "./composerDraftMigration.logic.ts";
import { createComposerDraftStore } from "./composerDraftStore.ts";

const now = () => new Date("2026-12-14T12:00:00.000Z");
const migrate = (state: unknown) => normalizePersistedComposerDraftState(state, { migrate: true, now });
const session = (extra: Record<string, unknown> = {}) => ({ projectId: "p1", createdAt: "2026-01-01T00:00:00.000Z", ...extra });

describe("reading older composer documents", () => {
  it("re-keys a draft stored under a bare thread id to its session's scoped key", () => {
    const state = migrate({
      draftsByThreadId: { t1: { prompt: "hello" } },
      draftThreadsByThreadId: { "e1:t1": session() },
    });
    expect(Object.keys(state.draftsByThreadKey)).toEqual(["e1:t1"]);
    expect(state.draftThreadsByThreadKey["e1:t1"]).toMatchObject({ threadId: "t1", environmentId: "e1", projectId: "p1", logicalProjectKey: "e1:p1" });
  });

  it("drops a session without a project or without a known environment, and keeps the others", () => {
    const state = migrate({
      draftThreadsByThreadKey: {
        "e1:a": session({ projectId: "" }),
        orphan: session(),
        learned: session({ worktreePath: "/wt" }),
        "e1:b": session(),
      },
      projectDraftThreadIdByProjectKey: { "e2:p9": "learned" },
    });
    expect(Object.keys(state.draftThreadsByThreadKey).sort()).toEqual(["e1:b", "learned"]);
    // the mapping's project wins over the stored one, and a worktree path means a worktree session
    expect(state.draftThreadsByThreadKey.learned).toMatchObject({ environmentId: "e2", projectId: "p9", logicalProjectKey: "e2:p9", envMode: "worktree" });
    expect(state.logicalProjectDraftThreadKeyByLogicalProjectKey).toEqual({ "e2:p9": "learned" });
  });

  it("creates the session a project mapping names when it is missing", () => {
    const state = migrate({ projectDraftThreadKeyByProjectKey: { "e1:p1": "e1:t7" } });
    expect(state.draftThreadsByThreadKey["e1:t7"]).toEqual({
      threadId: "t7",
      environmentId: "e1",
      projectId: "p1",
      logicalProjectKey: "e1:p1",
      createdAt: "2026-12-14T12:00:00.000Z",
      runtimeMode: "full-access",
      interactionMode: "default",
      branch: null,
      worktreePath: null,
      envMode: "local",
      startFromOrigin: false,
      promotedTo: null,
    });
  });

  it("keeps a session's project when the mapping files it under a location's key, which reads like a project key", () => {
    const drafted = session({ environmentId: "e1", projectId: "p1", logicalProjectKey: "e1:/home/u/app" });
    for (const migrating of [true, false]) {
      const state = normalizePersistedComposerDraftState(
        { version: 8, draftThreadsByThreadKey: { d1: drafted }, logicalProjectDraftThreadKeyByLogicalProjectKey: { "e1:/home/u/app": "d1" } },
        { migrate: migrating, now },
      );
      expect(state.draftThreadsByThreadKey.d1).toMatchObject({ environmentId: "e1", projectId: "p1", logicalProjectKey: "e1:/home/u/app" });
      expect(state.logicalProjectDraftThreadKeyByLogicalProjectKey).toEqual({ "e1:/home/u/app": "d1" });
    }
  });

  it("turns the loose Codex fields into one codex entry with its options", () => {
    const state = migrate({ draftsByThreadKey: { "e1:t1": { prompt: "", provider: "codex", model: "m", effort: "high", codexFastMode: true } } });
    expect(state.draftsByThreadKey["e1:t1"]).toEqual({
      prompt: "",
      attachments: [],
      modelSelectionByProvider: {
        codex: { instanceId: "codex", model: "m", options: [{ id: "reasoningEffort", value: "high" }, { id: "fastMode", value: true }] },
      },
      activeProvider: "codex",
    });
  });

  it("drops a draft holding only a blank model selection, keeps one holding only a preview annotation", () => {
    const annotation = {
      id: "a1",
      pageUrl: "http://localhost:5173/",
      pageTitle: null,
      comment: "this button",
      elements: [],
      regions: [],
      strokes: [],
      styleChanges: [],
      screenshot: null,
      createdAt: "2026-12-14T10:00:00.000Z",
    };
    const state = migrate({
      draftsByThreadKey: { "e1:blank": { modelSelection: {} }, "e1:annotated": { previewAnnotations: [annotation, { id: 1 }] } },
    });
    expect(Object.keys(state.draftsByThreadKey)).toEqual(["e1:annotated"]);
    expect(state.draftsByThreadKey["e1:annotated"]!.previewAnnotations).toEqual([annotation]);
  });

  it.each([
    ["a version-7 sticky map is kept", { stickyModelSelectionByProvider: { claudeAgent: { instanceId: "claudeAgent", model: "opus" } }, stickyActiveProvider: "claudeAgent" }, { claudeAgent: { instanceId: "claudeAgent", model: "opus" } }, "claudeAgent"],
    ["a version-2 stickyModel alone becomes a codex entry", { stickyModel: "m" }, { codex: { instanceId: "codex", model: "m" } }, null],
  ])("%s", (_label, state, sticky, active) => {
    const result = migrate(state);
    expect(result.stickyModelSelectionByProvider).toEqual(sticky);
    expect(result.stickyActiveProvider).toBe(active);
  });

  it("normalizes a current document without defaulting the sticky provider, and never throws on junk", () => {
    expect(normalizePersistedComposerDraftState({ stickyModel: "m" }, { migrate: false, now }).stickyModelSelectionByProvider).toEqual({});
    for (const junk of [null, 3, "x", [], { draftsByThreadKey: [1], draftThreadsByThreadKey: "x" }]) {
      expect(migrate(junk).draftsByThreadKey).toEqual({});
    }
  });

  it("stores terminal contexts trimmed with normalized lines, topping up the prompt's placeholders", () => {
    const context = { id: "c1", threadId: "t1", createdAt: "x", terminalId: " term ", terminalLabel: " Terminal 1 ", lineStart: 0, lineEnd: 0 };
    const state = migrate({ draftsByThreadKey: { "e1:t1": { prompt: "see", terminalContexts: [context, { ...context, id: "c2", terminalLabel: "  " }] } } });
    const draft = state.draftsByThreadKey["e1:t1"]!;
    expect(draft.terminalContexts).toEqual([{ ...context, terminalId: "term", terminalLabel: "Terminal 1", lineStart: 1, lineEnd: 1 }]);
    expect(draft.prompt).toBe("\uFFFCsee");
  });
});

describe("loading at page start", () => {
  it("normalizes a version-8 document without rewriting it, and rebuilds images and empty terminal text", () => {
    const storage = createMemoryStorage();
    const document = {
      version: 8,
      state: {
        draftsByThreadKey: {
          "e1:t1": {
            prompt: "\uFFFChello",
            attachments: [
              { id: "i1", name: "a.png", mimeType: "image/png", sizeBytes: 3, dataUrl: "data:image/png;base64,AAAA" },
              { id: "i2", name: "b.png", mimeType: "image/png", sizeBytes: 3, dataUrl: "no-comma" },
            ],
            terminalContexts: [{ id: "c1", threadId: "t1", createdAt: "x", terminalId: "t", terminalLabel: "T", lineStart: 1, lineEnd: 2 }],
          },
        },
        draftThreadsByThreadKey: {},
        logicalProjectDraftThreadKeyByLogicalProjectKey: {},
      },
    };
    storage.setItem(COMPOSER_DRAFT_STORAGE_KEY, JSON.stringify(document));
    const loaded = loadComposerDraftDocument(storage, now);
    expect(loaded.rewrite).toBe(false);
    const draft = loaded.state.draftsByThreadKey["e1:t1"]!;
    expect(draft.images.map((image) => image.id)).toEqual(["i1"]);
    expect(draft.persistedAttachments.map((attachment) => attachment.id)).toEqual(["i1", "i2"]);
    expect(draft.terminalContexts[0]!.text).toBe("");
  });

  it("migrates a version-7 document and writes it back as version 8 after the quiet period", () => {
    vi.useFakeTimers();
    try {
      const storage = createMemoryStorage();
      storage.setItem(COMPOSER_DRAFT_STORAGE_KEY, JSON.stringify({ version: 7, state: { draftsByThreadId: { "e1:t1": { prompt: "kept" } } } }));
      const store = createComposerDraftStore();
      store.startPersistence({ storage }, loadComposerDraftDocument(storage, now));
      expect(store.getComposerDraft({ environmentId: "e1", threadId: "t1" })?.prompt).toBe("kept");
      vi.advanceTimersByTime(300);
      const written = JSON.parse(storage.getItem(COMPOSER_DRAFT_STORAGE_KEY)!);
      expect(written.version).toBe(8);
      expect(written.state.draftsByThreadKey["e1:t1"].prompt).toBe("kept");
    } finally {
      vi.useRealTimers();
    }
  });

  it.each(["{", "null", '"text"'])("starts empty from the unreadable document %s", (text) => {
    const storage = createMemoryStorage();
    storage.setItem(COMPOSER_DRAFT_STORAGE_KEY, text);
    expect(loadComposerDraftDocument(storage, now).state.draftsByThreadKey).toEqual({});
  });
});
