// The composer mounted without a server (unit tests, playground pages, benchmarks): a ready Claude instance,
// nothing pending, every handler a no-op. Callers name only what differs.
import { Atom, Registry, Result } from "@effect-atom/atom";
import type { ServerProvider } from "@kavri/contracts";
import type { ChatComposerProps } from "./chatComposerProps.ts";

const noop = () => undefined;

export function standInClaudeProvider(overrides: Record<string, unknown> = {}): ServerProvider {
  return {
    instanceId: "claude",
    driver: "claudeAgent",
    enabled: true,
    installed: true,
    version: null,
    status: "ready",
    auth: { status: "authenticated" },
    checkedAt: "2026-01-01T00:00:00.000Z",
    models: [{ slug: "claude-a", name: "Claude A", capabilities: null }],
    slashCommands: [],
    skills: [],
    ...overrides,
  } as unknown as ServerProvider;
}

/** The overrides' getters are kept as getters, so a caller's reactive props stay reactive. */
export function standInComposerProps(overrides: Partial<ChatComposerProps>): ChatComposerProps {
  const base = {
    composerDraftTarget: "stand-in-draft",
    environmentId: "env",
    draftId: null,
    activeThreadId: null,
    activeThread: undefined,
    forceExpandedOnMobile: false,
    projectSelectionRequired: false,
    phase: "ready",
    isConnecting: false,
    isSendBusy: false,
    sendDisabledReason: null,
    isPreparingWorktree: false,
    environmentUnavailable: null,
    activePendingApproval: null,
    pendingApprovals: [],
    pendingUserInputs: [],
    activePendingProgress: null,
    activePendingResolvedAnswers: null,
    activePendingIsResponding: false,
    activePendingDraftAnswers: {},
    activePendingQuestionIndex: 0,
    respondingRequestIds: [],
    runtimeMode: "full-access",
    lockedProvider: null,
    providerStatuses: [standInClaudeProvider()],
    activeProjectDefaultModelSelection: null,
    activeThreadModelSelection: { instanceId: "claude", model: "claude-a" },
    resolvedTheme: "light",
    settings: {},
    gitCwd: null,
    promptRef: { current: "" },
    composerImagesRef: { current: [] },
    composerTerminalContextsRef: { current: [] },
    composerElementContextsRef: { current: [] },
    composerRef: { current: null },
    atomRegistry: Registry.make(),
    searchEntries: () => Atom.make(Result.success({ entries: [], truncated: false })),
    onSend: noop,
    onInterrupt: noop,
    onRespondToApproval: noop,
    onSelectActivePendingUserInputOption: noop,
    onAdvanceActivePendingUserInput: noop,
    onPreviousActivePendingUserInputQuestion: noop,
    onChangeActivePendingUserInputCustomAnswer: noop,
    onProviderModelSelect: noop,
    handleRuntimeModeChange: noop,
  };
  return Object.defineProperties(base, Object.getOwnPropertyDescriptors(overrides)) as unknown as ChatComposerProps;
}
