import { describe, expect, it } from "vitest";
import {
  applyProviderEnableSettings,
  composerPlaceholder,
  contextMeterProviderName,
  resolveComposerProvider,
  sameProviderResolution,
  type ProviderEntry,
  type ProviderResolutionInput,
} from "./composerProviderResolution.logic.ts";

const entry = (instanceId: string, driver: string, extra: Partial<ProviderEntry> = {}): ProviderEntry =>
  ({ instanceId, driver, enabled: true, status: "ready", models: [], slashCommands: [], skills: [], ...extra }) as unknown as ProviderEntry;
const base: ProviderResolutionInput = {
  providers: [entry("claude", "claudeAgent"), entry("codex", "codex"), entry("claude-work", "claudeAgent")],
  lockedProvider: null,
  draftActiveProvider: null,
  sessionInstanceId: null,
  threadSelection: null,
  projectSelection: null,
  hasActiveThread: true,
};
const sel = (instanceId: string) => ({ instanceId, model: "m" }) as never;

describe("resolveComposerProvider", () => {
  it.each([
    ["the draft's pick wins", { draftActiveProvider: "codex", threadSelection: sel("claude") }, "codex"],
    ["then the session's instance", { sessionInstanceId: "claude-work", threadSelection: sel("claude") }, "claude-work"],
    ["then the thread's selection", { threadSelection: sel("codex"), projectSelection: sel("claude") }, "codex"],
    ["then the project's default", { projectSelection: sel("claude-work") }, "claude-work"],
    ["nothing saved: the first ready entry", {}, "claude"],
    [
      "a disabled saved instance falls back to a ready one of the same driver",
      { threadSelection: sel("claude"), providers: [entry("claude", "claudeAgent", { enabled: false }), entry("codex", "codex"), entry("claude-work", "claudeAgent")] },
      "claude-work",
    ],
    ["a lock skips instances of another driver", { lockedProvider: "codex", draftActiveProvider: "claude" }, "codex"],
    [
      "a locked continuation group keeps to its group",
      {
        lockedProvider: "claudeAgent",
        sessionInstanceId: "claude-work",
        draftActiveProvider: "claude",
        providers: [
          entry("claude", "claudeAgent", { continuation: { groupKey: "a" } }),
          entry("claude-work", "claudeAgent", { continuation: { groupKey: "b" } }),
        ],
      },
      "claude-work",
    ],
    ["an errored entry is not picked by fallback", { providers: [entry("claude", "claudeAgent", { status: "error" }), entry("codex", "codex", { status: "warning" })] }, "codex"],
  ] as const)("%s", (_name, overrides, expected) => {
    expect(resolveComposerProvider({ ...base, ...(overrides as Partial<ProviderResolutionInput>) }).selectedInstanceId).toBe(expected);
  });

  it("with every instance disabled there is no entry, and the requested driver is kept", () => {
    const result = resolveComposerProvider({
      ...base,
      threadSelection: sel("codex"),
      providers: base.providers.map((provider) => ({ ...provider, enabled: false })),
    });
    expect(result.selectedEntry).toBeNull();
    expect(result.selectedInstanceId).toBe("kavricode_no_provider");
    expect(result.selectedDriverKind).toBe("codex");
  });
  it("two threads on the same instance resolve alike (another thread's session and selection objects); another instance does not", () => {
    const first = resolveComposerProvider({ ...base, sessionInstanceId: "claude", threadSelection: sel("claude") });
    expect(sameProviderResolution(first, resolveComposerProvider({ ...base, sessionInstanceId: "claude", threadSelection: sel("claude") }))).toBe(true);
    expect(sameProviderResolution(first, resolveComposerProvider({ ...base, threadSelection: sel("claude-work") }))).toBe(false);
    expect(sameProviderResolution(first, resolveComposerProvider({ ...base, lockedProvider: "claudeAgent", sessionInstanceId: "claude", providers: [entry("claude", "claudeAgent", { continuation: { groupKey: "a" } })] }))).toBe(false);
  });
});

describe("composerPlaceholder", () => {
  const idle = {
    approvalDetail: null,
    approvalPending: false,
    questionPending: false,
    projectSelectionRequired: false,
    providerAvailable: true,
    suggestion: null,
    phase: "ready",
  };
  it.each([
    [{ approvalPending: true, approvalDetail: "ls", questionPending: true }, "ls"],
    [{ approvalPending: true }, "Resolve this approval request to continue"],
    [{ questionPending: true, providerAvailable: false }, "Type your own answer, or leave this blank to use the selected option"],
    [{ projectSelectionRequired: true, providerAvailable: false }, "Choose a project above to start a thread"],
    [{ providerAvailable: false }, "Enable a provider in Settings to send a message"],
    [{ suggestion: "Run the tests" }, "Run the tests  ⇥"],
    [{ phase: "disconnected" }, "Ask for follow-up changes or attach images"],
    [{}, "Ask anything, @tag files/folders, $use skills, or / for commands"],
  ])("%j", (overrides, expected) => {
    expect(composerPlaceholder({ ...idle, ...overrides })).toBe(expected);
  });
});

describe("applyProviderEnableSettings", () => {
  it("turns off what the settings turn off, per driver or per instance, and keeps the list when nothing changes", () => {
    const list = [entry("claudeAgent", "claudeAgent"), entry("codex", "codex"), entry("codex-work", "codex")];
    expect(applyProviderEnableSettings(list, {})).toBe(list);
    expect(applyProviderEnableSettings(list, { providers: { claudeAgent: { enabled: true } } })).toBe(list);
    const off = applyProviderEnableSettings(list, { providers: { codex: { enabled: false } }, providerInstances: { claudeAgent: { enabled: false } } });
    expect(off.map((item) => item.enabled)).toEqual([false, false, false]);
    expect(resolveComposerProvider({ providers: off, lockedProvider: null, draftActiveProvider: null, sessionInstanceId: null, threadSelection: null, projectSelection: null, hasActiveThread: true }).selectedEntry).toBeNull();
  });
});

describe("the agent the context meter names", () => {
  const providers = [
    { instanceId: "claudeAgent", driver: "claudeAgent", displayName: "Claude" },
    { instanceId: "work-claude", driver: "claudeAgent", displayName: "Work account" },
    { instanceId: "codex", driver: "codex" },
  ] as never;
  it.each([
    ["a reported instance, by its driver's name", { instanceId: "work-claude" }, "Claude"],
    ["a driver without a display name, by the driver's label", { instanceId: "codex" }, "Codex"],
    ["an instance nobody reports, by its id", { instanceId: "openCodeAgent" }, "OpenCode"],
    ["no saved selection, by no name", null, undefined],
  ])("%s", (_name, saved, name) => expect(contextMeterProviderName(providers, saved as never)).toBe(name));
});
