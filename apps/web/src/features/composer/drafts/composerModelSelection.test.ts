import { describe, expect, it, vi } from "vitest";
import { createComposerDraftStore, selectComposerThreadDraft } from "./composerDraftStore.ts";
import { EMPTY_COMPOSER_DRAFT_STORE_STATE, EMPTY_THREAD_DRAFT } from "./composerDraftState.ts";
import type { ModelSelection } from "@kavri/contracts";
import { deriveEffectiveComposerModelState, isProviderInstanceId, normalizeComposerModelSelection } from "./composerModelSelection.logic.ts";
import { composerModelResolvers } from "../../modelPicker/index.ts";

const thread = { environmentId: "env", threadId: "t1" };
const deps = { revokeObjectUrl: () => undefined, now: () => new Date(0), newElementContextId: () => "element-0" };
const setup = () => {
  const store = createComposerDraftStore(EMPTY_COMPOSER_DRAFT_STORE_STATE, deps);
  return { store, draft: () => selectComposerThreadDraft(store.getState(), thread) };
};
const effort = [{ id: "reasoningEffort", value: "high" }];

describe("normalizing a selection", () => {
  it.each([
    ["codex", true],
    ["codex_personal", true],
    ["a".repeat(64), true],
    ["a".repeat(65), false],
    ["1codex", false],
    ["co dex", false],
    ["", false],
  ])("instance id %j valid: %s", (id, valid) => {
    expect(isProviderInstanceId(id)).toBe(valid);
  });

  it("trims the model, reads the older provider field and keeps only well-formed options", () => {
    expect(normalizeComposerModelSelection({ instanceId: "codex_personal", model: "  m1  " })).toEqual({ instanceId: "codex_personal", model: "m1" });
    expect(
      normalizeComposerModelSelection({ provider: "claudeAgent", model: "m", options: [{ id: "a", value: true }, { id: "", value: "x" }, { id: "b", value: 3 }, null] }),
    ).toEqual({ instanceId: "claudeAgent", model: "m", options: [{ id: "a", value: true }] });
    expect(normalizeComposerModelSelection({ instanceId: "codex", model: "m", options: [] })).toEqual({ instanceId: "codex", model: "m" });
    expect(normalizeComposerModelSelection({ instanceId: "9x", model: "m" })).toBeNull();
    expect(normalizeComposerModelSelection({ instanceId: "codex", model: "   " })).toBeNull();
    expect(normalizeComposerModelSelection(null)).toBeNull();
  });
});

describe("model choices in a draft", () => {
  it("setModelSelection stores the entry and makes it active; a bare model keeps options unless replaced", () => {
    const { store, draft } = setup();
    store.setModelSelection(thread, { instanceId: "codex_personal", model: " m1 ", options: effort });
    store.setModelSelection(thread, { instanceId: "codex_personal", model: "m2" });
    expect(draft().modelSelectionByProvider).toEqual({ codex_personal: { instanceId: "codex_personal", model: "m2", options: effort } });
    expect(draft().activeProvider).toBe("codex_personal");
    store.setModelSelection(thread, { instanceId: "codex_personal", model: "m2" }, true);
    expect(draft().modelSelectionByProvider).toEqual({ codex_personal: { instanceId: "codex_personal", model: "m2" } });
    const before = store.getState();
    store.setModelSelection(thread, { instanceId: "codex_personal", model: "m2" }, true);
    store.setModelSelection(thread, { instanceId: "1bad", model: "m" });
    expect(store.getState()).toBe(before);
  });

  it("applyStickyState takes sticky options but keeps a model the draft already chose", () => {
    const { store, draft } = setup();
    store.applyStickyState(thread);
    expect(store.getState()).toBe(EMPTY_COMPOSER_DRAFT_STORE_STATE);
    store.setStickyModelSelection({ instanceId: "codex", model: "sticky-model", options: effort });
    const sticky = store.getState();
    store.setStickyModelSelection({ instanceId: "codex", model: "sticky-model", options: effort });
    expect(store.getState()).toBe(sticky);
    store.setModelSelection(thread, { instanceId: "codex", model: "mine" });
    store.setModelSelection(thread, { instanceId: "claudeAgent", model: "other" });
    store.applyStickyState(thread);
    expect(draft().modelSelectionByProvider).toEqual({
      codex: { instanceId: "codex", model: "mine", options: effort },
      claudeAgent: { instanceId: "claudeAgent", model: "other" },
    });
    expect(draft().activeProvider).toBe("codex");
  });

  it("mode overrides accept only valid values, and a draft held only by one disappears when it is cleared", () => {
    const { store, draft } = setup();
    const listener = vi.fn();
    store.subscribe(listener);
    store.setRuntimeMode(thread, null);
    store.setInteractionMode(thread, "PLAN");
    expect(listener).not.toHaveBeenCalled();
    store.setRuntimeMode(thread, "auto");
    store.setInteractionMode(thread, "plan");
    expect(draft()).toMatchObject({ runtimeMode: "auto", interactionMode: "plan" });
    store.setInteractionMode(thread, "PLAN");
    store.setRuntimeMode(thread, "sometimes");
    expect(draft()).toBe(EMPTY_THREAD_DRAFT);
  });
});

describe("option updates", () => {
  it("setModelOptions sets a built-in kind's options with its default model and strips them with an empty list", () => {
    const { store, draft } = setup();
    store.setModelOptions(thread, null);
    store.setModelOptions(thread, { other: effort });
    expect(store.getState()).toBe(EMPTY_COMPOSER_DRAFT_STORE_STATE);
    store.setModelOptions(thread, { codex: effort });
    expect(draft().modelSelectionByProvider).toEqual({ codex: { instanceId: "codex", model: "gpt-5.6-sol", options: effort } });
    expect(draft().activeProvider).toBeNull();
    store.setModelSelection(thread, { instanceId: "codex", model: "m" });
    store.setModelOptions(thread, { codex: [] });
    expect(draft().modelSelectionByProvider).toEqual({ codex: { instanceId: "codex", model: "m" } });
  });

  it("setProviderModelOptions creates an entry with the kind's default model and can carry it into the sticky set", () => {
    const { store, draft } = setup();
    store.setProviderModelOptions(thread, "1bad", effort);
    expect(store.getState()).toBe(EMPTY_COMPOSER_DRAFT_STORE_STATE);
    store.setProviderModelOptions(thread, "claudeAgent", effort);
    expect(draft().modelSelectionByProvider).toEqual({ claudeAgent: { instanceId: "claudeAgent", model: "claude-sonnet-5-5", options: effort } });
    expect(draft().activeProvider).toBeNull();
    store.setProviderModelOptions(thread, "codex", effort, { instanceId: "codex_work", model: " w ", persistSticky: true });
    expect(draft().modelSelectionByProvider.codex_work).toEqual({ instanceId: "codex_work", model: "w", options: effort });
    expect(draft().activeProvider).toBe("codex_work");
    expect(store.getState().stickyModelSelectionByProvider).toEqual({ codex_work: { instanceId: "codex_work", model: "w", options: effort } });
    expect(store.getState().stickyActiveProvider).toBe("codex_work");
    // Same options again: maps and sticky choice unchanged, so nothing at all changes.
    const before = store.getState();
    store.setProviderModelOptions(thread, "codex", effort, { instanceId: "codex_work", persistSticky: true });
    store.setProviderModelOptions(thread, "claudeAgent", effort, { instanceId: "claudeAgent" });
    expect(store.getState()).toBe(before);
  });
});

describe("deriveEffectiveComposerModelState", () => {
  const sel = (instanceId: string, model: string, options?: ReadonlyArray<{ id: string; value: string | boolean }>) => ({ instanceId, model, ...(options ? { options } : {}) }) as unknown as ModelSelection;
  const providers = [
    { instanceId: "codex", driver: "codex", models: [{ slug: "thread-model" }, { slug: "draft-model" }] },
    { instanceId: "codex_work", driver: "codex", models: [{ slug: "work-model" }] },
  ];
  const base = { providers, selectedDriverKind: "codex", settings: {}, projectDefaultModelSelection: sel("codex", "project-model", [{ id: "p", value: true }]) };

  it("takes the draft's entry for the selected instance, else the thread's model, resolved against the snapshot", () => {
    const draft = { modelSelectionByProvider: { codex_work: sel("codex_work", "work-model"), codex: sel("codex", "draft-model", effort) }, activeProvider: "codex_work" };
    expect(deriveEffectiveComposerModelState({ ...base, draft, selectedInstanceId: "codex_work", threadModelSelection: sel("codex", "thread-model") })).toEqual({
      selectedModel: "work-model",
      modelOptions: { codex: effort },
    });
    // An instance without an entry falls back to the kind's entry (older drafts).
    expect(deriveEffectiveComposerModelState({ ...base, draft, selectedInstanceId: "missing", threadModelSelection: null }).selectedModel).toBe("draft-model");
    expect(deriveEffectiveComposerModelState({ ...base, draft: undefined, selectedInstanceId: "codex", threadModelSelection: sel("codex", "thread-model") })).toEqual({
      selectedModel: "thread-model",
      modelOptions: { codex: [{ id: "p", value: true }] },
    });
    // A model the snapshot does not list gives the driver's default model.
    expect(deriveEffectiveComposerModelState({ ...base, draft: undefined, selectedInstanceId: undefined, threadModelSelection: null, projectDefaultModelSelection: null })).toEqual({
      selectedModel: "gpt-5.6-sol",
      modelOptions: null,
    });
  });

  it("with the picker's resolvers reads names, aliases and custom models", () => {
    const claude = {
      instanceId: "claudeAgent",
      driver: "claudeAgent",
      models: [
        { slug: "claude-sonnet-5-5", name: "Claude Sonnet 5.5", isCustom: false, isDefault: true },
        { slug: "claude-haiku-4-5", name: "Claude Haiku 4.5", isCustom: false },
      ],
    };
    const pick = (model: string, settings: unknown = {}) =>
      deriveEffectiveComposerModelState(
        {
          providers: [claude],
          selectedDriverKind: "claudeAgent",
          selectedInstanceId: "claudeAgent",
          settings,
          draft: { modelSelectionByProvider: { claudeAgent: sel("claudeAgent", model) }, activeProvider: "claudeAgent" },
          threadModelSelection: null,
          projectDefaultModelSelection: null,
        },
        composerModelResolvers,
      ).selectedModel;
    expect(pick("claude haiku 4.5")).toBe("claude-haiku-4-5");
    expect(pick("haiku")).toBe("claude-haiku-4-5");
    expect(pick("my-claude", { providers: { claudeAgent: { customModels: ["my-claude"] } } })).toBe("my-claude");
    expect(pick("unknown")).toBe("claude-sonnet-5-5");
  });
});
